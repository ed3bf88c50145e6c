// Where a sysop finds the door's errors: started as a BBS starts it (FD on the caller's
// pseudo-terminal, a clean environment, standard error kept), every error also reaches the
// system log with the node, the number and its meaning, the step and its meaning and the file
// involved; VESTRY.ERR keeps its exact line; standard error stays silent and the exit status
// is 0. A working directory the door may not write still leaves the error in the system log.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/log_sink.h"
#include "tests/support/pty.h"
#include "tests/support/run_dir.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using namespace remote;

constexpr int NOBODY = 65534;

// The DOOR.SYS sample node in `node/` of a fresh directory, and a directory `run/` the door
// is started in (its working directory) unless a row starts it in the node.
struct Board {
  TempDir dir;
  std::string node = dir.mkdir("node");
  std::string run = dir.mkdir("run");
  Board() { copy_sample("doorsys", node); }
};

struct Row {
  const char* name;
  std::function<void(Board&)> set_up;
  std::function<std::vector<std::string>(const Board&)> args;
  bool in_node;                      // started in the node's folder, else in run/
  bool read_only_cwd;                // the working directory may not be written by the door
  bool answers_probe;                // the caller's terminal answers the ANSI probe
  std::vector<std::string> log_has;  // texts of one system-log message
  std::string vestry_line;           // start of VESTRY.ERR's line ("" none expected)
  std::string more_log;              // another message the log must have ("" none)
};

std::vector<Row> rows() {
  return {
      {"MissingDropFile",
       [](Board& b) { fs::remove(b.node + "/DOOR.SYS"); },
       [](const Board&) {
         return std::vector<std::string>{"TALLIX.CFG", "FD", "NODE=3"};
       },
       true,
       false,
       false,
       {"tallix[",
        "]: node 3: error 53 \"File not found\" in line 30 (DOOR.SYS, reading or writing back)",
        "no drop file DOOR.SYS"},
       "Vestry: ERROR #  53  in Line 30  ON ",
       ""},
      {"ShortSettingsFile",
       [](Board& b) { b.dir.write("node/TALLIX.CFG", "DOOR.SYS\r\nThe Sample Board\r\n"); },
       [](const Board&) {
         return std::vector<std::string>{"TALLIX.CFG", "FD"};
       },
       true,
       false,
       false,
       {"error 62 \"Input Past End\" in line 10 (the settings file, lines 1-4)",
        "read past the end of the file (settings file TALLIX.CFG)"},
       "Vestry: ERROR #  62  in Line 10  ON ",
       ""},
      {"UnknownDropFileKind",
       [](Board& b) { b.dir.write("node/XTRN.DAT", "1\r\n"); },
       [](const Board& b) {
         return std::vector<std::string>{"TALLIX.CFG", "FD", "DROP=" + b.node + "/XTRN.DAT"};
       },
       true,
       false,
       false,
       {"error 64 \"Bad file name\" in line 21 (start-up after the drop file",
        "the drop file " + std::string("%NODE%/XTRN.DAT"), "is of no known kind"},
       "Vestry: ERROR #  64  in Line 21  ON ",
       ""},
      {"NoSettingsFile",
       [](Board&) {},
       [](const Board&) { return std::vector<std::string>{}; },
       true,
       false,
       false,
       {"No Configuration file has been specified!"},
       "",
       ""},
      // A board whose door runs in a directory of someone else's (a service user started
      // without a working directory of its own): TALLIX.REQ is looked for there, and
      // VESTRY.ERR cannot be written there.
      {"ReadOnlyWorkingDirectory",
       [](Board&) {},
       [](const Board& b) {
         return std::vector<std::string>{b.node + "/TALLIX.CFG", "FD",
                                         "DROP=" + b.node + "/DOOR.SYS"};
       },
       false,
       true,
       true,
       {"]: node 1: error 53 \"File not found\" in line 0 (the door's own work", "TALLIX.REQ",
        "(working directory %RUN%)"},
       "",
       "VESTRY.ERR cannot be written, so the error above is recorded only here"},
  };
}

std::string expand(std::string text, const Board& b) {
  for (const auto& [marker, value] : {std::pair<std::string, std::string>{"%NODE%", b.node},
                                      std::pair<std::string, std::string>{"%RUN%", b.run}}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker))
      text.replace(at, marker.size(), value);
  }
  return text;
}

// Lets the account `uid` reach the board's files and the log socket (a test's temporary
// directories are its own).
void open_to(const Board& b, const LogSink& sink) {
  const std::string sink_dir = fs::path(sink.path()).parent_path();
  for (const std::string& d : {b.dir.path(), b.node, b.run, sink_dir})
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0) << d;
  ASSERT_EQ(::chmod(sink.path().c_str(), 0666), 0);
  for (const auto& e : fs::directory_iterator(b.node)) ::chmod(e.path().c_str(), 0644);
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ErrorReport : public ::testing::TestWithParam<Row> {};

TEST_P(ErrorReport, ReachesTheSystemLogAndVestryErrWithExitZeroAndNothingOnStandardError) {
  const Row& row = GetParam();
  Board board;
  row.set_up(board);
  LogSink sink;
  const std::string cwd = row.in_node ? board.node : board.run;
  int as_uid = -1;
  if (row.read_only_cwd) {
    // Root may write anywhere: the door then runs as nobody in a directory of root's.
    if (::geteuid() == 0) {
      as_uid = NOBODY;
      open_to(board, sink);
    } else {
      ASSERT_EQ(::chmod(cwd.c_str(), 0555), 0);
    }
  }
  const std::string errors = board.dir.path() + "/stderr";
  const int err_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(err_fd, 0);
  PtyPair caller;
  std::vector<std::string> argv{tallix_program()};
  for (const std::string& a : row.args(board)) argv.push_back(a);
  const pid_t pid = spawn(argv, {.cwd = cwd,
                                 .stdin_fd = caller.slave(),
                                 .stdout_fd = caller.slave(),
                                 .stderr_fd = err_fd,
                                 .new_session = true,
                                 .controlling_tty = caller.slave(),
                                 .clean_env = true,
                                 .env = {"PATH=/usr/bin:/bin", "HOME=" + cwd,
                                         "TALLIX_RUN_DIR=" + private_run_dir(), sink.env_entry()},
                                 .as_uid = as_uid});
  ::close(err_fd);
  if (row.answers_probe) meet_probe(caller, true, 8000);
  const ChildResult r = wait_child(pid, 30000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);

  const std::string first = expand(row.log_has.front(), board);
  const std::string message = sink.wait_for(first, 5000);
  ASSERT_FALSE(message.empty()) << "no message with: " << first << "\nlog:\n" << sink.all();
  for (const std::string& part : row.log_has)
    EXPECT_NE(message.find(expand(part, board)), std::string::npos) << part << "\n" << message;
  EXPECT_TRUE(std::regex_search(message, std::regex("^<11>"))) << "not at error level: " << message;
  if (!row.more_log.empty()) {
    EXPECT_FALSE(sink.wait_for(row.more_log, 5000).empty()) << sink.all();
  }

  const std::string vestry = cwd + "/VESTRY.ERR";
  if (row.vestry_line.empty()) {
    EXPECT_FALSE(fs::exists(vestry)) << read_file(vestry);
  } else {
    // The line keeps its exact form: one line, its date and time, CR LF.
    const std::string got = read_file(vestry);
    EXPECT_TRUE(std::regex_match(
        got, std::regex(row.vestry_line + "\\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n")))
        << got;
  }
  EXPECT_EQ(read_file(errors), "");
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorReport, ::testing::ValuesIn(rows()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tallix::test
