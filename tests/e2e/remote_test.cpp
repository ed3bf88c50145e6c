// A remote caller on a pseudo-terminal, end to end: the built door on COM1 or on its own
// standard input/output (FD), the test acting as the caller's terminal.
#include <termios.h>

#include <gtest/gtest.h>

#include "tests/data/remote/remote_node.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

using namespace remote;

// Lines of the statistics screen of the sample caller as an ANSI terminal gets them.
constexpr const char* ANSI_STATS_LINE =
    "\x1b[4;13f\x1b[1;35;40mCurrent File Stats: PAT SAMPLE  -  Security Level: 20\x1b[0m\r\n";
constexpr const char* ANSI_RATIO_LINE =
    "\x1b[10;1f\x1b[1;36;40m                    Ratio      -  4:1   Req'd Ratio: (5:1)\x1b[0m\r\n";
// A text with a colour pair: the base colour's empty start, the pair, the empty rest.
constexpr const char* ANSI_THANKS_LINE =
    "\x1b[18;25f\x1b[1;33;40m\x1b[0m\x1b[1;33;40mThanks for your participation!\x1b[0m"
    "\x1b[1;33;40m\x1b[0m\r\n";
constexpr const char* ANSI_PROMPT =
    "\x1b[21;25f\x1b[1;33;40m\x1b[0m\x1b[0;37;40m- Press any key to continue -";
// The same screen for a terminal that did not answer: plain text after a form feed.
constexpr const char* PLAIN_START =
    "\x0cTallix v1.4\r\n\r\n\r\nCurrent File Stats: PAT SAMPLE  -  Security Level: 20\r\n"
    "Regular callers\r\n";

struct Case {
  const char* name;
  Line line;
  bool answers;
};

class RemoteCaller : public ::testing::TestWithParam<Case> {
 protected:
  RemoteNode node;
  PtyPair caller;

  pid_t start() { return start_on(GetParam().line, node.path(), caller); }
};

