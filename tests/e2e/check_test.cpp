// tallix --check: a dry run of the session a BBS would start, on standard output. It tells
// the sysop what a caller would get (or the first error, in the trap's words), exits 0 or 1
// accordingly, and leaves every file as it was: no byte, no modification time, no new file,
// not even the console sockets' directory; nothing reaches the system log or standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/log_sink.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using remote::read_file;
using remote::tallix_program;

constexpr int NOBODY = 65534;

// The DOOR.SYS sample node in `node/` of a fresh directory; the console sockets' directory
// `run/` beside it is not there yet.
struct Board {
  TempDir dir;
  std::string node = dir.mkdir("node");
  std::string run = dir.path() + "/run";
  Board() { copy_sample("doorsys", node); }
  void settings_line(int n, const std::string& line) const {
    dir.write("node/TALLIX.CFG", with_line(dir.read("node/TALLIX.CFG"), n, line));
  }
};

struct Row {
  const char* name;
  std::function<void(Board&)> set_up;
  std::vector<std::string> words;  // after --check; %NODE% is the node's folder
  int exit_code;
  std::vector<std::string> lines;  // whole lines of the report, in this order
};

const std::string GOOD_RESULT = "Result:            a session would run";
const std::string FAILED_RESULT = "Result:            a session would end at this error";

std::vector<Row> rows() {
  return {
      {"GoodDoorSysNode",
       [](Board&) {},
       {"TALLIX.CFG", "FD", "NODE=1"},
       0,
       {"Settings file:     %NODE%/TALLIX.CFG",
        "Drop file:         %NODE%/DOOR.SYS (from settings line 1)", "Kind:              DOOR.SYS",
        "Node:              1", "Caller:            PAT SAMPLE",
        "Caller's line:     standard input/output (FD)", "Level:             20",
        "Requirement:       level 20, file ratio 5:1, byte ratio 10:1, \"Regular callers\"",
        "File ratio:        2.4:1 (12 down, 5 up with free credits)",
        "Verdict:           Status= FILE:OK / BYTE:OK  BYTES:2,097,152",
        "                      You are within the required 5:1 File Ratio",
        "Log:               %NODE%/TALLIX.LOG (writable)",
        "Write-back:        %NODE%/DOOR.SYS (writable)", GOOD_RESULT}},
      // A USERINFO.DAT session writes its values back into the DOOR.SYS beside it.
      {"GoodUserinfoDatNode",
       [](Board& b) {
         fs::remove_all(b.node);
         copy_sample("userinfo", b.node);
       },
       {"TALLIX.CFG", "FD"},
       0,
       {"Drop file:         %NODE%/USERINFO.DAT (from settings line 1)",
        "Kind:              USERINFO.DAT", "Write-back:        %NODE%/DOOR.SYS (writable)",
        GOOD_RESULT}},
      {"MissingDropFile",
       [](Board& b) { fs::remove(b.node + "/DOOR.SYS"); },
       {"TALLIX.CFG", "FD"},
       1,
       {"Kind:              DOOR.SYS",
        "Error:             error 53 \"File not found\" in line 30 (DOOR.SYS, reading or writing "
        "back): no drop file DOOR.SYS",
        FAILED_RESULT}},
      {"UnknownDropFileKind",
       [](Board& b) { b.dir.write("node/XTRN.DAT", "1\r\n"); },
       {"TALLIX.CFG", "FD", "DROP=%NODE%/XTRN.DAT"},
       1,
       {"Drop file:         %NODE%/XTRN.DAT (from DROP=)",
        "Error:             error 64 \"Bad file name\" in line 21 (start-up after the drop file: "
        "its kind, the console, the caller's line): the drop file %NODE%/XTRN.DAT is of no known "
        "kind; the name must end in USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT, "
        "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS",
        FAILED_RESULT}},
      {"NoTallixReqRecordForTheLevel",
       [](Board& b) {
         b.dir.write("node/TALLIX.REQ", "10,0,0,New callers\r\n30,10,20,Sysops\r\n");
       },
       {"TALLIX.CFG", "FD"},
       0,
       {"Level:             20",
        "Requirement:       level 30, file ratio 10:1, byte ratio 20:1, \"Sysops\" (TALLIX.REQ "
        "has no record for level 20: its last record applies)",
        GOOD_RESULT}},
      {"NoTallixReq",
       [](Board& b) { fs::remove(b.node + "/TALLIX.REQ"); },
       {"TALLIX.CFG", "FD"},
       1,
       {"Level:             20",
        "Error:             error 53 \"File not found\" in line 0 (the door's own work: settings "
        "lines 5-11, TALLIX.REQ, the log): cannot open TALLIX.REQ: No such file or directory",
        FAILED_RESULT}},
      {"UnwritableLogDirectory",
       [](Board& b) {
         b.settings_line(6, "LOGS/TALLIX.LOG");
         const std::string logs = b.dir.mkdir("node/LOGS");
         ASSERT_EQ(::chmod(logs.c_str(), 0555), 0);
       },
       {"TALLIX.CFG", "FD"},
       1,
       {"Log:               %NODE%/LOGS/TALLIX.LOG (NOT writable)",
        "Error:             error 70 \"Permission denied\" in line 0 (the door's own work: "
        "settings lines 5-11, TALLIX.REQ, the log): cannot open LOGS/TALLIX.LOG: "
        "Permission denied",
        FAILED_RESULT}},
      // A session record that cannot be written costs the record alone: the session runs.
      {"UnwritableSessionRecord",
       [](Board&) {},
       {"TALLIX.CFG", "FD", "RECORD=%NODE%/GONE/calls.json"},
       0,
       {"Log:               %NODE%/TALLIX.LOG (writable)",
        "Session record:    %NODE%/GONE/calls.json (NOT writable: only the record would be lost)",
        "Write-back:        %NODE%/DOOR.SYS (writable)", GOOD_RESULT}},
      // A DOOR.SYS that names no COM port makes a local session, whatever its speed says.
      {"DropFileNamesNoComPort",
       [](Board& b) {
         b.dir.write("node/DOOR.SYS", with_line(b.dir.read("node/DOOR.SYS"), 1, "COM0:"));
       },
       {"TALLIX.CFG", "FD"},
       0,
       {"Session:           local (the drop file names no COM port, or its speed is LOCAL); "
        "written back",
        GOOD_RESULT}},
      {"MissingLogDirectory",
       [](Board& b) { b.settings_line(6, "GONE/TALLIX.LOG"); },
       {"TALLIX.CFG", "FD"},
       1,
       {"Log:               %NODE%/GONE/TALLIX.LOG (NOT writable)",
        "Error:             error 76 \"Path not found\" in line 0 (the door's own work: settings "
        "lines 5-11, TALLIX.REQ, the log): no directory GONE",
        FAILED_RESULT}},
  };
}

