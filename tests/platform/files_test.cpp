#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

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
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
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
  explicit CwdGuard(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~CwdGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t current_umask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// ---------------------------------------------------------------------------------------
// Resolving DOS-style names

class ResolvePath : public ::testing::Test {
 protected:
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolve_path(row.input), row.expected);
  }
}

TEST_F(ResolvePath, RelativeNamesResolveAgainstTheCurrentDirectory) {
  CwdGuard cwd(tmp.path());
  EXPECT_EQ(resolve_path("BBS\\DOOR.SYS"), "bbs/door.sys");
  EXPECT_EQ(resolve_path("VESTRY.ERR"), "VESTRY.ERR");
  EXPECT_EQ(read_whole_file("X\\DOOR.SYS"), "door");
}

TEST_F(ResolvePath, RefusesNamesThatCannotBeFound) {
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  EnvGuard no_drive("TALLIX_DRIVE_Q", nullptr);
  EnvGuard empty_drive("TALLIX_DRIVE_R", "");
  struct Row {
    const char* name;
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { resolve_path(row.input); }), row.expected);
  }
}

TEST_F(ResolvePath, ACreatedFileTakesTheNameAsWritten) {
  EnvGuard drive("TALLIX_DRIVE_C", tmp.path().c_str());
  append_line("C:\\BBS\\Activity.LOG", "one\r\n");
  atomic_replace("C:\\X\\NEWDROP.SYS", "two\r\n");
  EXPECT_EQ(tmp.read("bbs/Activity.LOG"), "one\r\n");
  EXPECT_EQ(tmp.read("x/NEWDROP.SYS"), "two\r\n");
  // Once it exists, any case of the name finds the same file.
  append_line("C:\\BBS\\ACTIVITY.LOG", "three\r\n");
  EXPECT_EQ(tmp.read("bbs/Activity.LOG"), "one\r\nthree\r\n");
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(split_text_lines(row.input), row.expected);
  }
}

TEST(TextLines, StopsAtMaxLines) {
  EXPECT_EQ(split_text_lines("1\r\n2\r\n3\r\n", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(split_text_lines("1\r\n2\r\n3\r\n", 0), std::vector<std::string>{});
}

TEST(TextLines, ReadsRealFilesWhole) {
  TempDir tmp;
  tmp.write("DOOR.SYS", "COM1:\r\n2400\r\n\x1a");
  EXPECT_EQ(read_text_lines(tmp.file("door.sys")), (std::vector<std::string>{"COM1:", "2400"}));

  // A line of 3 MB with NUL bytes in it arrives whole.
  std::string huge(3 * 1024 * 1024, 'x');
  huge[1000] = '\0';
  tmp.write("huge.txt", huge + "\r\nnext");
  auto lines = read_text_lines(tmp.file("huge.txt"));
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { read_text_lines(row.path); }), row.expected);
    EXPECT_EQ(code_of([&] { TextReader r(row.path); }), row.expected);
  }
}

TEST(TextReader, ReadsLineByLineThenReportsThePastEnd) {
  TempDir tmp;
  tmp.write("tallix.cfg", "first\r\nsecond");
  TextReader reader(upper(tmp.file("tallix.cfg")));
  ASSERT_TRUE(reader.is_open());
  EXPECT_EQ(reader.read_line(), "first");
  EXPECT_FALSE(reader.at_end());
  EXPECT_EQ(reader.read_line(), "second");
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(code_of([&] { reader.read_line(); }), ERR_INPUT_PAST_END);
  reader.close();
  EXPECT_EQ(code_of([&] { reader.read_line(); }), ERR_BAD_FILE_NUMBER);
  TextReader never_opened;
  EXPECT_EQ(code_of([&] { never_opened.read_line(); }), ERR_BAD_FILE_NUMBER);
}

// ---------------------------------------------------------------------------------------
// Records

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Two whole 8-byte records and a third cut short.
class Records : public ::testing::Test {
 protected:
  void SetUp() override { path = tmp.write("users", "AAAAAAAABBBBBBBBCCCC"); }
  TempDir tmp;
  std::string path;
};

