// The screens start-up shows before it knows the session (a missing or short drop file, a
// drop-file kind it does not know, no settings path) reach the console named for that
// moment: TALLIX_CONSOLE, else the door's own terminal when it is not the caller's (FD).
// With FD the caller is shown nothing and the line is left as found.
#include <termios.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

using remote::tallix_program;

// A node whose settings file names `drop` as its drop file (the rest is the sample's).
struct Node {
  explicit Node(const std::string& drop) {
    dir.write("TALLIX.CFG", with_line(sample_file("pcboard", "TALLIX.CFG"), 1, drop));
  }
  TempDir dir;
};

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A row of the pane from 1-based column `col` on.
std::string from_column(const std::string& row, int col) {
  const size_t skip = static_cast<size_t>(col - 1);
  return row.size() >= skip ? row.substr(skip) : "(row shorter than its column: " + row + ")";
}

struct Screen {
  const char* name;
  std::string drop;        // settings line 1; "" runs the door without a settings path
  std::string extra_file;  // a file put beside it (name), with extra_bytes
  std::string extra_bytes;
  std::vector<std::string> texts;  // what the screen shows, from row `row`, column `col`
  int row, col;
  bool key_ends_wait;  // the wait is "seconds or a key"
  std::string next;    // what follows the key ("" when the door then ends)
};

struct Case {
  Screen screen;
  bool named;  // TALLIX_CONSOLE names the pane; else the pane is the door's own terminal
};

const std::string kSystemFile = "Error reading System File!!";
const std::string kAborting = "File not found  Aborting.......";

std::vector<Case> cases() {
  std::vector<Screen> screens;
  for (const char* kind : {"PCBOARD.SYS", "DOOR.SYS", "CALLINFO.BBS", "CHAIN.TXT", "DORINFO1.DEF",
                           "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS", "TRIBBS.SYS"})
    screens.push_back({kind, kind, "", "", {kSystemFile}, 19, 20, true, kAborting});
  screens.push_back({"SHORT_PCBOARD_SYS_BESIDE_USERS_SYS",
                     "USERS.SYS",
                     "PCBOARD.SYS",
                     "too short",
                     {"Error reading PCBOARD.SYS"},
                     1,
                     1,
                     true,
                     ""});
  screens.push_back({"UNKNOWN_KIND",
                     "C:\\BBS\\NOTHING.TXT",
                     "",
                     "",
                     {"Configuration error!  You must specify the path to one of the following:",
                      "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                      "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS"},
                     2,
                     1,
                     false,
                     ""});
  screens.push_back({"NO_SETTINGS_PATH",
                     "",
                     "",
                     "",
                     {"No Configuration file has been specified!"},
                     20,
                     20,
                     false,
                     ""});
  std::vector<Case> all;
  for (bool named : {false, true})
    for (const Screen& s : screens) all.push_back({s, named});
  return all;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string n = info.param.screen.name;
  for (char& c : n)
    if (c == '.') c = '_';
  return n + (info.param.named ? "_Named" : "_OwnTerminal");
}

class StartupScreen : public ::testing::TestWithParam<Case> {};

TEST_P(StartupScreen, IsShownOnTheConsoleAtItsPlaceDuringItsWait) {
  const Case& c = GetParam();
  const Screen& scr = c.screen;
  Node node(scr.drop.empty() ? "X" : scr.drop);
  if (!scr.extra_file.empty()) node.dir.write(scr.extra_file, scr.extra_bytes);
  std::string door = shell_quote(tallix_program()) + (scr.drop.empty() ? "" : " TALLIX.CFG");
  std::string command =
      c.named ? "console=$(tty); TALLIX_CONSOLE=$console " + door + " </dev/null >/dev/null 2>&1"
              : "env -u TALLIX_CONSOLE " + door + " 2>/dev/null";
  TmuxSession::Options opt;
  opt.cwd = node.dir.path();
  TmuxSession pane(command, opt);
  ASSERT_TRUE(pane.wait_for_text(scr.texts.front(), 8000)) << pane.capture();
  for (size_t i = 0; i < scr.texts.size(); ++i) {
    const std::string line = pane.row(scr.row + static_cast<int>(i));
    EXPECT_EQ(from_column(line, scr.col), scr.texts[i])
        << "row " << scr.row + static_cast<int>(i) << ":\n"
        << pane.capture();
  }
  if (scr.key_ends_wait) {
    pane.send_keys({"Enter"});  // the wait ends at a key on this console
    if (!scr.next.empty()) {
      ASSERT_TRUE(pane.wait_for_text(scr.next, 3000)) << pane.capture();
      EXPECT_EQ(from_column(pane.row(20), 20), scr.next);
      pane.send_keys({"Enter"});
    }
  }
  EXPECT_EQ(pane.wait_exit(10000), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Screens, StartupScreen, ::testing::ValuesIn(cases()), case_name);

// With FD the door's standard input and output are the caller. A drop file that is missing
// ends the door through the error trap: the caller gets no byte, the line keeps its modes,
// VESTRY.ERR has its line, and the screen goes to a named console only.
struct FdCase {
  const char* name;
  std::string console;  // TALLIX_CONSOLE: "" unset, "-" the door's own (the caller's) line,
                        // "pane" a tmux pane of the sysop's
};

class FdStartupError : public ::testing::TestWithParam<FdCase> {};

TEST_P(FdStartupError, TheCallerIsSentNothingAndTheLineIsLeftAsFound) {
  const FdCase& c = GetParam();
  Node node("DOOR.SYS");
  PtyPair caller;
  termios before{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &before), 0);
  std::optional<TmuxSession> pane;
  pid_t pid = -1;
  if (c.console == "pane") {
    TmuxSession::Options opt;
    opt.cwd = node.dir.path();
    pane.emplace("console=$(tty); TALLIX_CONSOLE=$console " + shell_quote(tallix_program()) +
                     " TALLIX.CFG FD <>" + shell_quote(caller.slave_path()) + " >&0 2>/dev/null",
                 opt);
    ASSERT_TRUE(pane->wait_for_text(kSystemFile, 8000)) << pane->capture();
    EXPECT_EQ(from_column(pane->row(19), 20), kSystemFile);
    pane->send_keys({"Enter"});
    ASSERT_TRUE(pane->wait_for_text(kAborting, 3000)) << pane->capture();
    pane->send_keys({"Enter"});
    EXPECT_EQ(pane->wait_exit(10000), std::optional<int>(0));
  } else {
    std::vector<std::string> env;
    if (!c.console.empty()) env.push_back("TALLIX_CONSOLE=" + c.console);
    pid = remote::start_door(node.dir.path(), {"TALLIX.CFG", "FD"}, caller.slave(), env);
    ChildResult r = wait_child(pid, 15000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
  }
  const std::string sent = caller.read_for(100);
  EXPECT_EQ(sent.size(), 0u) << "the caller was sent " << sent.size() << " bytes";
  termios after{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_NE(node.dir.read("VESTRY.ERR").find("Vestry: ERROR #  53  in Line"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Consoles, FdStartupError,
                         ::testing::Values(FdCase{"NoConsole", ""}, FdCase{"OwnLineNamed", "-"},
                                           FdCase{"SysopPane", "pane"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tallix::test
