// Spoiled drop files: cut short at every line or byte, huge lines, NUL bytes, junk, numbers
// beyond 32 bits, impossible record numbers. Every run ends either in a normal session (a
// short line file reads as empty lines) or in a clear error for the trap, and an error
// leaves every file of the node exactly as it was.
//
// The many-runs tables run the readers and writers in-process with a fake clock and a
// headless console; a smaller table runs the built door on the same spoils, end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"
#include "vestry/frame.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;

// Every file under dir, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[fs::relative(e.path(), dir).string()] = remote::read_file(e.path());
  return out;
}

// Names of the files that differ between two snapshots (added, removed or changed).
std::string changed_files(const std::map<std::string, std::string>& a,
                          const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end())
      out += name + " (removed) ";
    else if (it->second != bytes)
      out += name + " ";
  }
  for (const auto& [name, bytes] : b)
    if (a.find(name) == a.end()) out += name + " (added) ";
  return out;
}

void copy_node(const std::string& folder, const std::string& to) { copy_sample(folder, to); }

// The lines of a text with their CR LF ends, each line end kept with its line.
std::vector<std::string> lines_with_ends(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// Runs in the node directory and goes back where it was.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

struct Outcome {
  enum Kind { SESSION, TRAP, QUIET_END } kind = SESSION;
  int16_t code = 0;
  CallerRecord caller;
  int64_t waited_ms = 0;  // how far the fake clock moved: sleeps and waits for a key
  int waits = 0;          // waits on descriptors (the fake clock's count)
  std::string describe() const {
    switch (kind) {
      case SESSION:
        return "session";
      case TRAP:
        return "trap " + std::to_string(code);
      case QUIET_END:
        return "quiet end";
    }
    return "?";
  }
};

// What start-up and the session end do with the drop file, in-process: the reader (for
// USERINFO.DAT the DOOR.SYS reader first), then the write-back.
Outcome read_and_write_back(const std::string& dir, const std::string& drop_name,
                            DropFileKind kind) {
  InDirectory here(dir);
  FakeClock clock({1994, 3, 15, 13, 45, 10});
  HeadlessConsole console;
  Outcome out;
  CallerRecord& c = out.caller;
  c.drop_file_path = to_upper(dir + "/" + drop_name);
  try {
    if (kind == USERINFO_DAT) {
      const std::string saved = c.drop_file_path;
      c.drop_file_path = saved.substr(0, saved.size() - 12) + "DOOR.SYS";
      read_drop_file_shown(console, clock, c, DOOR_SYS);
      c.drop_file_path = saved;
      read_drop_file_shown(console, clock, c, USERINFO_DAT);
    } else {
      if (kind == GTUSER_BBS) c.com_port = c.node = 1;
      read_drop_file_shown(console, clock, c, kind);
    }
    c.local_mode = c.connect_speed == "LOCAL" ? 1 : 0;
    c.minutes_left = c.start_minutes_left;
    write_drop_file(c, clock.now());
  } catch (const DoorError& e) {
    out.kind = Outcome::TRAP;
    out.code = e.code;
  } catch (const ProgramExit&) {
    out.kind = Outcome::QUIET_END;
  }
  out.waited_ms = clock.monotonic_ms();
  out.waits = clock.waits;
  return out;
}

struct Node {
  const char* folder;
  const char* drop;  // the file that is spoiled
  DropFileKind kind;
};

const std::vector<Node> line_nodes = {
    {"doorsys", "DOOR.SYS", DOOR_SYS},          {"dorinfo", "DORINFO1.DEF", DORINFO_DEF},
    {"callinfo", "CALLINFO.BBS", CALLINFO_BBS}, {"chain", "CHAIN.TXT", CHAIN_TXT},
    {"sfdoors", "SFDOORS.DAT", SFDOORS_DAT},    {"tribbs", "TRIBBS.SYS", TRIBBS_SYS},
    {"userinfo", "USERINFO.DAT", USERINFO_DAT}, {"userinfo", "DOOR.SYS", USERINFO_DAT},
};

// A fresh copy of the node with `drop` replaced by `bytes`; runs the reader and writer and
// checks the rules every run must keep. Returns the outcome.
Outcome run_spoiled(const Node& node, const std::string& bytes, const char* drop = nullptr) {
  TempDir dir;
  copy_node(node.folder, dir.path());
  dir.write(drop != nullptr ? drop : node.drop, bytes);
  const auto before = snapshot(dir.path());
  Outcome out = read_and_write_back(
      dir.path(), node.kind == USERINFO_DAT ? "USERINFO.DAT" : node.drop, node.kind);
  // Reading and writing back never wait; the one screen among them that does is "Error
  // reading PCBOARD.SYS" (4 seconds or a key), which ends the run quietly.
  if (out.kind == Outcome::QUIET_END) {
    EXPECT_EQ(out.waited_ms, 4000) << "the quiet end's screen waits 4 seconds";
  } else {
    EXPECT_EQ(out.waited_ms, 0) << out.describe() << ": a reader or writer waited";
    EXPECT_EQ(out.waits, 0) << out.describe() << ": a reader or writer waited";
  }
  if (out.kind != Outcome::SESSION) {
    EXPECT_EQ(changed_files(before, snapshot(dir.path())), "")
        << out.describe() << " changed files";
  }
  if (out.kind == Outcome::TRAP) {
    EXPECT_GT(out.code, 0);
  }
  return out;
}

TEST(BadDropFile, ALineFileCutAfterAnyLineIsAShortFileAndStillASession) {
  for (const auto& node : line_nodes) {
    const std::string whole = sample_file(node.folder, node.drop);
    const auto lines = lines_with_ends(whole);
    ASSERT_GT(lines.size(), 5u) << node.drop;
    std::string kept;
    for (size_t n = 0; n <= lines.size(); ++n) {
      SCOPED_TRACE(std::string(node.folder) + "/" + node.drop + " cut after line " +
                   std::to_string(n));
      Outcome out = run_spoiled(node, kept);
      // USERINFO.DAT's companion DOOR.SYS and every line file read short as empty lines.
      EXPECT_EQ(out.describe(), "session");
      if (n < lines.size()) kept += lines[n];
    }
  }
}

TEST(BadDropFile, ALineCutInsideIsReadAsThePartThatIsThere) {
  // Every byte of the first lines, where the names and the numbers stand: the last line
  // has no line end, or a lone CR.
  for (const auto& node : line_nodes) {
    const std::string whole = sample_file(node.folder, node.drop);
    const size_t upto = std::min<size_t>(whole.size(), 120);
    for (size_t n = 0; n <= upto; ++n) {
      SCOPED_TRACE(std::string(node.drop) + " cut at byte " + std::to_string(n));
      EXPECT_EQ(run_spoiled(node, whole.substr(0, n)).describe(), "session");
    }
  }
}

// Every line of the file replaced by `line`.
std::string every_line(const std::string& whole, const std::string& line) {
  std::string out;
  for (size_t i = 0; i < lines_with_ends(whole).size(); ++i) out += line + "\r\n";
  return out;
}

TEST(BadDropFile, HostileContentNeverCrashesAndAnErrorChangesNothing) {
  std::mt19937 rng(20260101);
  std::string junk(4096, '\0');
  for (auto& ch : junk) ch = static_cast<char>(rng() & 0xFF);
  struct Spoil {
    const char* name;
    std::function<std::string(const std::string&)> make;
  };
  const std::vector<Spoil> spoils = {
      {"a first line of 1 MiB",
       [](const std::string& w) { return std::string(1 << 20, 'A') + "\r\n" + w; }},
      {"every line 64 KiB of digits",
       [](const std::string& w) { return every_line(w, std::string(1 << 16, '9')); }},
      {"a last line of 1 MiB without line end",
       [](const std::string& w) { return w + std::string(1 << 20, 'x'); }},
      {"NUL bytes in every line",
       [](const std::string& w) {
         return every_line(w, std::string("12\0"
                                          "34\0",
                                          6));
       }},
      {"only NUL bytes", [](const std::string&) { return std::string(2000, '\0'); }},
      {"binary junk", [&](const std::string&) { return junk; }},
      {"junk after the lines", [&](const std::string& w) { return w + junk; }},
      {"numbers beyond 32 bits",
       [](const std::string& w) { return every_line(w, "99999999999999999999"); }},
      {"negative numbers beyond 32 bits",
       [](const std::string& w) { return every_line(w, "-99999999999"); }},
      {"exponents", [](const std::string& w) { return every_line(w, "1E999"); }},
      {"2^31 exactly", [](const std::string& w) { return every_line(w, "2147483648"); }},
      {"CRs only", [](const std::string&) { return std::string(500, '\r'); }},
      {"a Ctrl-Z first", [](const std::string& w) { return "\x1a" + w; }},
      {"blank lines", [](const std::string& w) { return every_line(w, "        "); }},
  };
  for (const auto& node : line_nodes) {
    const std::string whole = sample_file(node.folder, node.drop);
    for (const auto& spoil : spoils) {
      SCOPED_TRACE(std::string(node.folder) + "/" + node.drop + ": " + spoil.name);
      run_spoiled(node, spoil.make(whole));
    }
  }
}

TEST(BadDropFile, GtuserBbsShortOfWordsIsAnErrorThatChangesNothing) {
  const Node node{"gtuser", "GTUSER.BBS", GTUSER_BBS};
  const std::string whole = sample_file("gtuser", "GTUSER.BBS");
  const std::string line = whole.substr(0, whole.find('\r'));
  // Cut at every byte: a session only when every word the layout needs is there.
  for (size_t n = 0; n <= line.size(); ++n) {
    SCOPED_TRACE("cut at byte " + std::to_string(n));
    Outcome out = run_spoiled(node, line.substr(0, n) + "\r\n");
    if (n == 0) {
      EXPECT_EQ(out.kind, Outcome::TRAP) << "an empty GTUSER.BBS has nothing to read";
    }
  }
  EXPECT_EQ(run_spoiled(node, whole).describe(), "session");
  EXPECT_EQ(run_spoiled(node, "").kind, Outcome::TRAP);
  EXPECT_EQ(run_spoiled(node, "g").kind, Outcome::TRAP);
  run_spoiled(node, std::string(1 << 20, ' ') + "\r\n");
  run_spoiled(node, std::string("g\0PAT\0SAMPLE", 12));
}

// --- PCBoard records ---

const Node pcboard_sys_node{"pcboard", "PCBOARD.SYS", PCBOARD_SYS};
const Node users_sys_node{"pcboard", "USERS.SYS", USERS_SYS};

std::string sample(const std::string& name) { return sample_file("pcboard", name); }

TEST(BadDropFile, PcboardSysCutAtEveryByte) {
  const std::string sys = sample("PCBOARD.SYS");
  ASSERT_EQ(sys.size(), PCB_SYS_RECORD_SIZE);
  for (size_t n = 0; n <= sys.size(); ++n) {
    SCOPED_TRACE("PCBOARD.SYS of " + std::to_string(n) + " bytes");
    // Read as the drop file itself: a record cut short is "Input Past End".
    Outcome own = run_spoiled(pcboard_sys_node, sys.substr(0, n));
    // Read beside USERS.SYS: "Error reading PCBOARD.SYS", then the end.
    Outcome beside = run_spoiled(users_sys_node, sys.substr(0, n), "PCBOARD.SYS");
    if (n < sys.size()) {
      EXPECT_EQ(own.describe(), "trap 62");
      EXPECT_EQ(beside.describe(), "quiet end");
    } else {
      EXPECT_EQ(own.describe(), "session");
      EXPECT_EQ(beside.describe(), "session");
    }
  }
}

TEST(BadDropFile, UsersSysCutAtEveryByte) {
  const std::string users = sample("USERS.SYS");
  ASSERT_GE(users.size(), USERS_SYS_RECORD_SIZE);
  for (size_t n = 0; n <= USERS_SYS_RECORD_SIZE; ++n) {
    SCOPED_TRACE("USERS.SYS of " + std::to_string(n) + " bytes");
    Outcome out = run_spoiled(users_sys_node, users.substr(0, n));
    EXPECT_EQ(out.describe(), n < USERS_SYS_RECORD_SIZE ? "trap 62" : "session");
  }
}

int16_t user_record_of(const std::string& sys) { return remote::int16_at(sys, 23); }

std::string with_user_record(std::string sys, int v) {
  sys[23] = static_cast<char>(v & 0xFF);
  sys[24] = static_cast<char>((v >> 8) & 0xFF);
  return sys;
}

TEST(BadDropFile, UsersFileCutInsideTheCallersRecord) {
  const std::string file = sample("USERS");
  const int16_t record = user_record_of(sample("PCBOARD.SYS"));
  ASSERT_GE(record, 1);
  const size_t start = static_cast<size_t>(record - 1) * PCB_USER_RECORD_SIZE;
  ASSERT_GE(file.size(), start + PCB_USER_RECORD_SIZE);
  for (const Node* node : {&pcboard_sys_node, &users_sys_node}) {
    for (size_t n = start; n <= start + PCB_USER_RECORD_SIZE; ++n) {
      SCOPED_TRACE(std::string(node->drop) + ": users file of " + std::to_string(n) + " bytes");
      Outcome out = run_spoiled(*node, file.substr(0, n), "USERS");
      EXPECT_EQ(out.describe(), n < start + PCB_USER_RECORD_SIZE ? "trap 62" : "session");
    }
  }
}

TEST(BadDropFile, ImpossibleUserRecordNumbers) {
  const std::string sys = sample("PCBOARD.SYS");
  const int records = static_cast<int>(sample("USERS").size() / PCB_USER_RECORD_SIZE);
  struct Row {
    const char* name;
    int record;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"record 0", 0, "trap 63"},           {"record -1", -1, "trap 63"},
      {"record -32768", -32768, "trap 63"}, {"the record after the last", records + 1, "trap 62"},
      {"record 32767", 32767, "trap 62"},   {"the last record", records, "session"},
  };
  for (const Node* node : {&pcboard_sys_node, &users_sys_node}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(node->drop) + ": " + row.name);
      EXPECT_EQ(run_spoiled(*node, with_user_record(sys, row.record), "PCBOARD.SYS").describe(),
                row.expected);
    }
  }
}