TEST_F(Records, ReadsWholeRecordsAndRefusesShortOnes) {
  EXPECT_EQ(read_record(path, 8, 1), bytes("AAAAAAAA"));
  EXPECT_EQ(read_record(upper(path), 8, 2), bytes("BBBBBBBB"));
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(code_of([&] { read_record(path, 8, row.record); }), row.expected);
  }
}

TEST_F(Records, WritesInPlaceAndKeepsTheRestOfTheFile) {
  write_record(path, 8, 2, bytes("bbbbbbbb"));
  EXPECT_EQ(tmp.read("users"), "AAAAAAAAbbbbbbbbCCCC");
  // A shorter image changes only its own bytes.
  write_record(path, 8, 1, bytes("aa"));
  EXPECT_EQ(tmp.read("users"), "aaAAAAAAbbbbbbbbCCCC");
  // The cut-short last record is completed.
  write_record(path, 8, 3, bytes("cccccccc"));
  EXPECT_EQ(tmp.read("users"), "aaAAAAAAbbbbbbbbcccccccc");
  EXPECT_EQ(file_size(path), 24);
}

TEST_F(Records, WritingBeyondTheEndExtendsTheFile) {
  write_record(path, 8, 5, bytes("EEEEEEEE"));
  const std::string content = tmp.read("users");
  EXPECT_EQ(content, std::string("AAAAAAAABBBBBBBBCCCC") + std::string(12, '\0') + "EEEEEEEE");
}

TEST_F(Records, RefusesWhatCannotBeWritten) {
  tmp.mkdir("adir");
  EXPECT_EQ(code_of([&] { write_record(tmp.file("missing"), 8, 1, bytes("12345678")); }),
            ERR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(tmp.file("missing")));
  EXPECT_EQ(code_of([&] { write_record(path, 8, 0, bytes("12345678")); }), ERR_BAD_RECORD_NUMBER);
  EXPECT_EQ(code_of([&] { write_record(path, 8, 1, bytes("123456789")); }), 50);
  EXPECT_EQ(code_of([&] { write_record(tmp.file("adir"), 8, 1, bytes("12345678")); }),
            ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { read_record(tmp.file("adir"), 8, 1); }), ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { file_size(tmp.file("adir")); }), ERR_PATH_FILE_ACCESS);
  EXPECT_EQ(code_of([&] { file_size(tmp.file("missing")); }), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(tmp.read("users"), "AAAAAAAABBBBBBBBCCCC");
}

TEST_F(Records, CreatesTheFileWhenAsked) {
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
    const std::string path = tmp.write("CALLER1", old);
    write_at_offset(path, row.offset, std::vector<uint8_t>(64, 'n'));
    EXPECT_EQ(tmp.read("CALLER1"), old.substr(0, 640) + std::string(64, 'n'));
  }
  EXPECT_EQ(code_of([&] { write_at_offset(tmp.file("CALLER1"), -1, bytes("x")); }),
            ERR_BAD_RECORD_NUMBER);
  write_at_offset(tmp.file("CALLER2"), 0, bytes("fresh"));
  EXPECT_EQ(tmp.read("CALLER2"), "fresh");
}

// ---------------------------------------------------------------------------------------
// Failures on write, as the error trap sees them

class WriteFailures : public ::testing::Test {
 protected:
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
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { write_record(path, 4, 2, bytes("new!")); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { write_at_offset(path, 0, bytes("new!")); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { append_line(path, "new!\r\n"); }), row.expected);
    inject_write_failure(row.err);
    EXPECT_EQ(code_of([&] { atomic_replace(path, "new!\r\n"); }), row.expected);
    EXPECT_EQ(tmp.read("file"), old);
    EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"file"});
  }
  // The failure is injected once: the next write goes through.
  inject_write_failure(ENOSPC);
  EXPECT_NE(code_of([&] { append_line(path, "a\r\n"); }), 0);
  append_line(path, "b\r\n");
  EXPECT_EQ(tmp.read("file"), old + "b\r\n");
}

TEST_F(WriteFailures, ARealFullDeviceIsDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(code_of([] { append_line("/dev/full", "line\r\n"); }), ERR_DISK_FULL);
  EXPECT_EQ(code_of([] { write_at_offset("/dev/full", 0, bytes("x")); }), ERR_DISK_FULL);
}