TEST_P(RemoteCaller, SeesTheVerdictAndAKeyEndsThePause) {
  const Case& c = GetParam();
  termios before{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &before), 0);
  int minute_before = minute_of_day_now();
  pid_t pid = start();
  std::string probe = meet_probe(caller, c.answers);
  ASSERT_NE(probe.find(" \x1b[6n"), std::string::npos) << "no cursor-position request";
  std::string screen = caller.read_until(CONTINUE_PROMPT, 5000);
  ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos) << screen;
  if (c.answers) {
    EXPECT_NE(screen.find(ANSI_STATS_LINE), std::string::npos) << screen;
    EXPECT_NE(screen.find(ANSI_RATIO_LINE), std::string::npos) << screen;
    EXPECT_NE(screen.find(ANSI_THANKS_LINE), std::string::npos) << screen;
    EXPECT_NE(screen.find(ANSI_PROMPT), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x0c'), std::string::npos) << "a form feed to an ANSI terminal";
  } else {
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << "ESC to a plain terminal: " << screen;
    EXPECT_EQ(screen.rfind(PLAIN_START, 0), 0u) << screen;
    EXPECT_NE(screen.find("\r\nYou are within the required 5:1 File Ratio\r\n"), std::string::npos);
  }

  // The door waits at the pause until the caller presses a key.
  EXPECT_TRUE(still_running(pid));
  caller.write("x");
  ChildResult r = wait_child(pid, 3000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()))
      << "PCBOARD.SYS was not written back";
  EXPECT_NE(node.dir().read("TALLIX.LOG").find("PAT SAMPLE (20/1)"), std::string::npos);
  // The BBS gets its line back in the modes it handed over.
  termios after{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

INSTANTIATE_TEST_SUITE_P(Lines, RemoteCaller,
                         ::testing::Values(Case{"Com1Ansi", Line::COM1, true},
                                           Case{"Com1Plain", Line::COM1, false},
                                           Case{"FdAnsi", Line::FD, true},
                                           Case{"FdPlain", Line::FD, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The FD line's terminal is put in raw mode for the session and given back as it was.
TEST(RemoteFd, TerminalModesAreRestoredAtTheEnd) {
  RemoteNode node;
  PtyPair caller;
  termios before{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &before), 0);
  pid_t pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, caller.slave());
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  termios during{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u) << "not raw during the session";
  caller.write("\r");
  EXPECT_EQ(wait_child(pid, 3000).exit_code, 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// A COM session has no console unless one is named: the door's own standard input and
// output (here a terminal of their own, as when a BBS runs the door from its console) get
// nothing drawn on them and give no keys.
TEST(RemoteConsole, WithoutANamedConsoleTheDoorStaysOffItsOwnTerminal) {
  RemoteNode node;
  PtyPair caller, own;
  termios quiet{};
  ASSERT_EQ(::tcgetattr(own.slave(), &quiet), 0);
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // so that what the test types is not echoed
  ASSERT_EQ(::tcsetattr(own.slave(), TCSANOW, &quiet), 0);
  pid_t pid =
      start_door(node.path(), {"TALLIX.CFG"}, own.slave(), {"TALLIX_COM1=" + caller.slave_path()});
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  caller.read_for(300);  // the rest of the prompt line
  own.write("x");
  own.write("\r");
  std::string more = caller.read_for(1500);
  EXPECT_TRUE(still_running(pid)) << "a key on the door's own terminal ended the pause";
  // (Colour codes that end the prompt's line may come late on a busy machine.)
  EXPECT_EQ(visible_text(more), "") << more;
  caller.write("y");
  EXPECT_EQ(wait_child(pid, 3000).exit_code, 0);
  EXPECT_EQ(own.read_for(200), "") << "the door drew on a terminal nobody named";
}

// A console named as the caller's own device, by any of its names, is refused: the caller
// gets exactly the bytes of a headless COM1 session, with no console drawing in between.
TEST(RemoteConsole, TheCallersOwnDeviceIsRefusedAsConsole) {
  struct Row {
    const char* name;
    bool fd;              // the caller on standard input/output, else on COM1
    std::string console;  // TALLIX_CONSOLE; "@" stands for the caller's device path
  };
  auto session = [](const Row& row) {
    RemoteNode node;
    PtyPair caller;
    std::vector<std::string> env;
    std::string console = row.console == "@" ? caller.slave_path() : row.console;
    if (!console.empty()) env.push_back("TALLIX_CONSOLE=" + console);
    env.push_back("TERM=xterm");
    pid_t pid;
    if (row.fd) {
      pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, caller.slave(), env);
    } else {
      env.push_back("TALLIX_COM1=" + caller.slave_path());
      pid = start_door(node.path(), {"TALLIX.CFG"}, -1, env);
    }
    std::string got = meet_probe(caller, true);
    got += caller.read_until(CONTINUE_PROMPT, 5000);
    got += caller.read_for(300);
    caller.write("x");
    ChildResult r = wait_child(pid, 3000);
    EXPECT_EQ(r.exit_code, 0);
    got += caller.read_for(300);  // all of it is there once the door has ended
    return got;
  };
  const std::string headless = session({"COM1 headless", false, ""});
  ASSERT_NE(headless.find(CONTINUE_PROMPT), std::string::npos);
  const std::vector<Row> rows = {
      {"COM1, console named by the device's path", false, "@"},
      {"FD, no console", true, ""},
      {"FD, console -", true, "-"},
      {"FD, console named by the device's path", true, "@"},
      {"FD, console /dev/tty", true, "/dev/tty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(session(row), headless);
  }
}

// With TALLIX_CONSOLE=- the sysop watches the session on the door's terminal, with the
// status lines below it.
TEST(RemoteConsole, TheNamedConsoleShowsTheSessionAndTheStatusLines) {
  RemoteNode node;
  PtyPair caller;
  TmuxSession::Options opt;
  opt.cwd = node.path();
  opt.env = {{"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", caller.slave_path()}};
  TmuxSession pane(tallix_program() + " TALLIX.CFG", opt);
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  ASSERT_TRUE(pane.wait_for_text("Press any key to continue", 5000)) << pane.capture();
  EXPECT_NE(pane.capture().find("Current File Stats: PAT SAMPLE  -  Security Level: 20"),
            std::string::npos)
      << pane.capture();
  std::string status = pane.row(24) + "\n" + pane.row(25);
  // Node, connect speed and the caller's name lead the status line.
  EXPECT_EQ(pane.row(24).rfind("1 (9600) PAT SAMPLE", 0), 0u) << status;
  EXPECT_NE(pane.row(24).find("TALLIX 1.4"), std::string::npos) << status;
  EXPECT_NE(pane.row(25).find("HOME=Help"), std::string::npos) << pane.capture();
  caller.write("x");
  EXPECT_EQ(pane.wait_exit(5000), std::optional<int>(0));
}

// The caller hanging up while the sysop watches: the door ends at once and the sysop's
// terminal is given back (the session's screen and status lines are gone from it).
TEST(RemoteConsole, AHangUpWhileTheSysopWatchesGivesTheTerminalBack) {
  RemoteNode node;
  PtyPair caller;
  TmuxSession::Options opt;
  opt.cwd = node.path();
  opt.env = {{"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", caller.slave_path()}};
  TmuxSession pane(tallix_program() + " TALLIX.CFG", opt);
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  ASSERT_TRUE(pane.wait_for_text("Press any key to continue", 5000)) << pane.capture();
  int64_t t0 = steady_ms();
  caller.hang_up();
  EXPECT_EQ(pane.wait_exit(3000), std::optional<int>(0));
  EXPECT_LT(steady_ms() - t0, 1800);  // under the 2-second waits it could wrongly sit out
  const std::string after = pane.capture();
  EXPECT_EQ(after.find("Press any key to continue"), std::string::npos) << after;
  EXPECT_EQ(after.find("PAT SAMPLE"), std::string::npos) << after;
  EXPECT_TRUE(node.minutes_used_written(minute_of_day_now() - 1, minute_of_day_now()));
}

// Keys from the caller that look like the sysop's function keys never reach the sysop
// keys, even with the sysop at a console: the written-back files are those of a caller who
// pressed an ordinary key, and no shell starts.
TEST(RemoteKeys, SysopKeyLookalikesFromTheCallerDoNothing) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const std::vector<Row> rows = {
      {"F5 (shell)", "\x1b[15~"},
      {"Alt-X (sysop flag)", "\x1bx"},
      {"Right (level up)", "\x1b[C"},
      {"Up (time)", "\x1b[A"},
      {"Alt-N", "\x1bn"},
      {"F8 (hang up)", "\x1b[19~"},
  };
  // sysop_keys are typed at the console first; the caller types once `sysop_done` has
  // appeared on the console (or `caller_done` on the caller's line), the keys taken.
  auto session = [](const std::string& keys, std::string& users_sys, std::string& pcboard_sys,
                    bool& shell_ran, const std::string& sysop_keys = "",
                    const std::string& sysop_done = "", const std::string& caller_done = "") {
    RemoteNode node;
    PtyPair caller, sysop;
    std::string marker = node.dir().file("SHELL-RAN");
    std::string shell = node.dir().write("shell.sh", "#!/bin/sh\ntouch " + marker + "\n");
    ::chmod(shell.c_str(), 0755);
    pid_t pid =
        start_door(node.path(), {"TALLIX.CFG"}, -1,
                   {"TALLIX_COM1=" + caller.slave_path(), "TALLIX_CONSOLE=" + sysop.slave_path(),
                    "SHELL=" + shell, "TERM=xterm"});
    meet_probe(caller, true);
    EXPECT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
    // The console has drawn the pause (its last text) before the sysop types.
    sysop.read_until("continue -", 5000);
    if (!sysop_keys.empty()) {
      sysop.write(sysop_keys);
      if (!sysop_done.empty()) {
        EXPECT_NE(sysop.read_until(sysop_done, 5000).find(sysop_done), std::string::npos)
            << "the console never showed the sysop's keys taken";
      }
      if (!caller_done.empty()) {
        EXPECT_NE(caller.read_until(caller_done, 5000).find(caller_done), std::string::npos)
            << "the caller never saw the sysop's keys taken";
      }
    }
    caller.write(keys);
    ChildResult r = wait_child(pid, 4000);
    EXPECT_EQ(r.exit_code, 0);
    // The fields that depend on the clock (a run may cross a minute boundary).
    users_sys = node.dir().read("USERS.SYS");
    users_sys.replace(USERS_SYS_TIME, 6, "......");
    std::string sys = node.pcboard_sys();
    sys.replace(PCB_MINUTES_USED, 2, "..");
    sys.replace(PCB_MINUTES_LEFT, 2, "..");
    pcboard_sys = sys;
    shell_ran = ::access(marker.c_str(), F_OK) == 0;
  };
  std::string plain_users, plain_sys;
  bool shell_ran = false;
  session("x", plain_users, plain_sys, shell_ran);
  ASSERT_FALSE(shell_ran);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string users, sys;
    session(row.bytes, users, sys, shell_ran);
    EXPECT_EQ(users, plain_users);
    EXPECT_EQ(sys, plain_sys);
    EXPECT_FALSE(shell_ran);
  }

  // The same keys typed at the sysop's console do reach the sysop keys: the comparison
  // above can see a change.
  std::string users, sys;
  // Alt-X: the PCBoard sysop flag, drawn as an X (after its colours) on the status line.
  session("x", users, sys, shell_ran, "\x1bx", "mX");
  EXPECT_NE(sys, plain_sys) << "Alt-X at the console changed nothing";
  EXPECT_EQ(sys.substr(PCB_SYSOP_FLAG, 1), "X");
  // F5: the shell; back from it, one key for the "Press <ENTER>" prompt, one for the pause.
  session("xy", users, sys, shell_ran, "\x1b[15~", "", "to Continue");
  EXPECT_TRUE(shell_ran) << "F5 at the console started no shell";
}

// Bytes above 127 (line noise, 8-bit terminals, a telnet client's negotiation) are never
// a key; the caller's DEL (127) is.
TEST(RemoteKeys, BytesAbove127DoNotEndThePauseButDelDoes) {
  RemoteNode node;
  PtyPair caller;
  pid_t pid = start_on(Line::COM1, node.path(), caller);
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  caller.write("\xe4\x80\xff\xfb\x01");
  caller.read_for(600);
  EXPECT_TRUE(still_running(pid)) << "a byte above 127 ended the pause";
  caller.write("\x7f");
  ChildResult r = wait_child(pid, 3000);
  EXPECT_FALSE(r.timed_out) << "DEL did not end the pause";
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace tallix::test