TEST(BadDropFile, PcboardRecordsOfJunkNeverCrashAndAnErrorChangesNothing) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::string sys(PCB_SYS_RECORD_SIZE, '\0'), users(USERS_SYS_RECORD_SIZE, '\0');
    for (auto& ch : sys) ch = static_cast<char>(rng() & 0xFF);
    for (auto& ch : users) ch = static_cast<char>(rng() & 0xFF);
    // Half the rounds keep a caller record that exists, so the readers go all the way.
    if (round % 2 == 0) sys = with_user_record(sys, 1 + round % 3);
    SCOPED_TRACE("round " + std::to_string(round));
    run_spoiled(pcboard_sys_node, sys);
    TempDir dir;
    copy_node("pcboard", dir.path());
    dir.write("PCBOARD.SYS", sys);
    dir.write("USERS.SYS", users);
    const auto before = snapshot(dir.path());
    Outcome out = read_and_write_back(dir.path(), "USERS.SYS", USERS_SYS);
    if (out.kind != Outcome::SESSION) {
      EXPECT_EQ(changed_files(before, snapshot(dir.path())), "");
    }
  }
}

TEST(BadDropFile, PcboardDatShortOfItsThirtyLines) {
  const std::string dat = sample("PCBOARD.DAT");
  const auto lines = lines_with_ends(dat);
  ASSERT_GE(lines.size(), 30u);
  std::string kept;
  for (size_t n = 0; n < 30; ++n) {
    SCOPED_TRACE("PCBOARD.DAT of " + std::to_string(n) + " lines");
    EXPECT_EQ(run_spoiled(users_sys_node, kept, "PCBOARD.DAT").describe(), "trap 62");
    kept += lines[n];
  }
  EXPECT_EQ(run_spoiled(users_sys_node, kept, "PCBOARD.DAT").describe(), "session");
}

