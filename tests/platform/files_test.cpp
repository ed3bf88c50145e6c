/*
 * Checks the door's file layer against real files in temporary directories: finding DOS-style
 * names, splitting text lines, reading and writing fixed-size records, replacing files, appending
 * to logs, waiting for locks and opening drop files. Many tests walk a table of rows, make the
 * call through code_of, which turns a DoorError into a number, and then compare the bytes, modes,
 * owners and names left on disk. Environment variables, the current directory, the injected write
 * failure and the lock-wait hook are shared by the whole process, so guards or a TearDown put them
 * back. What needs another identity, or may block, runs in a forked child and comes back as its
 * exit status. Some rows and tests need root and others need an ordinary user, so a single run
 * does not exercise all of them.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Changes only the ASCII letters a to z, whatever the locale; all other bytes pass through, so
// separators, digits and dots in a path stay as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The trap code thrown by fn, or 0 when it throws nothing.
template <class F>
int code_of(F&& fn) {
  // Only DoorError is turned into a number. Another exception type leaves this function and fails
  // the test that called it, so it cannot be mistaken for a trap code.
  try {
    fn();
  } catch (const DoorError& e) {
    return e.code;
  }
  return 0;
}

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
 public:
  // A null value unsets the variable for the test, which differs from setting it to an empty
  // string.
  EnvGuard(const char* name, const char* value) : name_(name) {
    // The old value is copied into a std::string before setenv runs, because the pointer getenv
    // returns may no longer be valid once the environment changes. had_ tells a variable that was
    // unset from one that was set to an empty string.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Guards in one scope are destroyed in reverse order, so two guards on the same name would
  // unwind to the value from before the first.
  ~EnvGuard() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Works in a directory for one test and goes back to the previous one.
class CwdGuard {
 public:
  // old_ is initialised before the body changes directory, so it holds the previous directory. The
  // current directory belongs to the whole process, not to the test.
  explicit CwdGuard(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~CwdGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Sorted because directory iteration has no defined order, and callers compare against a fixed
// list. Dot files are included, so a left-over temporary such as ".DOOR.SYS.tmp..." shows up in
// the comparison.
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the permission bits with setuid, setgid and sticky, without the file type. It follows
// links; on a failed stat the test is marked as failed and 0 is returned.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Uses lstat, so a link put in a file's place would show as itself and not as the file behind it.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Two accounts for the tests of a directory shared between the BBS and the door: the
// BBS's files belong to BBS_UID, and the door runs as DOOR_UID (nobody).
constexpr uid_t BBS_UID = 4242;
// Also used as the group id when the child changes identity.
constexpr uid_t DOOR_UID = 65534;

// Runs fn in a child process, as DOOR_UID when asked, and gives the child's wait status: it
// exits with what fn returns, or with the trap code fn throws (254 for anything else). A
// non-zero `alarm_seconds` ends a child that waits longer with SIGALRM. -1 when no child ran.
template <class F>
int wait_status_in_child(F&& fn, bool as_door_user, unsigned alarm_seconds = 0) {
  // The child works on a copy of this process's memory: what fn changes in variables, or records
  // as a gtest failure, does not reach the parent. Only the exit status and changes on disk do.
  // The child leaves with _exit, so it runs none of the parent's destructors or exit handlers and
  // does not flush copied output buffers a second time.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The groups are dropped before the user, because after setuid the process no longer has the
    // right to change them. A child that cannot take the identity exits with 255 and never runs
    // fn.
    if (as_door_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(DOOR_UID) != 0 || ::setuid(DOOR_UID) != 0))
      ::_exit(255);
    // The default action of SIGALRM ends the process, so the parent sees a child killed by a
    // signal and not one that exited.
    if (alarm_seconds > 0) ::alarm(alarm_seconds);
    // Only the low 8 bits of an exit code survive, so values from fn and trap codes must lie in 0
    // to 255, apart from 254 and 255, which have meanings of their own here.
    int code = 0;
    try {
      code = fn();
    } catch (const DoorError& e) {
      code = e.code;
    } catch (...) {
      code = 254;
    }
    ::_exit(code);
  }
  // With a failed fork pid is negative and waitpid is not called; the short-circuit matters
  // because waitpid(-1) would wait for any child.
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Runs fn in a child process as DOOR_UID and returns the trap code it ends with (0: none);
// only root can take another user's identity, so callers skip without it.
template <class F>
int code_as_door_user(F&& fn) {
  // The lambda's 0 means that fn returned normally; a DoorError replaces it with its code inside
  // wait_status_in_child. A child that was killed by a signal, or never started, gives -1, which
  // matches no trap code.
  const int status = wait_status_in_child(
      [&] {
        fn();
        return 0;
      },
      true);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An fcntl lock that another open file of this process holds (an open-file-description
// lock conflicts with the door's record locks as another process's would).
class HeldLock {
 public:
  // Opened for writing as well, since a write lock needs a descriptor that is open for writing.
  HeldLock(const std::string& path, off_t start, off_t len) : fd_(::open(path.c_str(), O_RDWR)) {
    // Zeroed because the open-file-description lock commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    // A length of 0 covers everything from the start offset on, including bytes added later, which
    // is how an append past the current end is blocked.
    fl.l_len = len;
    // Does not wait: if the range is already locked, the call fails and so does the expectation.
    // The lock belongs to this open file, so it survives when the test opens and closes the same
    // path elsewhere to read it; an ordinary record lock would be lost on such a close.
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &fl), 0) << path;
  }
  ~HeldLock() { release(); }
  // A copy would own the same descriptor, and both would close it.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // Closing the only descriptor drops the lock. It may be called early and again from the
  // destructor, because fd_ is -1 after the first call.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

mode_t current_umask() {
  // The mask can only be read by setting it, so it is 0 for a moment and then put back.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// ---------------------------------------------------------------------------------------
// Resolving DOS-style names

class ResolvePath : public ::testing::Test {
 protected:
  // "both" holds two names that differ only in case, so these tests need a case-sensitive file
  // system. The contents differ too, so a test can tell by reading which file was found.
  void SetUp() override {
    tmp.write("x/door.sys", "door");
    tmp.write("bbs/door.sys", "bbs door");
    tmp.write("Mixed/Case.Txt", "mixed");
    tmp.write("both/DOOR.SYS", "upper");
    tmp.write("both/door.sys", "lower");
  }
  TempDir tmp;
};

TEST_F(ResolvePath, FindsFilesWhateverTheCaseOfTheName) {
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  // The same directory with a slash at its end; the expected paths show that it must not lead to a
  // doubled slash.
  EnvGuard slashed("TALLIX_DRIVE_D", (tmp.path() + "/").c_str());
  const std::string root = tmp.path();
  struct Row {
    const char* name;
    std::string input, expected;
  } rows[] = {
      {"upper-cased absolute path", upper(root) + "/X/DOOR.SYS", root + "/x/door.sys"},
      {"as written", root + "/x/door.sys", root + "/x/door.sys"},
      {"backslashes", backslashed(upper(root) + "/X/DOOR.SYS"), root + "/x/door.sys"},
      {"drive letter", "C:\\BBS\\DOOR.SYS", root + "/bbs/door.sys"},
      {"lower-case drive letter", "c:\\bbs\\door.sys", root + "/bbs/door.sys"},
      {"drive variable with trailing slash", "D:\\BBS\\DOOR.SYS", root + "/bbs/door.sys"},
      {"drive without a leading separator", "C:BBS\\DOOR.SYS", root + "/bbs/door.sys"},
      {"drive alone", "C:", root},
      {"mixed-case entries", "C:\\MIXED\\CASE.TXT", root + "/Mixed/Case.Txt"},
      {"doubled separators", "C:\\\\BBS//DOOR.SYS", root + "/bbs/door.sys"},
      {"an exact match wins", "C:\\BOTH\\door.sys", root + "/both/door.sys"},
      {"several matches: the smallest in byte order", "C:\\BOTH\\Door.Sys",
       root + "/both/DOOR.SYS"},
      {"a new file keeps its name as written", "C:\\BBS\\NEW.TXT", root + "/bbs/NEW.TXT"},
      {"a directory with a trailing separator", "C:\\BBS\\", root + "/bbs/"},
  };
  // Upper-casing the root makes the resolver search the directories above the temporary one as
  // well. "C:BBS\DOOR.SYS" starts at the drive's root, as there is no current directory per drive.
  // For "Door.Sys" neither entry matches exactly, so DOOR.SYS wins over door.sys: 'D' is 0x44 and
  // 'd' is 0x64.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolve_path(row.input), row.expected);
  }
}

TEST_F(ResolvePath, RelativeNamesResolveAgainstTheCurrentDirectory) {
  CwdGuard cwd(tmp.path());
  // The answer stays relative: found components take their case from the disk, and neither "./"
  // nor the current directory is put in front.
  EXPECT_EQ(resolve_path("BBS\\DOOR.SYS"), "bbs/door.sys");
  EXPECT_EQ(resolve_path("VESTRY.ERR"), "VESTRY.ERR");
  // The reading function takes the DOS-style name itself; callers need not resolve it first.
  EXPECT_EQ(read_whole_file("X\\DOOR.SYS"), "door");
}

TEST_F(ResolvePath, RefusesNamesThatCannotBeFound) {
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  // Unset explicitly, so that a variable in the environment of the test run cannot change the
  // result.
  EnvGuard no_drive("TALLIX_DRIVE_Q", nullptr);
  EnvGuard empty_drive("TALLIX_DRIVE_R", "");
  struct Row {
    const char* name;
    // The row with a NUL gives its length, 15, because a string built from the literal alone would
    // stop at "C:\BBS\DO" and test an ordinary new name.
    std::string input;
    int expected;
  } rows[] = {
      {"missing directory", "C:\\NOPE\\DOOR.SYS", ERR_PATH_NOT_FOUND},
      {"missing directory deeper down", "C:\\BBS\\NOPE\\DEEPER\\X.TXT", ERR_PATH_NOT_FOUND},
      {"drive without a variable", "Q:\\BBS\\DOOR.SYS", ERR_PATH_NOT_FOUND},
      {"drive with an empty variable", "R:\\DOOR.SYS", ERR_PATH_NOT_FOUND},
      {"a file used as a directory", "C:\\X\\DOOR.SYS\\MORE", ERR_PATH_NOT_FOUND},
      {"empty name", "", ERR_BAD_FILE_NAME},
      {"name holding a NUL", std::string("C:\\BBS\\DO\0R.SYS", 15), ERR_BAD_FILE_NAME},
  };
  // Only the last component may be missing, so a gap at an earlier one is a path error, and so is
  // a plain file standing where a directory is needed. An empty name and a name with a NUL are
  // refused as bad names instead.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { resolve_path(row.input); }), row.expected);
  }
}

TEST(SplitDrive, TheDriveGivesTheRootAndTheRestFollows) {
  EnvGuard drive("TALLIX_DRIVE_C", "/srv/bbs/");
  // The trailing slash is dropped from "/srv/bbs/" but has to stay for "/", since an empty root
  // means a relative name.
  EnvGuard top("TALLIX_DRIVE_T", "/");
  struct Row {
    const char* name;
    std::string input, root, rest;
  } rows[] = {
      {"drive with a separator", "C:/X/DOOR.SYS", "/srv/bbs", "/X/DOOR.SYS"},
      {"drive without one", "c:DOOR.SYS", "/srv/bbs", "DOOR.SYS"},
      {"drive alone", "C:", "/srv/bbs", ""},
      {"a drive standing for / keeps it", "T:/X", "/", "/X"},
      {"absolute name", "/X/DOOR.SYS", "/", "/X/DOOR.SYS"},
      {"relative name", "X/DOOR.SYS", "", "X/DOOR.SYS"},
      {"a digit is no drive letter", "1:DOOR.SYS", "", "1:DOOR.SYS"},
      {"a colon later is no drive", "CC:DOOR.SYS", "", "CC:DOOR.SYS"},
  };
  // This works on the text alone: /srv/bbs does not have to exist. The inputs use forward slashes.
  // A drive is exactly one letter followed by a colon at the start; "1:DOOR.SYS" and "CC:DOOR.SYS"
  // come back whole as relative names.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DriveSplit got = split_drive(row.input);
    EXPECT_EQ(got.root, row.root);
    EXPECT_EQ(got.rest, row.rest);
  }
}

TEST_F(ResolvePath, OneComponentIsFoundWhateverItsCase) {
  const std::string root = tmp.path();
  struct Row {
    const char* name;
    std::string dir, part;
    // True allows the component to be missing, as for a file about to be created; false demands a
    // directory.
    bool last;
    std::string expected;  // "" : throws 76
  } rows[] = {
      {"as written", root, "x", false, root + "/x"},
      {"in another case", root, "MIXED", false, root + "/Mixed"},
      {"the last one in another case", root + "/Mixed", "case.txt", true, root + "/Mixed/Case.Txt"},
      {"a missing last one is kept as written", root + "/x", "New.Txt", true, root + "/x/New.Txt"},
      {"dot and dot-dot are taken as written", root + "/x", "..", false, root + "/x/.."},
      {"a missing directory", root, "nope", false, ""},
      {"a file where a directory must be", root + "/x", "DOOR.SYS", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty expected path marks the rows that must throw. In one of them "DOOR.SYS" does match
    // door.sys, but it is a plain file and not the last component, so it is refused as well.
    if (row.expected.empty()) {
      EXPECT_EQ(code_of([&] { resolve_component(row.dir, row.part, row.last); }),
                ERR_PATH_NOT_FOUND);
    } else {
      EXPECT_EQ(resolve_component(row.dir, row.part, row.last), row.expected);
    }
  }
}

// A directory whose entries take many reads to list: every one is looked at, and of several
// matches the smallest in byte order still wins wherever the file system lists them.
TEST_F(ResolvePath, ALargeDirectoryIsSearchedToItsEnd) {
  const std::string dir = tmp.mkdir("many");
  // 400 names of 201 to 203 bytes make about 81 KB of names, while each stays below the usual
  // limit of 255 bytes for one name.
  for (int i = 0; i < 400; ++i) tmp.write("many/" + std::string(200, 'f') + std::to_string(i), "");
  // LAST.TXU differs in its last letter and must not match. Of the three that do match, LAST.TXT
  // is the smallest: it beats Last.Txt at the second byte, 'A' (0x41) against 'a' (0x61).
  for (const char* name : {"last.txt", "Last.Txt", "LAST.TXT", "LAST.TXU"})
    tmp.write("many/" + std::string(name), name);
  EXPECT_EQ(resolve_component(dir, "lAST.txt", true), dir + "/LAST.TXT");
  // Only one of the long names ends in 399, so the search must find that single entry among the
  // 400.
  EXPECT_EQ(resolve_component(dir, std::string(200, 'F') + "399", true),
            dir + "/" + std::string(200, 'f') + "399");
}

TEST_F(ResolvePath, ACreatedFileTakesTheNameAsWritten) {
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  // The directory part "BBS" is matched to the existing bbs, while the new last component keeps
  // its mixed case.
  append_line("C:\\BBS\\Activity.LOG", "one\r\n");
  atomic_replace("C:\\X\\NEWDROP.SYS", "two\r\n");
  EXPECT_EQ(tmp.read("bbs/Activity.LOG"), "one\r\n");
  EXPECT_EQ(tmp.read("x/NEWDROP.SYS"), "two\r\n");
  // Once it exists, any case of the name finds the same file.
  append_line("C:\\BBS\\ACTIVITY.LOG", "three\r\n");
  EXPECT_EQ(tmp.read("bbs/Activity.LOG"), "one\r\nthree\r\n");
  // The second append did not create an ACTIVITY.LOG next to the first file.
  EXPECT_EQ(entries_of(tmp.file("bbs")), (std::vector<std::string>{"Activity.LOG", "door.sys"}));
}

// ---------------------------------------------------------------------------------------
// Text lines

TEST(TextLines, SplitsLinesAsTheBbsWritesThem) {
  using Lines = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string input;
    Lines expected;
  } rows[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"mixed line ends", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"final CR alone", "one\r\ntwo\r", {"one", "two"}},
      {"Ctrl-Z after the last line", "one\r\ntwo\r\n\x1a", {"one", "two"}},
      {"Ctrl-Z ends the file early", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
      {"empty lines are kept", "one\r\n\r\n\r\nfour\r\n", {"one", "", "", "four"}},
      {"one last empty line", "one\r\n\r\n", {"one", ""}},
      {"a line end alone", "\r\n", {""}},
      {"empty file", "", {}},
      {"Ctrl-Z alone", "\x1a", {}},
      {"a CR inside a line stays", "a\rb\r\n", {"a\rb"}},
      {"NUL bytes stay", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"blanks are not trimmed", "  one  \r\n", {"  one  "}},
  };
  // A line end closes a line and does not open another: "one\r\n\r\n" gives "one" and one empty
  // line, not two. Everything from the first Ctrl-Z (0x1a) on is dropped, but text before it on
  // the same line counts, so "tw\x1ao" leaves "tw". A CR is removed only before an LF or at the
  // very end.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split_text_lines(row.input), row.expected);
  }
}

TEST(TextLines, StopsAtMaxLines) {
  EXPECT_EQ(split_text_lines("1\r\n2\r\n3\r\n", 2), (std::vector<std::string>{"1", "2"}));
  // A limit of 0 gives no lines; it does not mean unlimited.
  EXPECT_EQ(split_text_lines("1\r\n2\r\n3\r\n", 0), std::vector<std::string>{});
}

TEST(TextLines, ReadsRealFilesWhole) {
  TempDir tmp;
  tmp.write("DOOR.SYS", "COM1:\r\n2400\r\n\x1a");
  EXPECT_EQ(read_text_lines(tmp.file("door.sys")), (std::vector<std::string>{"COM1:", "2400"}));

  // A line of 3 MB with NUL bytes in it arrives whole.
  std::string huge(3 * 1024 * 1024, 'x');
  // Code that handled the line as a C string would cut it off here, after 1000 bytes.
  huge[1000] = '\0';
  tmp.write("huge.txt", huge + "\r\nnext");
  auto lines = read_text_lines(tmp.file("huge.txt"));
  // Fatal, because the lines below index into the vector and would read past its end if there were
  // fewer lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], huge);
  EXPECT_EQ(lines[1], "next");
}

TEST(TextLines, ReportsFilesThatCannotBeRead) {
  TempDir tmp;
  tmp.mkdir("adir");
  struct Row {
    const char* name;
    std::string path;
    int expected;
  } rows[] = {
      {"missing file", tmp.file("missing.txt"), ERR_FILE_NOT_FOUND},
      {"missing directory", tmp.file("nodir/missing.txt"), ERR_PATH_NOT_FOUND},
      {"a directory", tmp.file("adir"), ERR_PATH_FILE_ACCESS},
  };
  // A missing last component and a missing directory before it give different trap codes, so a
  // caller can tell the two apart.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { read_text_lines(row.path); }), row.expected);
  }
}

// ---------------------------------------------------------------------------------------
// Records

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Two whole 8-byte records and a third cut short.
class Records : public ::testing::Test {
 protected:
  // The 20 bytes are records 1 and 2 at offsets 0 and 8, then 4 bytes of record 3 at offset 16.
  void SetUp() override { path = tmp.write("users", "AAAAAAAABBBBBBBBCCCC"); }
  TempDir tmp;
  std::string path;
};

TEST_F(Records, ReadsWholeRecordsAndRefusesShortOnes) {
  EXPECT_EQ(read_record(path, 8, 1), bytes("AAAAAAAA"));
  EXPECT_EQ(read_record(upper(path), 8, 2), bytes("BBBBBBBB"));
  // The same bytes as records of 4: record 5 starts at (5 - 1) * 4 = 16 and ends exactly at the
  // end of the file, so it is whole.
  EXPECT_EQ(read_record(path, 4, 5), bytes("CCCC"));
  struct Row {
    const char* name;
    int64_t record;
    int expected;
  } rows[] = {
      {"cut short", 3, ERR_INPUT_PAST_END},
      {"beyond the end", 4, ERR_INPUT_PAST_END},
      {"far beyond the end", 1000000, ERR_INPUT_PAST_END},
      {"record 0", 0, ERR_BAD_RECORD_NUMBER},
      {"negative record", -1, ERR_BAD_RECORD_NUMBER},
      {"offset beyond any file", INT64_MAX, ERR_BAD_RECORD_NUMBER},
  };
  // Records count from 1. Record 3 starts inside the file but has only 4 of its 8 bytes, and is
  // reported like one beyond the end instead of being returned short. For INT64_MAX the offset,
  // (record - 1) * 8, does not fit in 64 bits, so it is refused as a bad number.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { read_record(path, 8, row.record); }), row.expected);
  }
}

TEST_F(Records, WritesInPlaceAndKeepsTheRestOfTheFile) {
  write_record(path, 8, 2, bytes("bbbbbbbb"));
  // Record 2 covers bytes 8 to 15; the cut-short tail behind it is neither completed nor removed.
  EXPECT_EQ(tmp.read("users"), "AAAAAAAAbbbbbbbbCCCC");
  // A shorter image changes only its own bytes.
  write_record(path, 8, 1, bytes("aa"));
  // Two bytes given for a record of 8: the other six keep their old contents and are not filled
  // up.
  EXPECT_EQ(tmp.read("users"), "aaAAAAAAbbbbbbbbCCCC");
  // The cut-short last record is completed.
  write_record(path, 8, 3, bytes("cccccccc"));
  EXPECT_EQ(tmp.read("users"), "aaAAAAAAbbbbbbbbcccccccc");
  // Three whole records of 8 bytes: the third write added the 4 missing bytes.
  EXPECT_EQ(file_size(path), 24);
}

TEST_F(Records, WritingBeyondTheEndExtendsTheFile) {
  write_record(path, 8, 5, bytes("EEEEEEEE"));
  const std::string content = tmp.read("users");
  // Record 5 starts at (5 - 1) * 8 = 32. The file had 20 bytes, so 12 zero bytes fill the gap.
  EXPECT_EQ(content, std::string("AAAAAAAABBBBBBBBCCCC") + std::string(12, '\0') + "EEEEEEEE");
}

TEST_F(Records, RefusesWhatCannotBeWritten) {
  tmp.mkdir("adir");
  EXPECT_EQ(code_of([&] { write_record(tmp.file("missing"), 8, 1, bytes("12345678")); }),
            ERR_FILE_NOT_FOUND);
  // Without the create argument a refused write must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(tmp.file("missing")));
  EXPECT_EQ(code_of([&] { write_record(path, 8, 0, bytes("12345678")); }), ERR_BAD_RECORD_NUMBER);
  // Nine bytes for a record of 8 would run into the next record, so the image is refused with code
  // 50 instead of being cut.
  EXPECT_EQ(code_of([&] { write_record(path, 8, 1, bytes("123456789")); }), 50);
  EXPECT_EQ(code_of([&] { write_record(tmp.file("adir"), 8, 1, bytes("12345678")); }),
            ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { read_record(tmp.file("adir"), 8, 1); }), ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { file_size(tmp.file("adir")); }), ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { file_size(tmp.file("missing")); }), ERR_FILE_NOT_FOUND);
  // None of the refused calls above changed a byte of the existing file.
  EXPECT_EQ(tmp.read("users"), "AAAAAAAABBBBBBBBCCCC");
}

TEST_F(Records, CreatesTheFileWhenAsked) {
  // The last argument allows the file to be created. Record 2 of size 4 starts at offset 4, so
  // record 1 comes out as zero bytes.
  write_record(tmp.file("NEW.DAT"), 4, 2, bytes("wxyz"), true);
  EXPECT_EQ(tmp.read("NEW.DAT"), std::string(4, '\0') + "wxyz");
}

TEST(WriteAtOffset, OverwritesAnIncompleteLastRecord) {
  // The caller log takes its new 64-byte record at floor(length / 64) * 64.
  TempDir tmp;
  struct Row {
    const char* name;
    size_t length;
    int64_t offset;
  } rows[] = {{"whole records", 640, 640}, {"incomplete last record", 650, 640}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string old(row.length, 'o');
    // Writes the old content afresh for each row, so the second one does not start from the first
    // one's result.
    const std::string path = tmp.write("CALLER1", old);
    write_at_offset(path, row.offset, std::vector<uint8_t>(64, 'n'));
    // For 650 bytes, 650 / 64 rounds down to 10 and the record goes to offset 640. It covers the
    // 10 stray bytes and the file ends at 704. With 640 bytes the same offset is the end of the
    // file and nothing is lost.
    EXPECT_EQ(tmp.read("CALLER1"), old.substr(0, 640) + std::string(64, 'n'));
  }
  EXPECT_EQ(code_of([&] { write_at_offset(tmp.file("CALLER1"), -1, bytes("x")); }),
            ERR_BAD_RECORD_NUMBER);
  // Unlike write_record without its create argument, write_at_offset creates a missing file by
  // itself.
  write_at_offset(tmp.file("CALLER2"), 0, bytes("fresh"));
  EXPECT_EQ(tmp.read("CALLER2"), "fresh");
}

// ---------------------------------------------------------------------------------------
// Failures on write, as the error trap sees them

class WriteFailures : public ::testing::Test {
 protected:
  // Disarms a failure that a test set but did not use up, for instance after a failed expectation,
  // so that it cannot hit a write of the next test.
  void TearDown() override { inject_write_failure(0); }
  TempDir tmp;
};

TEST_F(WriteFailures, EveryWriterReportsTheTrapCodeAndKeepsTheOldBytes) {
  struct Row {
    const char* name;
    int err;
    int expected;
  } rows[] = {
      {"disk full", ENOSPC, ERR_DISK_FULL},
      {"quota", EDQUOT, ERR_DISK_FULL},
      {"device failure", EIO, ERR_DEVICE_IO},
      {"permission", EACCES, ERR_PERMISSION_DENIED},
  };
  const std::string old = "OLD1OLD2OLD3";
  const std::string path = tmp.write("file", old);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Armed again before each writer, since one failing write uses it up.
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { write_record(path, 4, 2, bytes("new!")); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { write_at_offset(path, 0, bytes("new!")); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { append_line(path, "new!\r\n"); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { atomic_replace(path, "new!\r\n"); }), row.expected);
    EXPECT_EQ(tmp.read("file"), old);
    // atomic_replace must clean up its temporary when the write fails, so the file is still the
    // only entry.
    EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"file"});
  }
  // The failure is injected once: the next write goes through.
  inject_write_failure(ENOSPC);
  // This append takes the injected failure, and the following one succeeds. Only "b" reaches the
  // file.
  EXPECT_NE(code_of([&] { append_line(path, "a\r\n"); }), 0);
  append_line(path, "b\r\n");
  EXPECT_EQ(tmp.read("file"), old + "b\r\n");
}

TEST_F(WriteFailures, ARealFullDeviceIsDiskFull) {
  // /dev/full answers each write with ENOSPC, so this checks the mapping with a real error from
  // the kernel and not an injected one.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(code_of([] { append_line("/dev/full", "line\r\n"); }), ERR_DISK_FULL);
  EXPECT_EQ(code_of([] { write_at_offset("/dev/full", 0, bytes("x")); }), ERR_DISK_FULL);
}

TEST_F(WriteFailures, NamesThatCannotBeUsed) {
  tmp.mkdir("adir");
  // A single name of 300 bytes is over the usual limit of 255, so the system refuses it although
  // its directory exists.
  const std::string too_long = tmp.file(std::string(300, 'n'));
  struct Row {
    const char* name;
    std::string path;
    int expected;
  } rows[] = {
      {"a directory", tmp.file("adir"), ERR_PATH_FILE_ACCESS},
      {"missing directory", tmp.file("nodir/file"), ERR_PATH_NOT_FOUND},
      {"name too long", too_long, ERR_BAD_FILE_NAME},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { append_line(row.path, "x\r\n"); }), row.expected);
    EXPECT_EQ(code_of([&] { atomic_replace(row.path, "x\r\n"); }), row.expected);
    EXPECT_EQ(code_of([&] { write_at_offset(row.path, 0, bytes("x")); }), row.expected);
  }
  EXPECT_TRUE(fs::is_directory(tmp.file("adir")));
  // No writer left a new file or a temporary behind, and the directory itself is still there.
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"adir"});
}

TEST_F(WriteFailures, PermissionsAreEnforcedForOrdinaryUsers) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions (the injection covers it)";
  const std::string locked = tmp.write("locked", "keep");
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(code_of([&] { read_text_lines(locked); }), ERR_PERMISSION_DENIED);
  EXPECT_EQ(code_of([&] { append_line(locked, "x\r\n"); }), ERR_PERMISSION_DENIED);
  // An unreadable file counts as not existing, because file_exists asks whether the file can be
  // opened for reading.
  EXPECT_FALSE(file_exists(locked));
}

// ---------------------------------------------------------------------------------------
// Atomic replace

TEST(AtomicReplace, ReplacesTheWholeFileAndKeepsItsMode) {
  TempDir tmp;
  const std::string path = tmp.write("DOOR.SYS", std::string(5000, 'o'));
  ::chmod(path.c_str(), 0640);
  // Upper-casing the path changes the directory names above; the file is found there and keeps its
  // own name.
  atomic_replace(upper(path), "COM1:\r\n");
  // 5000 bytes shrink to 7: nothing of the longer old content may remain behind the new end.
  EXPECT_EQ(tmp.read("DOOR.SYS"), "COM1:\r\n");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"DOOR.SYS"});

  ::chmod(path.c_str(), 0604);
  // Empty content is a valid replacement and leaves an empty file. The mode was changed in
  // between, so it has to be taken from the file as it is now.
  atomic_replace(path, "");
  EXPECT_EQ(tmp.read("DOOR.SYS"), "");
  EXPECT_EQ(mode_of(path), 0604u);
}

TEST(AtomicReplace, ANewFileGetsTheUsualMode) {
  TempDir tmp;
  atomic_replace(tmp.file("TALLIX.CFG"), "line\r\n");
  EXPECT_EQ(tmp.read("TALLIX.CFG"), "line\r\n");
  // With a umask of 022 this is 0644. There is no old file here to take a mode from.
  EXPECT_EQ(mode_of(tmp.file("TALLIX.CFG")), 0666u & ~current_umask());
}

TEST(AtomicReplace, NeverWritesThroughASymbolicLink) {
  // A drop file swapped for a link to a file of someone else's: the link is refused, the
  // file behind it and the link stay as they were, and no temporary is left.
  TempDir tmp;
  tmp.write("real/door.sys", "old");
  fs::create_symlink(tmp.file("real/door.sys"), tmp.file("link.sys"));
  // Following this link on a write would create real/missing.sys, which is why its absence is
  // checked below.
  fs::create_symlink(tmp.file("real/missing.sys"), tmp.file("dangling.sys"));
  // "LINK.SYS" reaches the link through the search that ignores case, so the refusal does not
  // depend on writing the name exactly.
  for (const char* name : {"link.sys", "LINK.SYS", "dangling.sys"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(code_of([&] { atomic_replace(tmp.file(name), "new"); }), ERR_PATH_FILE_ACCESS);
  }
  EXPECT_TRUE(fs::is_symlink(tmp.file("link.sys")));
  EXPECT_TRUE(fs::is_symlink(tmp.file("dangling.sys")));
  EXPECT_EQ(tmp.read("real/door.sys"), "old");
  EXPECT_FALSE(fs::exists(tmp.file("real/missing.sys")));
  EXPECT_EQ(entries_of(tmp.path()), (std::vector<std::string>{"dangling.sys", "link.sys", "real"}));
}

// A node directory shared by the BBS's account and the door's: how the replace meets the
// owner, the mode and the directory. Run as DOOR_UID when the tests run as root; as an
// ordinary user, the rows with a file of another owner cannot be set up and are passed over.
TEST(AtomicReplace, AFileOfASharedDirectoryKeepsItsOwnerOrIsWrittenInPlace) {
  const bool root = ::geteuid() == 0;
  const uid_t door = root ? DOOR_UID : ::geteuid();
  // REPLACED means a new file took over the name, IN_PLACE that the old file was overwritten, and
  // REFUSED that nothing changed and permission was denied.
  enum class Result { REPLACED, IN_PLACE, REFUSED };
  struct Row {
    const char* name;
    mode_t dir_mode;
    bool bbs_owns_file;  // else the door's account owns it
    mode_t file_mode;
    Result result;
  } rows[] = {
      {"the door's own file, a writable directory", 0777, false, 0640, Result::REPLACED},
      {"the BBS's file in a sticky directory", 01777, true, 0666, Result::IN_PLACE},
      {"the BBS's file: the owner cannot be kept", 0777, true, 0666, Result::IN_PLACE},
      {"a directory the door may not write in", 0555, false, 0644, Result::IN_PLACE},
      {"a file the door may not write", 0777, true, 0644, Result::REFUSED},
      {"a file the door may not write, sticky directory", 01777, true, 0644, Result::REFUSED},
  };
  const std::string old = "old drop file, longer than the new one\r\n";
  const std::string fresh = "new\r\n";
  for (const auto& row : rows) {
    // In a sticky directory only the owner of a file or of the directory may rename over it, and
    // an ordinary user cannot give a new file to BBS_UID; both lead to a write in place. With
    // directory mode 0555 no temporary can be created. A file of mode 0644 owned by BBS_UID is not
    // writable for the door, and is refused even where the directory alone would let it be
    // replaced.
    SCOPED_TRACE(row.name);
    if (row.bbs_owns_file && !root) continue;
    TempDir tmp;
    // DOOR_UID must be able to pass through this directory to reach node.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string dir = tmp.mkdir("node");
    const std::string path = tmp.write("node/DOOR.SYS", old);
    const uid_t owner = row.bbs_owns_file ? BBS_UID : door;
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), row.file_mode), 0);
    // Set last, because with mode 0555 an ordinary user could no longer create DOOR.SYS in it. The
    // mode is opened again after the checks.
    ASSERT_EQ(::chmod(dir.c_str(), row.dir_mode), 0);
    const struct stat before = stat_of(path);
    // As root the call runs in a child with the door's identity, since root itself passes
    // permission checks and would never be refused.
    const int code = root ? code_as_door_user([&] { atomic_replace(path, fresh); })
                          : code_of([&] { atomic_replace(path, fresh); });
    const struct stat after = stat_of(path);
    EXPECT_EQ(code, row.result == Result::REFUSED ? ERR_PERMISSION_DENIED : 0);
    EXPECT_EQ(tmp.read("node/DOOR.SYS"), row.result == Result::REFUSED ? old : fresh);
    EXPECT_EQ(after.st_uid, owner);
    // When the test runs as root, the chown above used the same number for user and group, so both
    // are checked against it; otherwise the group must be what it was.
    EXPECT_EQ(after.st_gid, root ? owner : before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, row.file_mode);
    // The inode number tells the two ways apart: a write in place keeps it, while a renamed
    // temporary brings its own.
    EXPECT_EQ(after.st_ino == before.st_ino, row.result != Result::REPLACED);
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(entries_of(dir), std::vector<std::string>{"DOOR.SYS"}) << "a temporary was left";
  }
}

TEST(AtomicReplace, AFailedWriteInPlaceLeavesTheOldBytesWhole) {
  // Written in place because the directory refuses the temporary; the write then fails
  // part way, on a shorter and on a longer content.
  const bool root = ::geteuid() == 0;
  const std::string old(3000, 'o');
  struct Row {
    const char* name;
    std::string content;
    // How many bytes go through before the injected error. For the longer row 5000 is past the old
    // length of 3000, so the old bytes are overwritten and the file has already grown when the
    // write fails.
    size_t written_before_failure;
  } rows[] = {
      {"shorter", "new\r\n", 2},
      {"longer", std::string(9000, 'n'), 5000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string dir = tmp.mkdir("node");
    const std::string path = tmp.write("node/DOOR.SYS", old);
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), DOOR_UID, DOOR_UID), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // The failure is armed in the process that does the replace. As root that is the child, whose
    // state is lost with it; as an ordinary user it is this process, which is why it is disarmed
    // after the call.
    auto replace = [&] {
      inject_write_failure(ENOSPC, row.written_before_failure);
      atomic_replace(path, row.content);
    };
    const int code = root ? code_as_door_user(replace) : code_of(replace);
    inject_write_failure(0);
    EXPECT_EQ(code, ERR_DISK_FULL);
    // The full 3000 old bytes must be back, and the length too: neither a short new start nor an
    // overlong tail may stay.
    EXPECT_EQ(tmp.read("node/DOOR.SYS"), old);
    EXPECT_EQ(entries_of(dir), std::vector<std::string>{"DOOR.SYS"});
  }
}

TEST(AtomicReplace, TakesAwayTheTemporariesOfReplacesThatWereKilled) {
  // Only files named as the door names its temporaries for this file, of a process that is
  // gone, plain files of the door's user, left for longer than any replace takes.
  TempDir tmp;
  const std::string dir = tmp.mkdir("node");
  tmp.write("node/DOOR.SYS", "old\r\n");
  // A child that exits at once and is waited for gives a process id with no process behind it.
  // Without the wait it would remain as a zombie and its id would still count as in use.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getpid());
  const bool root = ::geteuid() == 0;
  // The rows that stay each break one condition: written just now, a process that is still
  // running, a symbolic link, another owner, another file's name, an ending after the last number,
  // no numbers after the process id, and no leading dot. Only the first two rows meet them all.
  struct Row {
    std::string name;
    bool old;     // untouched for an hour, else just written
    bool link;    // a symbolic link with the name
    // 0 means that the owner is left as created, not that a chown to root is done.
    uid_t owner;  // when the tests run as root
    bool removed;
  } rows[] = {
      {".DOOR.SYS.tmp" + dead + "-0-123456", true, false, 0, true},
      {".DOOR.SYS.tmp" + dead + "-7-42", true, false, 0, true},
      {".DOOR.SYS.tmp" + dead + "-1-5", false, false, 0, false},
      {".DOOR.SYS.tmp" + alive + "-0-99", true, false, 0, false},
      {".DOOR.SYS.tmp" + dead + "-2-6", true, true, 0, false},
      {".DOOR.SYS.tmp" + dead + "-3-7", true, false, BBS_UID, false},
      {".USERS.SYS.tmp" + dead + "-0-1", true, false, 0, false},
      {".DOOR.SYS.tmp" + dead + "-0-1.keep", true, false, 0, false},
      {".DOOR.SYS.tmp" + dead, true, false, 0, false},
      {"DOOR.SYS.tmp" + dead + "-0-1", true, false, 0, false},
  };
  std::vector<std::string> kept = {"DOOR.SYS"};
  for (const auto& row : rows) {
    if (row.owner != 0 && !root) continue;
    const std::string path = dir + "/" + row.name;
    if (row.link) {
      // The link points at DOOR.SYS itself, so treating it as a temporary would touch either the
      // link or the real file.
      fs::create_symlink("DOOR.SYS", path);
    } else {
      tmp.write("node/" + row.name, "a temporary\r\n");
    }
    if (row.owner != 0) {
      ASSERT_EQ(::lchown(path.c_str(), row.owner, row.owner), 0);
    }
    // Done after the file is written, since writing sets the modification time to now. Both times
    // go back 3600 seconds, and the flag applies them to a link itself instead of its target.
    if (row.old) {
      const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    if (!row.removed) kept.push_back(row.name);
  }
  atomic_replace(dir + "/DOOR.SYS", "new\r\n");
  // Brought into the same order as entries_of returns.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entries_of(dir), kept);
  EXPECT_EQ(tmp.read("node/DOOR.SYS"), "new\r\n");
}

// ---------------------------------------------------------------------------------------
// Appending log lines

TEST(AppendLine, CreatesThenAppends) {
  TempDir tmp;
  const std::string path = tmp.file("VESTRY.ERR");
  append_line(path, "first\r\n");
  // The name differs in case from the created file's directories, and the line must still land in
  // the same file.
  append_line(upper(path), "second\r\n");
  EXPECT_EQ(tmp.read("VESTRY.ERR"), "first\r\nsecond\r\n");
  // A log starts from 0644, where a file created by atomic_replace starts from 0666.
  EXPECT_EQ(mode_of(path), 0644u & ~current_umask());
}

TEST(AppendLine, LinesOfSeveralProcessesNeverInterleave) {
  TempDir tmp;
  const std::string path = tmp.file("ACTIVITY.LOG");
  // 8 * 200 = 1600 lines of a little over 3000 bytes each. The file does not exist at the start,
  // so the processes also compete to create it.
  constexpr int processes = 8, lines_each = 200;
  // Long lines make a torn or mixed write visible.
  auto line_of = [](int p, int i) {
    return "node " + std::to_string(p) + " line " + std::to_string(i) + " " +
           std::string(3000, static_cast<char>('a' + p)) + "\r\n";
  };
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports only through its exit status, because an exception or a gtest failure
      // inside it would not reach the parent.
      int status = 0;
      try {
        for (int i = 0; i < lines_each; ++i) append_line(path, line_of(p, i));
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  // The file may be read only after all children have ended; the exit status shows whether one of
  // them threw.
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> expected;
  for (int p = 0; p < processes; ++p)
    for (int i = 0; i < lines_each; ++i) expected.insert(line_of(p, i));
  const std::string content = tmp.read("ACTIVITY.LOG");
  // A multiset keeps repeats, so a line written twice raises the count instead of disappearing.
  std::multiset<std::string> found;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    found.insert(content.substr(pos, end + 2 - pos));
    pos = end + 2;
  }
  // The three checks work together. If one line were lost and another written twice, the count
  // would still be 1600 and each line known, but the set would have only 1599 members and the last
  // comparison would fail.
  EXPECT_EQ(found.size(), size_t{processes * lines_each});
  for (const auto& line : found) ASSERT_EQ(expected.count(line), 1u) << line.substr(0, 40);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
}

// ---------------------------------------------------------------------------------------
// Links and locks in a directory shared with other accounts

TEST(SharedDirectory, TheResolverPassesOverALinkOfAnotherUser) {
  // A lower-case tallix.log planted beside where the door writes TALLIX.LOG.
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  TempDir tmp;
  tmp.write("target", "secret");
  const std::string link = tmp.file("tallix.log");
  fs::create_symlink(tmp.file("target"), link);
  struct Row {
    const char* name;
    uid_t owner;
    std::string expected;
  } rows[] = {
      {"another user's link", BBS_UID, tmp.file("TALLIX.LOG")},
      {"root's link", 0, link},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Changes the owner of the link itself, so the same link serves both rows.
    ASSERT_EQ(::lchown(link.c_str(), row.owner, row.owner), 0);
    // When the link is passed over, nothing else matches, and the name comes back as written, like
    // that of a file yet to be created. Root's link is accepted, so the answer is the lower-case
    // name on disk.
    EXPECT_EQ(resolve_path(tmp.file("TALLIX.LOG")), row.expected);
  }
  // A plain file of another user is still found whatever its case.
  const std::string plain = tmp.write("door.sys", "x");
  ASSERT_EQ(::chown(plain.c_str(), BBS_UID, BBS_UID), 0);
  EXPECT_EQ(resolve_path(tmp.file("DOOR.SYS")), plain);
}

TEST(SharedDirectory, NoWriterWritesThroughALink) {
  using Writer = std::function<void(const std::string&)>;
  const std::vector<uint8_t> record = bytes("RECORD!!");
  struct Row {
    const char* name;
    Writer write;
  } rows[] = {
      {"write_record", [&](const std::string& p) { write_record(p, 8, 1, record); }},
      {"write_record, create", [&](const std::string& p) { write_record(p, 8, 1, record, true); }},
      {"update_record",
       [&](const std::string& p) { update_record(p, 8, 1, [&](const auto&) { return record; }); }},
      {"write_at_offset", [&](const std::string& p) { write_at_offset(p, 0, record); }},
      {"write_record_at_end", [&](const std::string& p) { write_record_at_end(p, 8, record); }},
      {"append_line", [&](const std::string& p) { append_line(p, "Pat (10/1) line\r\n"); }},
      {"atomic_replace", [&](const std::string& p) { atomic_replace(p, "COM1:\r\n"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh directory for each writer, so one that did follow the link could not spoil the rows
    // after it.
    TempDir tmp;
    tmp.write("private/.profile", "the target's own text\n");
    // The link belongs to the user running the test. Writers refuse it all the same, while readers
    // decide by the link's owner.
    fs::create_symlink(tmp.file("private/.profile"), tmp.file("CALLER1"));
    EXPECT_EQ(code_of([&] { row.write(tmp.file("CALLER1")); }), ERR_PATH_FILE_ACCESS);
    EXPECT_EQ(tmp.read("private/.profile"), "the target's own text\n");
    EXPECT_TRUE(fs::is_symlink(tmp.file("CALLER1")));
    EXPECT_EQ(entries_of(tmp.path()), (std::vector<std::string>{"CALLER1", "private"}));
  }
}

TEST(SharedDirectory, NoReaderFollowsALinkOfAnotherUser) {
  // A world-writable node directory: another user has put a link where the drop file's
  // exact name is, to a file only the door's user may read.
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  TempDir tmp;
  // The first 8 bytes are a whole record, so read_record(p, 8, 1) succeeds in the row where the
  // link may be followed.
  const std::string secret = tmp.write("private/SECRET", "AAAAAAAA\r\nthe root's own line\r\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string node = tmp.mkdir("node");
  // Anyone may create entries here, but the sticky bit keeps users from removing each other's.
  ASSERT_EQ(::chmod(node.c_str(), 01777), 0);
  const std::string drop = node + "/DOOR.SYS";
  const std::string hop = node + "/hop";  // a second link on the way
  using Reader = std::function<void(const std::string&)>;
  const std::vector<std::pair<const char*, Reader>> readers = {
      {"read_whole_file", [](const std::string& p) { read_whole_file(p); }},
      {"read_text_lines", [](const std::string& p) { read_text_lines(p); }},
      {"read_record", [](const std::string& p) { read_record(p, 8, 1); }},
      {"file_size", [](const std::string& p) { file_size(p); }},
      {"open_to_read", [](const std::string& p) { open_to_read(p).read_rest(); }},
      {"open_regular_file",
       [](const std::string& p) {
         // open_regular_file can also answer with nothing instead of throwing. Turning that into a
         // code keeps it from passing as the 0 of a successful read.
         if (!open_regular_file(p)) throw DoorError(ERR_FILE_NOT_FOUND, "nothing opened");
       }},
  };
  struct Row {
    const char* name;
    uid_t link_owner;
    // Checks that the owner is examined at each link of a chain: the first is root's, and only the
    // second belongs to another user.
    bool through_hop;  // drop -> hop -> secret, the hop owned by BBS_UID
    int code;
  } rows[] = {
      {"another user's link", BBS_UID, false, ERR_PATH_FILE_ACCESS},
      {"root's link", 0, false, 0},
      {"root's link to another user's link", 0, true, ERR_PATH_FILE_ACCESS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing a name that does not exist is no error, so the first round and rounds without a hop
    // need no special case.
    fs::remove(drop);
    fs::remove(hop);
    if (row.through_hop) {
      fs::create_symlink(secret, hop);
      ASSERT_EQ(::lchown(hop.c_str(), BBS_UID, BBS_UID), 0);
      fs::create_symlink("hop", drop);
    } else {
      fs::create_symlink(secret, drop);
    }
    ASSERT_EQ(::lchown(drop.c_str(), row.link_owner, row.link_owner), 0);
    for (const auto& reader : readers) {
      SCOPED_TRACE(reader.first);
      EXPECT_EQ(code_of([&] { reader.second(drop); }), row.code);
    }
  }
}

class Locks : public ::testing::Test {
 protected:
  void SetUp() override { path = tmp.write("RECORDS", "AAAABBBBCCCC"); }
  // The hooks capture local variables of a test by reference, so one left in place would refer to
  // variables that are gone.
  void TearDown() override { set_lock_wait_hook(nullptr); }
  TempDir tmp;
  std::string path;
};

struct LockedWrite {
  const char* name;
  // Offsets in the 12-byte file of 4-byte records. update_record's row locks only byte 6, inside
  // record 2 (bytes 4 to 7): one shared byte must be enough to make it wait. A length of 0 from
  // offset 12 blocks the space behind the end, where the appending writers put their bytes.
  off_t lock_start, lock_len;  // what another process holds
  std::function<void(const std::string&)> write;
  const char* after;
};

const std::vector<uint8_t> NEW4 = {'n', 'e', 'w', '!'};

const LockedWrite LOCKED_WRITES[] = {
    {"write_record", 4, 4, [](const std::string& p) { write_record(p, 4, 2, NEW4); },
     "AAAAnew!CCCC"},
    {"update_record", 6, 1,
     [](const std::string& p) { update_record(p, 4, 2, [](const auto&) { return NEW4; }); },
     "AAAAnew!CCCC"},
    {"write_at_offset", 8, 4, [](const std::string& p) { write_at_offset(p, 8, NEW4); },
     "AAAABBBBnew!"},
    {"write_record_at_end", 12, 0, [](const std::string& p) { write_record_at_end(p, 4, NEW4); },
     "AAAABBBBCCCCnew!"},
    {"append_line", 12, 0, [](const std::string& p) { append_line(p, "L\r\n"); },
     "AAAABBBBCCCCL\r\n"},
};

TEST_F(Locks, EveryWriterWaitsForALockOnTheBytesItWrites) {
  for (const auto& row : LOCKED_WRITES) {
    SCOPED_TRACE(row.name);
    // Puts the original bytes back, as the previous row has changed them.
    tmp.write("RECORDS", "AAAABBBBCCCC");
    HeldLock held(path, row.lock_start, row.lock_len);
    int waits = 0;
    // Called each time the writer finds the range locked. The release has to happen here, since
    // the writer runs in this same thread and does not return while it waits.
    set_lock_wait_hook([&] {
      // Nothing is written while the other process holds its lock.
      EXPECT_EQ(tmp.read("RECORDS"), "AAAABBBBCCCC");
      if (++waits == 3) held.release();
    });
    row.write(path);
    // Exactly three: the lock goes away during the third wait and the next attempt gets it. Fewer
    // would mean that the writer did not respect the lock.
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(tmp.read("RECORDS"), row.after);
  }
}

TEST_F(Locks, ALockOnOtherBytesDoesNotHoldTheWrite) {
  // Locks record 1 only; the calls below touch records 3 and 2, at bytes 8 to 11 and 4 to 7.
  HeldLock held(path, 0, 4);
  set_lock_wait_hook([] { ADD_FAILURE() << "waited for a lock on other bytes"; });
  write_record(path, 4, 3, NEW4);
  update_record(path, 4, 2, [](const std::vector<uint8_t>& now) {
    EXPECT_EQ(now, bytes("BBBB"));
    return bytes("bbbb");
  });
  EXPECT_EQ(tmp.read("RECORDS"), "AAAAbbbbnew!");
}

TEST_F(Locks, ALockHeldPastTheWaitIsPermissionDeniedAndNothingIsWritten) {
  for (const auto& row : LOCKED_WRITES) {
    SCOPED_TRACE(row.name);
    HeldLock held(path, row.lock_start, row.lock_len);
    int waits = 0;
    // Only counts and never releases, so the writer has to give up by itself.
    set_lock_wait_hook([&] { ++waits; });
    EXPECT_EQ(code_of([&] { row.write(path); }), ERR_PERMISSION_DENIED);
    EXPECT_GT(waits, 100) << "gave up without a wait";
    // Also the reason why the rows need no reset of the file between them.
    EXPECT_EQ(tmp.read("RECORDS"), "AAAABBBBCCCC");
  }
}

TEST_F(Locks, UpdateRecordMergesWithWhatTheFileHoldsNow) {
  // Another process changed the record after the session read it: the merge sees the
  // file's bytes of now, and only its result is written.
  const std::vector<uint8_t> read_at_start = read_record(path, 4, 2);
  tmp.write("RECORDS", "AAAAbBBbCCCC");
  // The callback gets "bBBb", the bytes on disk, and not the "BBBB" read earlier. Changing byte 1
  // gives "bXBb", so the other process's two changes survive.
  update_record(path, 4, 2, [&](const std::vector<uint8_t>& now) {
    EXPECT_EQ(read_at_start, bytes("BBBB"));
    std::vector<uint8_t> out = now;
    out[1] = 'X';
    return out;
  });
  EXPECT_EQ(tmp.read("RECORDS"), "AAAAbXBbCCCC");
  struct Row {
    const char* name;
    size_t record_size;
    int64_t record;
    // The size of the merge's answer, which must equal record_size: 5 bytes for a record of 4 are
    // refused with code 50.
    size_t result_size;
    int expected;
  } rows[] = {
      {"beyond the end", 4, 4, 4, ERR_INPUT_PAST_END},
      {"cut short", 5, 3, 5, ERR_INPUT_PAST_END},
      {"a merge of the wrong size", 4, 1, 5, 50},
      {"record 0", 4, 0, 4, ERR_BAD_RECORD_NUMBER},
  };
  // In the 12-byte file, record 4 of size 4 starts at 12, exactly at the end. Record 3 of size 5
  // starts at 10 and has only 2 bytes. Unlike write_record, an update neither extends the file nor
  // completes a short record, as there would be no whole old record to merge with.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] {
                update_record(path, row.record_size, row.record, [&](const auto&) {
                  return std::vector<uint8_t>(row.result_size, 'z');
                });
              }),
              row.expected);
  }
  EXPECT_EQ(tmp.read("RECORDS"), "AAAAbXBbCCCC");
  EXPECT_EQ(
      code_of([&] { update_record(tmp.file("missing"), 4, 1, [](const auto& b) { return b; }); }),
      ERR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(tmp.file("missing")));
}

TEST(WriteRecordAtEnd, TakesThePlaceBehindTheLastWholeRecord) {
  TempDir tmp;
  struct Row {
    const char* name;
    std::string old;
    std::string expected;
  } rows[] = {
      {"whole records", std::string(640, 'o'), std::string(640, 'o') + std::string(64, 'n')},
      {"incomplete last record", std::string(650, 'o'),
       std::string(640, 'o') + std::string(64, 'n')},
      {"an empty file", "", std::string(64, 'n')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = tmp.write("CALLER1", row.old);
    write_record_at_end(path, 64, std::vector<uint8_t>(64, 'n'));
    // The function finds the place itself: both 640 and 650 bytes put the record at offset 640, so
    // the incomplete one is overwritten. An empty file gets it at 0.
    EXPECT_EQ(tmp.read("CALLER1"), row.expected);
  }
  // A missing file is created and starts with this record.
  write_record_at_end(tmp.file("CALLER2"), 64, std::vector<uint8_t>(64, 'n'));
  EXPECT_EQ(tmp.read("CALLER2"), std::string(64, 'n'));
  // One byte too many for the record size; it is refused before the file changes, as the next
  // check shows.
  EXPECT_EQ(
      code_of([&] { write_record_at_end(tmp.file("CALLER2"), 64, std::vector<uint8_t>(65, 'n')); }),
      50);
  EXPECT_EQ(tmp.read("CALLER2"), std::string(64, 'n'));
}

// ---------------------------------------------------------------------------------------
// file_exists

TEST(FileExists, TrueOnlyForAFileThatOpensForReading) {
  TempDir tmp;
  tmp.write("bbs/DOOR.SYS", "x");
  tmp.write("empty", "");
  tmp.mkdir("adir");
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  EnvGuard no_drive("TALLIX_DRIVE_Q", nullptr);
  struct Row {
    const char* name;
    std::string input;
    bool expected;
  } rows[] = {
      {"a file", tmp.file("bbs/DOOR.SYS"), true},
      {"through a drive, any case", "c:\\BBS\\door.sys", true},
      {"an empty file", tmp.file("empty"), true},
      {"the name ends at a NUL", tmp.file("empty") + std::string("\0junk", 5), true},
      {"a missing file", tmp.file("bbs/NONE.SYS"), false},
      {"a missing directory", tmp.file("none/DOOR.SYS"), false},
      {"a directory", tmp.file("adir"), false},
      {"a drive without a variable", "Q:\\DOOR.SYS", false},
      {"an empty name", "", false},
      {"a NUL first", std::string("\0x", 2), false},
      {"a device", "/dev/null", false},
  };
  // A NUL ends the name here: "empty", NUL, "junk" finds the file "empty", and a NUL in first
  // place leaves an empty name. resolve_path refuses such names instead. No row may throw: a
  // missing drive variable or directory simply gives false.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(file_exists(row.input), row.expected);
  }
}

// ---------------------------------------------------------------------------------------
// open_regular_file: the one open of a drop file

// What open_regular_file answers for a name, asked in a child process that a 10-second
// alarm ends: an open that waits (for a FIFO's writer) fails here instead of hanging.
struct OpenAnswer {
  // The order must match the names array in operator<<, which is indexed by this value. LOST
  // stands for a child that did not start or ended in another way than by an exit or the alarm.
  enum Kind { NONE, FILE, REFUSED, BLOCKED, LOST };
  Kind kind;
  int code = 0;  // REFUSED: the trap code
};

OpenAnswer open_answer(const std::string& name, bool as_door_user) {
  // These must stay apart from the trap codes and from 254 and 255 of wait_status_in_child,
  // because all of them share the one exit status.
  constexpr int NONE_EXIT = 200, FILE_EXIT = 201;
  const int status = wait_status_in_child(
      [&] { return open_regular_file(name) ? FILE_EXIT : NONE_EXIT; }, as_door_user, 10);
  if (status < 0) return {OpenAnswer::LOST};
  // Looked at before the exit status, which has no meaning for a child killed by a signal.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return {OpenAnswer::BLOCKED};
  if (!WIFEXITED(status)) return {OpenAnswer::LOST};
  switch (const int code = WEXITSTATUS(status)) {
    case NONE_EXIT:
      return {OpenAnswer::NONE};
    case FILE_EXIT:
      return {OpenAnswer::FILE};
    default:
      // The status also lands here when the child could not change its identity (255) or met an
      // unknown exception (254), so a failed comparison prints that number.
      return {OpenAnswer::REFUSED, code};
  }
}

// gtest finds this through the argument's type and uses it to print both sides of a failed
// comparison.
std::ostream& operator<<(std::ostream& os, const OpenAnswer& a) {
  static const char* const names[] = {"none", "a file", "refused", "blocked", "no answer"};
  os << names[a.kind];
  if (a.kind == OpenAnswer::REFUSED) os << " (" << a.code << ")";
  return os;
}

bool operator==(const OpenAnswer& a, const OpenAnswer& b) {
  return a.kind == b.kind && a.code == b.code;
}

// Every shape a drop file's name may have, against what the one open answers and what
// file_exists answers: wherever file_exists says false the open gives nothing, and a plain
// file is opened and read from that one open. A link of another user to a plain file is
// the one place the two differ: file_exists finds the file, and every reader refuses it.
TEST(OpenRegularFile, OpensAPlainFileOnceAndNothingElse) {
  const bool root = ::geteuid() == 0;
  TempDir tmp;
  // Lets DOOR_UID enter the directory, so that the unreadable file is refused for its own mode and
  // not for that of the directory above.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string door_sys = tmp.write("bbs/DOOR.SYS", "COM1:\r\n2400\r\n");
  tmp.write("empty", "");
  tmp.mkdir("adir");
  const std::string fifo = tmp.file("FIFO.SYS");
  // Opening a FIFO for reading normally waits until somebody opens it for writing, and here nobody
  // does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string secret = tmp.write("SECRET", "the door user may not read this\r\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
  fs::create_symlink(door_sys, tmp.file("own-link"));
  fs::create_symlink(tmp.file("bbs/NONE.SYS"), tmp.file("dangling"));
  fs::create_symlink(fifo, tmp.file("link-to-fifo"));
  const auto foreign_link = [&](const std::string& name, const std::string& to) {
    const std::string link = tmp.file(name);
    fs::create_symlink(to, link);
    if (root) {
      // An ordinary user cannot give the link away, so it stays the user's own; the rows that use
      // it are then skipped.
      EXPECT_EQ(::lchown(link.c_str(), BBS_UID, BBS_UID), 0);
    }
    return link;
  };
  foreign_link("foreign-to-file", door_sys);
  foreign_link("foreign-to-fifo", fifo);
  foreign_link("foreign-to-none", tmp.file("bbs/NONE.SYS"));
  fs::create_symlink("own-link", tmp.file("own-to-own"));
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());

  enum class Who { ANYONE, ROOT, DOOR_USER };  // ROOT: the row needs another user's link
  const OpenAnswer none{OpenAnswer::NONE}, file{OpenAnswer::FILE};
  struct Row {
    const char* name;
    std::string input;
    // REFUSED carries the trap code: 64 for an existing file's name followed by a NUL, 75 for
    // another user's link to a file. In both rows file_exists answers true.
    OpenAnswer answer;
    bool exists;               // what file_exists answers
    std::string content = "";  // a file: what reading it gives
    Who who = Who::ANYONE;
  } rows[] = {
      {"a plain file", door_sys, file, true, "COM1:\r\n2400\r\n"},
      {"a DOS name, resolved whatever its case", "C:\\bbs\\door.sys", file, true,
       "COM1:\r\n2400\r\n"},
      {"an empty file", tmp.file("empty"), file, true, ""},
      {"a missing file", tmp.file("bbs/NONE.SYS"), none, false},
      {"a missing directory", tmp.file("none/DOOR.SYS"), none, false},
      {"a directory", tmp.file("adir"), none, false},
      {"a FIFO nobody writes", fifo, none, false},
      {"a device", "/dev/null", none, false},
      {"an empty name", "", none, false},
      {"a drive without a variable", "Q:\\DOOR.SYS", none, false},
      {"a file, then a NUL", door_sys + std::string("\0junk", 5), {OpenAnswer::REFUSED, 64}, true},
      {"a missing name, then a NUL", tmp.file("NONE") + std::string("\0", 1), none, false},
      {"the user's own link", tmp.file("own-link"), file, true, "COM1:\r\n2400\r\n"},
      {"a link to the user's own link", tmp.file("own-to-own"), file, true, "COM1:\r\n2400\r\n"},
      {"a dangling link", tmp.file("dangling"), none, false},
      {"a link to a FIFO", tmp.file("link-to-fifo"), none, false},
      {"another user's link to a file",
       tmp.file("foreign-to-file"),
       {OpenAnswer::REFUSED, 75},
       true,
       "",
       Who::ROOT},
      {"another user's link to a FIFO", tmp.file("foreign-to-fifo"), none, false, "", Who::ROOT},
      {"another user's dangling link", tmp.file("foreign-to-none"), none, false, "", Who::ROOT},
      {"a file the door may not read", secret, none, false, "", Who::DOOR_USER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.who == Who::ROOT && !root) continue;  // only root can make another user's link
    if (row.who == Who::DOOR_USER) {
      // As root, the door's user is taken on in a child; root itself reads every file.
      EXPECT_EQ(open_answer(row.input, root), row.answer);
      // Root can read the file in spite of its mode, so file_exists would answer true in this
      // process; it is asked only when the test already runs as an ordinary user.
      if (!root) {
        EXPECT_EQ(file_exists(row.input), row.exists);
      }
      continue;
    }
    // Asked in a child even without a change of user, for the sake of the alarm.
    EXPECT_EQ(open_answer(row.input, false), row.answer);
    EXPECT_EQ(file_exists(row.input), row.exists);
    if (row.answer.kind != OpenAnswer::FILE) continue;
    // The child's opened file is gone with the child, so the file is opened again here to check
    // its size and content.
    std::optional<OpenedFile> opened = open_regular_file(row.input);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size(), static_cast<int64_t>(row.content.size()));
    EXPECT_EQ(opened->read_rest(), row.content);
  }
}

// The reader reads the file the one open found, whatever becomes of the name afterwards:
// a file put in its place, or its removal, changes nothing of what is read.
TEST(OpenRegularFile, ReadsTheFileThatWasOpenedWhateverBecomesOfTheName) {
  TempDir tmp;
  const std::string path = tmp.write("node/PCBOARD.SYS", "RECORD01RECORD02");
  struct Row {
    const char* name;
    std::function<void()> afterwards;
  } rows[] = {
      {"another file renamed over it",
       [&] { fs::rename(tmp.write("node/NEW", "OTHERONEOTHERTWO"), path); }},
      {"removed", [&] { fs::remove(path); }},
      {"a directory in its place",
       [&] {
         fs::remove(path);
         tmp.mkdir("node/PCBOARD.SYS");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all and not remove, because the last row leaves a directory under this name.
    fs::remove_all(path);
    tmp.write("node/PCBOARD.SYS", "RECORD01RECORD02");
    std::optional<OpenedFile> opened = open_regular_file(tmp.file("node/pcboard.sys"));
    ASSERT_TRUE(opened.has_value());
    // The opened file reports the name as found on disk, not the lower-case one that was asked
    // for.
    EXPECT_EQ(opened->path(), path);
    // From here on the name leads to another file, to nothing or to a directory, so each correct
    // answer below must come from the descriptor that is already open.
    row.afterwards();
    EXPECT_EQ(opened->size(), 16);
    // Record 2 starts at offset 8. Record 3 would start at 16, the end of the file, and gives the
    // same error as read_record on a path.
    EXPECT_EQ(opened->read_record(8, 2), bytes("RECORD02"));
    EXPECT_EQ(code_of([&] { opened->read_record(8, 3); }), ERR_INPUT_PAST_END);
    // The record reads before it, one good and one failed, do not change where read_rest begins:
    // it still returns all 16 bytes.
    EXPECT_EQ(opened->read_rest(), "RECORD01RECORD02");
  }
}

}  // namespace
}  // namespace tallix