std::string expand(std::string text, const Board& b) {
  for (size_t at = text.find("%NODE%"); at != std::string::npos; at = text.find("%NODE%"))
    text.replace(at, 6, b.node);
  return text;
}

// Every file and directory under `dir`: its bytes (files) and its modification time.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string entry =
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file()) entry += " " + read_file(e.path());
    out[e.path()] = entry;
  }
  return out;
}

// The board belongs to the door's account, as a board run by a service user does.
void give_to(const Board& b, uid_t uid) {
  ASSERT_EQ(::chown(b.dir.path().c_str(), uid, uid), 0);
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path()))
    ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0) << e.path();
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Check : public ::testing::TestWithParam<Row> {};

TEST_P(Check, ReportsWhatASessionWouldMeetAndWritesNothing) {
  const Row& row = GetParam();
  Board board;
  row.set_up(board);
  // Root may write anywhere: the dry run then runs as nobody, as a door account would.
  const bool as_root = ::geteuid() == 0;
  if (as_root) give_to(board, NOBODY);
  LogSink sink;
  TempDir out_dir;
  const std::string report = out_dir.file("report"), errors = out_dir.file("errors");
  const int out_fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  const int err_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(out_fd, 0);
  ASSERT_GE(err_fd, 0);
  const auto before = snapshot(board.dir.path());

  std::vector<std::string> argv{tallix_program(), "--check"};
  for (const std::string& w : row.words) argv.push_back(expand(w, board));
  const pid_t pid = spawn(argv, {.cwd = board.node,
                                 .stdout_fd = out_fd,
                                 .stderr_fd = err_fd,
                                 .new_session = true,
                                 .clean_env = true,
                                 .env = {"PATH=/usr/bin:/bin", "HOME=" + board.node,
                                         "TALLIX_RUN_DIR=" + board.run, sink.env_entry()},
                                 .as_uid = as_root ? NOBODY : -1});
  ::close(out_fd);
  ::close(err_fd);
  const ChildResult r = wait_child(pid, 20000);
  EXPECT_FALSE(r.timed_out);
  const std::string got = read_file(report);
  EXPECT_EQ(r.exit_code, row.exit_code) << got;

  // The lines, whole and in order.
  size_t from = 0;
  for (const std::string& want : row.lines) {
    const std::string line = expand(want, board) + "\n";
    const size_t at = got.find(line, from);
    EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "in:\n" << got;
    if (at != std::string::npos) from = at + line.size();
  }
  EXPECT_NE(got.find("Console sockets:   " + board.run + " (not there yet: a session makes it)\n"),
            std::string::npos)
      << got;

  EXPECT_EQ(snapshot(board.dir.path()), before) << "the dry run changed or made a file";
  EXPECT_FALSE(fs::exists(board.run));
  EXPECT_EQ(read_file(errors), "");
  EXPECT_TRUE(sink.messages().empty()) << sink.all();
}

// A door of the same node already runs (it holds the node's lock): the report says this
// session's console would not be offered, and why; the node is free again once it ends.
TEST(CheckNodeSocket, NamesADoorThatHoldsTheNode) {
  Board board;
  const bool as_root = ::geteuid() == 0;
  ASSERT_EQ(::mkdir(board.run.c_str(), 0700), 0);
  if (as_root) give_to(board, NOBODY);
  // What a running door of node 1 holds while it offers its console.
  const std::string lock = board.run + "/node1.lock";
  int running = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
  auto report = [&] {
    TempDir out_dir;
    const std::string out = out_dir.file("report");
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_GE(out_fd, 0);
    const pid_t pid =
        spawn({tallix_program(), "--check", "TALLIX.CFG", "FD", "NODE=1"},
              {.cwd = board.node,
               .stdout_fd = out_fd,
               .new_session = true,
               .clean_env = true,
               .env = {"PATH=/usr/bin:/bin", "HOME=" + board.node, "TALLIX_RUN_DIR=" + board.run},
               .as_uid = as_root ? NOBODY : -1});
    ::close(out_fd);
    EXPECT_FALSE(wait_child(pid, 20000).timed_out);
    return read_file(out);
  };
  const std::string held = report();
  EXPECT_NE(held.find("Console socket:    " + board.run +
                      "/node1.sock (held by another door of node 1: this session would offer "
                      "none; each node's drop file must name its own node)\n"),
            std::string::npos)
      << held;
  ::close(running);
  const std::string free = report();
  EXPECT_NE(free.find("Console socket:    " + board.run + "/node1.sock (free)\n"),
            std::string::npos)
      << free;
}

INSTANTIATE_TEST_SUITE_P(SetUps, Check, ::testing::ValuesIn(rows()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tallix::test