TEST_F(WriteFailures, NamesThatCannotBeUsed) {
  tmp.mkdir("adir");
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
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"adir"});
}

TEST_F(WriteFailures, PermissionsAreEnforcedForOrdinaryUsers) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions (the injection covers it)";
  const std::string locked = tmp.write("locked", "keep");
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(code_of([&] { read_text_lines(locked); }), ERR_PERMISSION_DENIED);
  EXPECT_EQ(code_of([&] { append_line(locked, "x\r\n"); }), ERR_PERMISSION_DENIED);
  EXPECT_FALSE(file_exists(locked));
}

// ---------------------------------------------------------------------------------------
// Atomic replace

TEST(AtomicReplace, ReplacesTheWholeFileAndKeepsItsMode) {
  TempDir tmp;
  const std::string path = tmp.write("DOOR.SYS", std::string(5000, 'o'));
  ::chmod(path.c_str(), 0640);
  atomic_replace(upper(path), "COM1:\r\n");
  EXPECT_EQ(tmp.read("DOOR.SYS"), "COM1:\r\n");
  EXPECT_EQ(mode_of(path), 0640u);
  EXPECT_EQ(entries_of(tmp.path()), std::vector<std::string>{"DOOR.SYS"});

  ::chmod(path.c_str(), 0604);
  atomic_replace(path, "");
  EXPECT_EQ(tmp.read("DOOR.SYS"), "");
  EXPECT_EQ(mode_of(path), 0604u);
}

TEST(AtomicReplace, ANewFileGetsTheUsualMode) {
  TempDir tmp;
  atomic_replace(tmp.file("TALLIX.CFG"), "line\r\n");
  EXPECT_EQ(tmp.read("TALLIX.CFG"), "line\r\n");
  EXPECT_EQ(mode_of(tmp.file("TALLIX.CFG")), 0666u & ~current_umask());
}

TEST(AtomicReplace, NeverWritesThroughASymbolicLink) {
  // A drop file swapped for a link to a file of someone else's: the link is refused, the
  // file behind it and the link stay as they were, and no temporary is left.
  TempDir tmp;
  tmp.write("real/door.sys", "old");
  fs::create_symlink(tmp.file("real/door.sys"), tmp.file("link.sys"));
  fs::create_symlink(tmp.file("real/missing.sys"), tmp.file("dangling.sys"));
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

TEST(AtomicReplace, AReadOnlyDirectoryLeavesTheOldFileWhole) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions (the injection covers it)";
  TempDir tmp;
  const std::string path = tmp.write("ro/DOOR.SYS", "old content\r\n");
  ::chmod(tmp.file("ro").c_str(), 0555);
  EXPECT_EQ(code_of([&] { atomic_replace(path, "new\r\n"); }), ERR_PERMISSION_DENIED);
  EXPECT_EQ(tmp.read("ro/DOOR.SYS"), "old content\r\n");
  EXPECT_EQ(entries_of(tmp.file("ro")), std::vector<std::string>{"DOOR.SYS"});
}

// ---------------------------------------------------------------------------------------
// Appending log lines

TEST(AppendLine, CreatesThenAppends) {
  TempDir tmp;
  const std::string path = tmp.file("VESTRY.ERR");
  append_line(path, "first\r\n");
  append_line(upper(path), "second\r\n");
  EXPECT_EQ(tmp.read("VESTRY.ERR"), "first\r\nsecond\r\n");
  EXPECT_EQ(mode_of(path), 0644u & ~current_umask());
}

TEST(AppendLine, LinesOfSeveralProcessesNeverInterleave) {
  TempDir tmp;
  const std::string path = tmp.file("ACTIVITY.LOG");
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
  for (pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> expected;
  for (int p = 0; p < processes; ++p)
    for (int i = 0; i < lines_each; ++i) expected.insert(line_of(p, i));
  const std::string content = tmp.read("ACTIVITY.LOG");
  std::multiset<std::string> found;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    found.insert(content.substr(pos, end + 2 - pos));
    pos = end + 2;
  }
  EXPECT_EQ(found.size(), size_t{processes * lines_each});
  for (const auto& line : found) ASSERT_EQ(expected.count(line), 1u) << line.substr(0, 40);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(file_exists(row.input), row.expected);
  }
}

}  // namespace
}  // namespace tallix