TEST(BadDropFile, AUsersSysLevelThatTheUsersFileCannotHoldChangesNoRecord) {
  // USERS.SYS holds the level in 16 bits, the users file in one byte.
  const std::string users = sample("USERS.SYS");
  struct Row {
    const char* name;
    int level;
    const char* expected;
  };
  const std::vector<Row> rows = {{"255 fits", 255, "session"},
                                 {"256", 256, "trap 6"},
                                 {"-1", -1, "trap 6"},
                                 {"32767", 32767, "trap 6"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string u = users;
    u[145] = static_cast<char>(row.level & 0xFF);
    u[146] = static_cast<char>((row.level >> 8) & 0xFF);
    EXPECT_EQ(run_spoiled(users_sys_node, u).describe(), row.expected);
  }
}

// --- The built door on spoiled nodes, end to end ---

// Starts the door in dir without a terminal: standard input /dev/null, output into a file
// beside the node.
pid_t start_plain_door(const std::string& dir, const std::vector<std::string>& args) {
  const std::string out_path = dir + ".out";
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv{remote::tallix_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, {.cwd = dir,
                           .stdin_fd = DEV_NULL,
                           .stdout_fd = out,
                           .stderr_fd = out,
                           .unset_env = {"TALLIX_CONSOLE"}});
  ::close(out);
  return pid;
}

struct DoorCase {
  const char* name;
  const char* folder;
  std::function<void(const TempDir&)> spoil;
  const char* logged;  // the start of the VESTRY.ERR line, "" for none
};

TEST(BadDropFileDoor, SpoiledNodesEndAtOnceThroughTheTrapWithEveryFileAsItWas) {
  const std::string cfg_line1_empty = "\r\nThe Sample Board\r\nSam\r\nSysop\r\n";
  const std::vector<DoorCase> cases = {
      {"PCBOARD.SYS cut short", "pcboard",
       [](const TempDir& d) {
         set_drop_file(d.path(), "PCBOARD.SYS");
         d.write("PCBOARD.SYS", d.read("PCBOARD.SYS").substr(0, 100));
       },
       "Vestry: ERROR #  62  in Line 50  ON "},
      {"USERS.SYS cut short", "pcboard",
       [](const TempDir& d) { d.write("USERS.SYS", d.read("USERS.SYS").substr(0, 200)); },
       "Vestry: ERROR #  62  in Line 51  ON "},
      {"negative user record", "pcboard",
       [](const TempDir& d) {
         d.write("PCBOARD.SYS", with_user_record(d.read("PCBOARD.SYS"), -5));
       },
       "Vestry: ERROR #  63  in Line 51  ON "},
      {"user record beyond the users file", "pcboard",
       [](const TempDir& d) {
         d.write("PCBOARD.SYS", with_user_record(d.read("PCBOARD.SYS"), 30000));
       },
       "Vestry: ERROR #  62  in Line 51  ON "},
      {"users file cut inside the record", "pcboard",
       [](const TempDir& d) {
         const int16_t rec = user_record_of(d.read("PCBOARD.SYS"));
         d.write("USERS", d.read("USERS").substr(0, static_cast<size_t>(rec - 1) * 400 + 150));
       },
       "Vestry: ERROR #  62  in Line 51  ON "},
      {"PCBOARD.DAT of 10 lines", "pcboard",
       [](const TempDir& d) {
         const auto lines = lines_with_ends(d.read("PCBOARD.DAT"));
         std::string s;
         for (int i = 0; i < 10; ++i) s += lines[static_cast<size_t>(i)];
         d.write("PCBOARD.DAT", s);
       },
       "Vestry: ERROR #  62  in Line 51  ON "},
      {"USERS.SYS a named pipe that nobody writes", "pcboard",
       [](const TempDir& d) {
         fs::remove(d.file("USERS.SYS"));
         ASSERT_EQ(::mkfifo(d.file("USERS.SYS").c_str(), 0600), 0);
       },
       "Vestry: ERROR #  57  in Line 51  ON "},
      {"the users file a directory", "pcboard",
       [](const TempDir& d) {
         fs::remove(d.file("USERS"));
         d.mkdir("USERS");
       },
       "Vestry: ERROR #  75  in Line 51  ON "},
      {"DOOR.SYS a named pipe", "doorsys",
       [](const TempDir& d) {
         fs::remove(d.file("DOOR.SYS"));
         ASSERT_EQ(::mkfifo(d.file("DOOR.SYS").c_str(), 0600), 0);
       },
       "Vestry: ERROR #  53  in Line 30  ON "},
      {"empty GTUSER.BBS", "gtuser", [](const TempDir& d) { d.write("GTUSER.BBS", ""); },
       "Vestry: ERROR #  "},
      {"GTUSER.BBS of binary junk", "gtuser",
       [](const TempDir& d) { d.write("GTUSER.BBS", std::string("\x01\x02\0\xff\xfe", 5)); },
       "Vestry: ERROR #  "},
      {"empty drop-file path", "doorsys",
       [&](const TempDir& d) {
         std::string cfg = d.read("TALLIX.CFG");
         d.write("TALLIX.CFG",
                 cfg_line1_empty + cfg.substr(cfg.find("\r\n", cfg.find("Sysop")) + 2));
       },
       // A path of no known kind: the configuration error's line.
       "Vestry: ERROR #  64  in Line 21  ON "},
      {"a directory as the drop file", "doorsys",
       [](const TempDir& d) {
         fs::rename(d.file("DOOR.SYS"), d.file("SAVED.SYS"));
         d.mkdir("DOOR.SYS");
       },
       "Vestry: ERROR #  53  in Line 30  ON "},
  };
  // The trap waits 2 seconds for a key that never comes; the doors run side by side.
  struct Running {
    std::unique_ptr<TempDir> dir;
    std::map<std::string, std::string> before;
    pid_t pid = -1;
  };
  std::vector<Running> runs;
  for (const auto& c : cases) {
    Running run;
    run.dir = std::make_unique<TempDir>();
    copy_node(c.folder, run.dir->path());
    c.spoil(*run.dir);
    run.before = snapshot(run.dir->path());
    runs.push_back(std::move(run));
  }
  const int64_t t0 = remote::steady_ms();
  for (size_t i = 0; i < cases.size(); ++i) {
    runs[i].pid = start_plain_door(runs[i].dir->path(), {"TALLIX.CFG"});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const DoorCase& c = cases[i];
    SCOPED_TRACE(c.name);
    ChildResult r = wait_child(runs[i].pid, 10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    const std::string node = runs[i].dir->path();
    ::unlink((node + ".out").c_str());
    const auto& before = runs[i].before;
    auto after = snapshot(node);
    std::string log;
    if (after.count("VESTRY.ERR") != 0) {
      log = after["VESTRY.ERR"];
      after.erase("VESTRY.ERR");
    }
    EXPECT_EQ(changed_files(before, after), "") << "files changed";
    if (*c.logged == '\0') {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
      EXPECT_TRUE(
          std::regex_match(log, std::regex("Vestry: ERROR # +-?\\d+ +in Line +-?\\d+ +ON "
                                           "\\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n")))
          << log;
    }
  }
  // The missing-file screen (4 s) and the trap's wait (2 s) at most, not one after another.
  EXPECT_LT(remote::steady_ms() - t0, 9000);
}

// Local sessions on hostile line files, in a terminal: each ends with exit code 0, after
// the pause (a key ends it) or through the trap (a key ends its wait), and a trapped run
// leaves every file as it was.
TEST(BadDropFileDoor, HostileLineFilesGiveASessionOrTheTrapAndTheTerminalGoesOn) {
  struct Spoil {
    const char* name;
    std::function<std::string(const std::string&)> make;
  };
  std::mt19937 rng(99);
  std::string junk(3000, '\0');
  for (auto& ch : junk) ch = static_cast<char>(rng() & 0xFF);
  const std::vector<Spoil> spoils = {
      {"numbers beyond 32 bits", [](const std::string& w) { return every_line(w, "99999999999"); }},
      {"negative numbers beyond 32 bits",
       [](const std::string& w) { return every_line(w, "-99999999999"); }},
      {"a first line of 1 MiB",
       [](const std::string& w) { return std::string(1 << 20, 'N') + "\r\n" + w; }},
      {"NUL bytes in every line",
       [](const std::string& w) {
         return every_line(w, std::string("7\0"
                                          "7",
                                          3));
       }},
      {"binary junk", [&](const std::string&) { return junk; }},
      {"empty", [](const std::string&) { return std::string(); }},
  };
  const std::vector<Node> nodes = {
      {"callinfo", "CALLINFO.BBS", CALLINFO_BBS},
      {"sfdoors", "SFDOORS.DAT", SFDOORS_DAT},
      {"tribbs", "TRIBBS.SYS", TRIBBS_SYS},
      {"userinfo", "USERINFO.DAT", USERINFO_DAT},
  };
  // Runs that go remote wait out the trap's 2 seconds headless: all run side by side.
  struct Running {
    std::string name;
    std::unique_ptr<TempDir> dir;
    std::map<std::string, std::string> before;
    std::unique_ptr<TmuxSession> tmux;
  };
  std::vector<Running> runs;
  for (const auto& node : nodes) {
    const std::string whole = sample_file(node.folder, node.drop);
    for (const auto& spoil : spoils) {
      Running run;
      run.name = std::string(node.drop) + ": " + spoil.name;
      run.dir = std::make_unique<TempDir>();
      copy_node(node.folder, run.dir->path());
      run.dir->write(node.drop, spoil.make(whole));
      run.before = snapshot(run.dir->path());
      runs.push_back(std::move(run));
    }
  }
  for (auto& run : runs) {
    TmuxSession::Options opt;
    opt.cwd = run.dir->path();
    run.tmux = std::make_unique<TmuxSession>(remote::tallix_program() + " TALLIX.CFG", opt);
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run.name);
    TmuxSession& tmux = *run.tmux;
    const int64_t t0 = remote::steady_ms();
    bool paused = false, trapped = false;
    while (!paused && !trapped && remote::steady_ms() - t0 < 8000) {
      const std::string screen = tmux.capture();
      paused = screen.find("Press any key to continue") != std::string::npos;
      trapped = screen.find("Aborting") != std::string::npos;
      if (!paused && !trapped && tmux.wait_exit(50).has_value()) break;
    }
    if (paused || trapped) tmux.send_text("x");
    ASSERT_EQ(tmux.wait_exit(8000), 0) << tmux.capture();
    auto after = snapshot(run.dir->path());
    // A session made remote by the spoiled lines has no local screen: its trap is seen
    // only in VESTRY.ERR (the COM port named does not exist here).
    if (after.count("VESTRY.ERR") != 0) {
      EXPECT_TRUE(std::regex_match(
          after["VESTRY.ERR"],
          std::regex("Vestry: ERROR # +\\d+ +in Line +-?\\d+ +ON [-0-9]+ AT [:0-9]+\r\n")))
          << after["VESTRY.ERR"];
      after.erase("VESTRY.ERR");
      EXPECT_EQ(changed_files(run.before, after), "") << "a trapped run changed files";
    } else {
      EXPECT_FALSE(trapped) << "the trap's screen without its log line";
    }
  }
}

// Line i+1 of the file replaced by `line`, except the lines in `keep` (1-based).
std::string every_line_but(const std::string& whole, const std::string& line,
                           const std::vector<size_t>& keep) {
  const auto lines = lines_with_ends(whole);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += std::find(keep.begin(), keep.end(), i + 1) != keep.end() ? lines[i] : line + "\r\n";
  return out;
}

// Remote callers on the door's standard input/output with hostile values on every line
// but the port: the statistics screen, the ratios, the log and the write-back meet them.
TEST(BadDropFileDoor, HostileValuesOverFdGiveAWholeSessionThatWritesBackReadableLines) {
  struct Row {
    const char* folder;
    const char* drop;
    size_t port_line;
    size_t speed_line;
  };
  const std::vector<Row> rows = {{"doorsys", "DOOR.SYS", 1, 2}, {"dorinfo", "DORINFO1.DEF", 4, 5}};
  const std::vector<std::pair<const char*, std::string>> values = {
      {"beyond 32 bits", "99999999999999"},
      {"negative beyond 32 bits", "-99999999999999"},
      {"2^31", "2147483648"},
      {"NUL bytes", std::string("5\0"
                                "5",
                                3)},
      {"a long line", std::string(100000, '7')},
  };
  for (const auto& row : rows) {
    const std::string whole = sample_file(row.folder, row.drop);
    for (const auto& [name, value] : values) {
      SCOPED_TRACE(std::string(row.drop) + ": " + name);
      TempDir dir;
      copy_node(row.folder, dir.path());
      dir.write(row.drop, every_line_but(whole, value, {row.port_line, row.speed_line}));
      PtyPair caller;
      pid_t pid = remote::start_door(dir.path(), {"TALLIX.CFG", "FD"}, caller.slave());
      std::string seen = remote::meet_probe(caller, true);
      seen += caller.read_until(remote::CONTINUE_PROMPT, 5000);
      EXPECT_NE(seen.find(remote::CONTINUE_PROMPT), std::string::npos) << seen.substr(0, 2000);
      caller.write("x");
      ChildResult r = wait_child(pid, 8000);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_FALSE(fs::exists(dir.file("VESTRY.ERR"))) << dir.read("VESTRY.ERR");
      // The drop file comes back as lines that read again.
      const std::string back = dir.read(row.drop);
      EXPECT_GE(lines_with_ends(back).size(), lines_with_ends(whole).size());
      const auto again = read_and_write_back(
          dir.path(), row.drop, row.folder == std::string("doorsys") ? DOOR_SYS : DORINFO_DEF);
      EXPECT_EQ(again.describe(), "session");
    }
  }
}

}  // namespace
}  // namespace tallix::test
