// The sysop at the console, end to end: the built door in a tmux pane that is the sysop's
// console (TALLIX_CONSOLE=-), the test acting as the caller on a pseudo-terminal on COM1.
// The sysop's keys, the shell and chat; and a local session, whose keyboard is nobody's
// console unless it is named.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "tests/data/remote/remote_node.h"
#include "tests/support/tmux.h"
#include "tests/support/wait.h"

namespace tallix::test {
namespace {

using namespace remote;

constexpr size_t PCB_MINUTES_LEFT = 109;  // int16 in PCBOARD.SYS
constexpr size_t USERS_SYS_LEVEL = 145;   // int16 in USERS.SYS
constexpr size_t USERS_FILE_LEVEL = 107;  // byte in a users file record
constexpr size_t USERS_RECORD_SIZE = 400;
constexpr size_t SAMPLE_USER_RECORD = 2;  // the sample caller's record in USERS
constexpr int SAMPLE_MINUTES_LEFT = 60;   // what the sample PCBOARD.SYS hands the door
constexpr int SAMPLE_LEVEL = 20;
constexpr const char* STATS_TEXT = "Current File Stats: PAT SAMPLE  -  Security Level: 20";
constexpr const char* PANE_PROMPT = "Press any key to continue";
constexpr const char* ENTER_PROMPT = "to Continue";

// Writes an executable shell script into dir; returns its path.
std::string write_script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The pane's command line: the door on TALLIX.CFG, with SHELL set on the command line
// itself (tmux gives a pane's command its own SHELL whatever the environment says).
std::string door_command(const std::string& shell) {
  std::string cmd = tallix_program() + " TALLIX.CFG";
  return shell.empty() ? cmd : "SHELL='" + shell + "' " + cmd;
}

// Reads what the caller receives until its visible text contains `text` or timeout_ms
// has passed; returns all bytes read.
std::string read_until_seen(PtyPair& caller, const std::string& text, int timeout_ms = 3000) {
  std::string got;
  const int64_t deadline = steady_ms() + timeout_ms;
  while (visible_text(got).find(text) == std::string::npos) {
    const int64_t left = deadline - steady_ms();
    if (left <= 0) break;
    got += caller.read_for(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  return got;
}

// The minutes that a door run between the minutes of the day `before` and `after` can
// have written back as minutes left, with `extra` minutes given by the sysop.
std::vector<int> possible_minutes_left(int before, int after, int extra) {
  int span = after - before;
  if (span < 0) span += 1440;
  std::vector<int> out;
  for (int in_door = 0; in_door <= span; ++in_door)
    out.push_back(SAMPLE_MINUTES_LEFT + extra - in_door);
  return out;
}

bool contains(const std::vector<int>& values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Polls `ready` every 50 ms until it holds or timeout_ms has passed.
bool eventually(const std::function<bool()>& ready, int timeout_ms = 3000) {
  return wait_until(ready, timeout_ms, 50);
}

// A remote caller on COM1 with the sysop watching the session in a tmux pane.
struct WatchedCall {
  RemoteNode node;
  PtyPair caller;
  std::unique_ptr<TmuxSession> pane;
  int minute_before = 0;

  // Starts the door in the pane and waits until both sides show the pause.
  std::string cwd;  // the node's folder: the remote PCBoard node unless set

  void start(const std::map<std::string, std::string>& extra_env = {},
             const std::string& shell = "") {
    TmuxSession::Options opt;
    opt.cwd = cwd.empty() ? node.path() : cwd;
    opt.env = {{"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", caller.slave_path()}};
    for (const auto& [k, v] : extra_env) opt.env[k] = v;
    minute_before = minute_of_day_now();
    pane = std::make_unique<TmuxSession>(door_command(shell), opt);
    meet_probe(caller, true);
    std::string screen = caller.read_until(CONTINUE_PROMPT, 5000);
    ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos) << screen;
    ASSERT_TRUE(pane->wait_for_text(PANE_PROMPT, 5000)) << pane->capture();
    caller.read_for(200);  // the rest of the prompt line
  }

  int16_t minutes_left_written() const { return int16_at(node.pcboard_sys(), PCB_MINUTES_LEFT); }
  // The minutes left on the sysop's status line (row 25, columns 71 to 73).
  std::string minutes_left_shown() const {
    const std::string row = pane->row(25);
    return row.size() >= 73 ? row.substr(70, 3) : "";
  }

  // The sysop presses `keys`, waits until the status line shows the minutes they give
  // (`extra`), then drops the caller with F8; returns what the caller received up to the
  // farewell's end.
  std::string keys_then_f8(const std::vector<std::string>& keys, int extra) {
    if (!keys.empty()) pane->send_keys(keys);
    const auto possible = possible_minutes_left(minute_before, minute_of_day_now() + 1, extra);
    EXPECT_TRUE(eventually([&] {
      const std::string shown = minutes_left_shown();
      return !shown.empty() && contains(possible, std::atoi(shown.c_str()));
    })) << pane->capture();
    pane->send_keys({"F8"});
    return read_until_seen(caller, "reloads.");
  }
};

// Time keys, then F8: the caller is dropped back to the BBS with the farewell, and the
// minutes given or taken reach the written-back PCBOARD.SYS.
TEST(SysopKeys, TimeKeysThenF8DropTheCallerWithTheMinutesWrittenBack) {
  struct Row {
    const char* name;
    std::vector<std::string> keys;  // pressed before F8
    int extra;                      // minutes given to the caller
  };
  const std::vector<Row> rows = {
      {"F8 alone", {}, 0},
      {"Up three times", {"Up", "Up", "Up"}, 15},
      {"Down once", {"Down"}, -5},
  };
  std::map<std::string, int> written;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchedCall call;
    ASSERT_NO_FATAL_FAILURE(call.start());
    // The status line shows the new minutes left before the caller is dropped.
    std::string farewell = call.keys_then_f8(row.keys, row.extra);
    farewell += call.caller.read_for(300);
    EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
    const std::string seen = visible_text(farewell);
    EXPECT_NE(seen.find("Thank you for using TALLIX"), std::string::npos) << farewell;
    EXPECT_NE(seen.find("Please wait while The Sample Board reloads."), std::string::npos)
        << farewell;
    EXPECT_LT(seen.find("Thank you for using "), seen.find("Please wait while ")) << farewell;
    const int16_t left = call.minutes_left_written();
    EXPECT_TRUE(
        contains(possible_minutes_left(call.minute_before, minute_of_day_now(), row.extra), left))
        << "minutes left written back: " << left;
    written[row.name] = left;
  }
  // Compared with the run without keys (a minute boundary may fall between the runs).
  if (written.size() == rows.size()) {
    const int up = written["Up three times"] - written["F8 alone"];
    EXPECT_TRUE(up >= 14 && up <= 16) << up;
    const int down = written["Down once"] - written["F8 alone"];
    EXPECT_TRUE(down >= -6 && down <= -4) << down;
  }
}

// Down takes five minutes a press: once fewer than two minutes are left the caller's time
// has expired and the door says so, says goodbye and hands back a time of 0.
TEST(SysopKeys, DownUntilTheTimeIsUsedUpEndsTheSession) {
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start());
  call.pane->send_keys(std::vector<std::string>(11, "Down"));  // 5 (or 4) minutes left
  EXPECT_TRUE(eventually([&] {
    const std::string shown = call.minutes_left_shown();
    return shown == "  5" || shown == "  4";
  })) << call.pane->capture();
  EXPECT_EQ(call.pane->wait_exit(300), std::nullopt) << "ended with minutes left";
  call.pane->send_keys({"Down"});
  std::string end = read_until_seen(call.caller, "reloads.");
  EXPECT_NE(visible_text(end).find("Sorry, but your time has expired!"), std::string::npos) << end;
  EXPECT_NE(visible_text(end).find("Thank you for using TALLIX"), std::string::npos) << end;
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
  EXPECT_EQ(call.minutes_left_written(), 0);
}

// The toggles, the local display switch and the sysop flags: what the sysop's screen shows
// after the key, and what reaches the BBS in PCBOARD.SYS (the sample hands over the local
// display "-1", printer " 0", page bell "-1", alarm " 0" and a blank sysop flag).
TEST(SysopKeys, TogglesAndFlagsShowOnTheConsoleAndReachTheBbs) {
  // Each key is pressed only once the console shows what the one before it did, and the
  // caller answers only once the last one shows: a key still waiting when the caller's
  // answer ends the session would not be in what is written back.
  struct Step {
    std::string key;
    int pane_row;  // 0: the local display is off, the sysop's pane is empty
    int col;       // 0: anywhere on the row; else the column `shows` starts at
    std::string shows;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    size_t offset;        // the PCBOARD.SYS field the keys change
    std::string written;  // its bytes after the write-back
  };
  // Row 24, column 74: the PCBoard sysop flag.
  const std::vector<Row> rows = {
      {"F3 printer on", {{"F3", 25, 0, "F3=Print[Y]  F4=Page[Y]  F5=Shell  F7=Alarm[N]"}}, 2, "-1"},
      {"F4 page bell off",
       {{"F4", 25, 0, "F3=Print[N]  F4=Page[N]  F5=Shell  F7=Alarm[N]"}},
       4,
       " 0"},
      {"F7 alarm on", {{"F7", 25, 0, "F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]"}}, 6, "-1"},
      {"F3 twice",
       {{"F3", 25, 0, "F3=Print[Y]"}, {"F3", 25, 0, "F3=Print[N]  F4=Page[Y]"}},
       2,
       " 0"},
      {"Home shows the key help", {{"Home", 25, 0, "F8=Dump  F9=Display  F10=Chat"}}, 2, " 0"},
      {"Alt-N", {{"M-n", 24, 74, "N"}}, PCB_SYSOP_FLAG, "N"},
      {"Alt-X twice", {{"M-x", 24, 74, "X"}, {"M-x", 24, 74, " "}}, PCB_SYSOP_FLAG, " "},
      {"F9 local display off", {{"F9", 0, 0, ""}}, 0, " 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchedCall call;
    ASSERT_NO_FATAL_FAILURE(call.start());
    for (const Step& step : row.steps) {
      SCOPED_TRACE(step.key);
      call.pane->send_keys({step.key});
      if (step.pane_row == 0) {
        // The local display is off: the sysop's screen is empty, the caller's is untouched.
        EXPECT_TRUE(eventually([&] {
          return call.pane->capture().find_first_not_of('\n') == std::string::npos;
        })) << call.pane->capture();
        // (Colour codes that end the prompt's line may come late on a busy machine.)
        const std::string sent = call.caller.read_for(300);
        EXPECT_EQ(visible_text(sent), "") << sent;
      } else if (step.col == 0) {
        EXPECT_TRUE(eventually([&] {
          return call.pane->row(step.pane_row).find(step.shows) != std::string::npos;
        })) << call.pane->capture();
      } else {
        EXPECT_TRUE(eventually([&] {
          std::string shown = call.pane->row(step.pane_row);
          shown.resize(80, ' ');  // the pane drops blanks at a row's end
          return shown.compare(static_cast<size_t>(step.col - 1), step.shows.size(), step.shows) ==
                 0;
        })) << call.pane->capture();
      }
    }
    call.caller.write("x");
    EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
    EXPECT_EQ(call.node.pcboard_sys().substr(row.offset, row.written.size()), row.written);
  }
}

// F9 twice: the local display comes back with the session's screen and the status lines;
// a chat after that still gives the caller the screen back.
TEST(SysopKeys, F9TwiceBringsTheScreenAndTheStatusLinesBack) {
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start());
  call.pane->send_keys({"F9"});
  ASSERT_TRUE(eventually([&] { return call.pane->row(25).empty(); })) << call.pane->capture();
  call.pane->send_keys({"F9"});
  EXPECT_TRUE(eventually([&] { return call.pane->row(25).find("HOME=Help") != std::string::npos; }))
      << call.pane->capture();
  EXPECT_EQ(call.pane->row(24).rfind("1 (9600) PAT SAMPLE", 0), 0u) << call.pane->capture();
  EXPECT_NE(call.pane->capture().find(STATS_TEXT), std::string::npos) << call.pane->capture();
  EXPECT_NE(call.pane->capture().find(PANE_PROMPT), std::string::npos) << call.pane->capture();

  call.pane->send_keys({"F10"});
  ASSERT_NE(visible_text(read_until_seen(call.caller, "Sysop CHAT active at ")).find("CHAT active"),
            std::string::npos);
  // The sysop's screen shows the chat too: the door has drawn it and takes the chat's keys.
  ASSERT_TRUE(call.pane->wait_for_text("Sysop CHAT active at ", 3000)) << call.pane->capture();
  call.pane->send_keys({"Escape"});
  ASSERT_NE(visible_text(read_until_seen(call.caller, ENTER_PROMPT)).find(ENTER_PROMPT),
            std::string::npos);
  call.caller.write("\r");
  std::string replay = read_until_seen(call.caller, CONTINUE_PROMPT);
  EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
  EXPECT_EQ(call.node.pcboard_sys().substr(0, 2), "-1");
}

// A copy of a sample node (a folder of examples/) as it is; the PCBoard one calls the
// caller local.
struct LocalNode : SampleNode {
  using SampleNode::SampleNode;
  int users_sys_level() const { return int16_at(dir.read("USERS.SYS"), USERS_SYS_LEVEL); }
  int users_file_level() const {
    return static_cast<uint8_t>(
        dir.read("USERS").at((SAMPLE_USER_RECORD - 1) * USERS_RECORD_SIZE + USERS_FILE_LEVEL));
  }
  char sysop_flag() const { return dir.read("PCBOARD.SYS").at(PCB_SYSOP_FLAG); }
};

// The same keys on a DOOR.SYS node: the minutes given reach line 19 of the written-back
// DOOR.SYS, Alt-X (a PCBoard flag) changes nothing, and every other line is as in a run
// without the keys (line 44, the logon time, is the door's start time).
TEST(SysopKeys, OnADoorSysNodeTheMinutesReachLine19AndAltXChangesNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> keys;
    int extra;
  };
  const std::vector<Row> rows = {
      {"F8 alone", {}, 0},
      {"Up three times and Alt-X", {"Up", "M-x", "Up", "Up"}, 15},
  };
  std::vector<std::vector<std::string>> written;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LocalNode doorsys("doorsys");
    WatchedCall call;
    call.cwd = doorsys.dir.path();
    ASSERT_NO_FATAL_FAILURE(call.start());
    std::string farewell = call.keys_then_f8(row.keys, row.extra);
    EXPECT_NE(visible_text(farewell).find("Thank you for using TALLIX"), std::string::npos)
        << farewell;
    ASSERT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
    std::vector<std::string> lines;
    std::istringstream in(doorsys.dir.read("DOOR.SYS"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 44u);
    const int left = std::atoi(lines[18].c_str());
    EXPECT_TRUE(
        contains(possible_minutes_left(call.minute_before, minute_of_day_now(), row.extra), left))
        << "line 19: " << lines[18];
    lines[18] = lines[43] = "";
    written.push_back(lines);
  }
  if (written.size() == 2) {
    EXPECT_EQ(written[0], written[1]);
  }
}

// In a local session the door's own terminal is the local user's: it shows the session
// and its keys reach the input, but the sysop keys, the shell and chat are off unless the
// terminal is named as the sysop's console. The named row shows that the same keys do act.
TEST(LocalSession, SysopKeysActOnlyOnANamedConsole) {
  struct Row {
    const char* name;
    bool named;  // TALLIX_CONSOLE=-
    int level;   // written back
    char flag;   // PCBOARD.SYS sysop flag written back
    bool shell;  // the shell ran
  };
  const std::vector<Row> rows = {
      {"nobody's keyboard", false, SAMPLE_LEVEL, ' ', false},
      {"named sysop console", true, SAMPLE_LEVEL + 1, 'X', true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LocalNode node;
    const std::string marker = node.dir.file("SHELL-RAN");
    const std::string shell = write_script(node.dir, "shell.sh", "touch '" + marker + "'\n");
    ASSERT_EQ(node.sysop_flag(), ' ');
    TmuxSession::Options opt;
    opt.cwd = node.dir.path();
    if (row.named) opt.env["TALLIX_CONSOLE"] = "-";
    TmuxSession pane(door_command(shell), opt);
    ASSERT_TRUE(pane.wait_for_text(PANE_PROMPT, 5000)) << pane.capture();
    EXPECT_NE(pane.capture().find(STATS_TEXT), std::string::npos) << pane.capture();

    pane.send_keys({"Right", "M-x", "F5"});
    if (row.named) {
      // Back from the shell: one key for the prompt, then the pause again.
      ASSERT_TRUE(pane.wait_for_text(ENTER_PROMPT, 5000)) << pane.capture();
      pane.send_keys({"Enter"});
      ASSERT_TRUE(pane.wait_for_text(PANE_PROMPT, 5000)) << pane.capture();
    } else {
      // None of the keys is a key for the pause either: the door still waits.
      EXPECT_EQ(pane.wait_exit(800), std::nullopt) << "a sysop key ended the pause";
      EXPECT_EQ(pane.capture().find("exited to DOS"), std::string::npos) << pane.capture();
    }
    pane.send_keys({"x"});
    ASSERT_EQ(pane.wait_exit(5000), std::optional<int>(0)) << pane.capture();
    EXPECT_EQ(node.users_sys_level(), row.level);
    EXPECT_EQ(node.users_file_level(), row.level);
    EXPECT_EQ(node.sysop_flag(), row.flag);
    EXPECT_EQ(exists(marker), row.shell);
  }
}

// F5 at the pause: the caller is told, the shell runs on the sysop's terminal in its
// normal mode (and the caller sees nothing of it), and afterwards the session resumes
// with its screen replayed on both sides.
TEST(SysopShell, F5RunsTheShellAndTheSessionResumesWithItsScreen) {
  WatchedCall call;
  const std::string dir = call.node.path();
  const std::string shell = write_script(call.node.dir(), "shell.sh",
                                         "stty -a > '" + dir +
                                             "/STTY.TXT' 2>&1\n"
                                             "echo 'in the sysop shell'\n"
                                             "for i in $(seq 100); do [ -f '" +
                                             dir +
                                             "/GO' ] && break; sleep 0.1; done\n"
                                             "touch '" +
                                             dir + "/SHELL-RAN'\n");
  ASSERT_NO_FATAL_FAILURE(call.start({}, shell));
  call.pane->send_keys({"F5"});

  std::string told = read_until_seen(call.caller, "Sysop has exited to DOS ...");
  EXPECT_NE(told.find("Sysop has exited to DOS ..."), std::string::npos) << told;
  ASSERT_TRUE(call.pane->wait_for_text("in the sysop shell", 3000)) << call.pane->capture();
  // The shell has the terminal in its normal mode: lines and echo.
  ASSERT_TRUE(eventually([&] { return exists(dir + "/STTY.TXT"); }));
  const std::string stty = call.node.dir().read("STTY.TXT");
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-isig"), std::string::npos) << stty;
  // The caller sees nothing of the sysop's shell.
  std::string during = call.caller.read_for(300);
  EXPECT_EQ(visible_text(during).find("sysop shell"), std::string::npos) << during;

  call.node.dir().write("GO", "");
  std::string back = read_until_seen(call.caller, ENTER_PROMPT);
  EXPECT_TRUE(exists(dir + "/SHELL-RAN"));
  EXPECT_NE(visible_text(back).find("I'm back. Thanks for waiting!"), std::string::npos) << back;
  ASSERT_NE(visible_text(back).find(ENTER_PROMPT), std::string::npos) << back;
  ASSERT_TRUE(call.pane->wait_for_text("I'm back. Thanks for waiting!", 3000))
      << call.pane->capture();
  EXPECT_EQ(call.pane->capture().find("in the sysop shell"), std::string::npos)
      << call.pane->capture();

  // One key from the caller continues: the statistics screen comes back on both sides.
  call.caller.write("\r");
  std::string replay = read_until_seen(call.caller, CONTINUE_PROMPT);
  replay += call.caller.read_for(300);
  EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
  EXPECT_NE(visible_text(replay).find(CONTINUE_PROMPT), std::string::npos) << replay;
  EXPECT_TRUE(call.pane->wait_for_text(STATS_TEXT, 3000)) << call.pane->capture();
  EXPECT_EQ(call.pane->capture().find("I'm back"), std::string::npos) << call.pane->capture();
  EXPECT_EQ(call.pane->capture().find(ENTER_PROMPT), std::string::npos) << call.pane->capture();
  EXPECT_NE(call.pane->row(25).find("HOME=Help"), std::string::npos) << call.pane->capture();

  // The pause resumes and a key ends the session as usual.
  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
  EXPECT_TRUE(call.node.minutes_used_written(call.minute_before, minute_of_day_now()))
      << "PCBOARD.SYS was not written back";
}

// The sysop works in an ordinary interactive shell: what is typed reaches it as lines with
// echo, and leaving it brings the session back. Control keys at the console are keys, not
// signals, while the door has the terminal.
TEST(SysopShell, TheSysopTypesCommandsIntoAnInteractiveShell) {
  WatchedCall call;
  const std::string dir = call.node.path();
  ASSERT_NO_FATAL_FAILURE(call.start({}, "/bin/sh"));
  call.pane->send_keys({"C-c", "C-z", "C-\\"});
  EXPECT_EQ(call.pane->wait_exit(500), std::nullopt)
      << "a control key at the console ended the door";
  call.pane->send_keys({"F5"});
  ASSERT_NE(visible_text(read_until_seen(call.caller, "Sysop has exited to DOS ..."))
                .find("exited to DOS"),
            std::string::npos);
  call.pane->send_text("echo typed > '" + dir + "/TYPED'; exit");
  ASSERT_TRUE(call.pane->wait_for_text("echo typed >", 3000))
      << "no echo: " << call.pane->capture();
  call.pane->send_keys({"Enter"});
  std::string back = read_until_seen(call.caller, ENTER_PROMPT);
  EXPECT_NE(visible_text(back).find("I'm back. Thanks for waiting!"), std::string::npos) << back;
  EXPECT_EQ(call.node.dir().read("TYPED"), "typed\n");
  // The door has its keys again: Enter at the console continues, a key ends the pause.
  call.pane->send_keys({"Enter"});
  EXPECT_TRUE(call.pane->wait_for_text(STATS_TEXT, 3000)) << call.pane->capture();
  call.pane->send_keys({"x"});
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
}

// While the shell runs the door ignores SIGINT and SIGQUIT, as system() does: a shell or a
// program in it that sends them to the door does not end the session.
TEST(SysopShell, KeyboardSignalsWhileTheShellRunsAreIgnored) {
  TempDir scripts;
  const std::string shell =
      write_script(scripts, "signals.sh", "kill -INT $PPID; kill -QUIT $PPID; exit 0\n");
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start({}, shell));
  call.pane->send_keys({"F5"});
  std::string back = read_until_seen(call.caller, ENTER_PROMPT);
  EXPECT_NE(visible_text(back).find("I'm back. Thanks for waiting!"), std::string::npos) << back;
  // The session goes on as after any shell: Enter continues, a key ends the pause.
  call.pane->send_keys({"Enter"});
  EXPECT_TRUE(call.pane->wait_for_text(STATS_TEXT, 3000)) << call.pane->capture();
  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
}

// With the local display switched off the sysop's screen is blank, but the caller's is
// not: after a chat or a shell the caller gets the statistics screen back, not the blank
// console. The display stays off.
TEST(SysopKeys, WithTheDisplayOffChatAndShellGiveTheCallerTheScreenBack) {
  struct Row {
    const char* name;
    std::string open_key;
    std::string opened_text;
    std::vector<std::string> close_keys;
  };
  const std::vector<Row> rows = {
      {"chat", "F10", "Sysop CHAT active at ", {"Escape"}},
      {"shell", "F5", "Sysop has exited to DOS ...", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchedCall call;
    const std::string shell = write_script(call.node.dir(), "shell.sh", "exit 0\n");
    ASSERT_NO_FATAL_FAILURE(call.start({}, shell));
    call.pane->send_keys({"F9"});
    ASSERT_TRUE(
        eventually([&] { return call.pane->capture().find(PANE_PROMPT) == std::string::npos; }));
    call.pane->send_keys({row.open_key});
    std::string opened = read_until_seen(call.caller, row.opened_text);
    ASSERT_NE(visible_text(opened).find(row.opened_text), std::string::npos) << opened;
    if (!row.close_keys.empty()) {
      // The sysop's screen shows it too: the door has drawn it and takes its keys.
      ASSERT_TRUE(call.pane->wait_for_text(row.opened_text, 3000)) << call.pane->capture();
      call.pane->send_keys(row.close_keys);
    }
    // (The shell ends at once: its prompt may have come with the first text.)
    std::string closed = opened;
    if (visible_text(closed).find(ENTER_PROMPT) == std::string::npos)
      closed += read_until_seen(call.caller, ENTER_PROMPT);
    ASSERT_NE(visible_text(closed).find(ENTER_PROMPT), std::string::npos) << closed;
    call.caller.write("\r");
    std::string replay = read_until_seen(call.caller, CONTINUE_PROMPT);
    EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
    EXPECT_NE(visible_text(replay).find(CONTINUE_PROMPT), std::string::npos) << replay;
    EXPECT_EQ(call.pane->capture().find(STATS_TEXT), std::string::npos) << call.pane->capture();
    call.caller.write("x");
    EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
    EXPECT_EQ(call.node.pcboard_sys().substr(0, 2), " 0");
  }
}

// A shell that leaves the terminal raw and without echo: the door takes its keys again
// (Enter at the console continues) and at its end gives the sysop's terminal back in the
// modes it found.
TEST(SysopShell, AShellThatLeavesTheTerminalRawChangesNothingForTheSysop) {
  WatchedCall call;
  const std::string dir = call.node.path();
  const std::string shell = write_script(call.node.dir(), "shell.sh", "stty raw -echo\n");
  TmuxSession::Options opt;
  opt.cwd = dir;
  opt.env = {{"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", call.caller.slave_path()}};
  call.pane = std::make_unique<TmuxSession>(
      door_command(shell) + "; stty -a > '" + dir + "/AFTER.TXT'", opt);
  meet_probe(call.caller, true);
  ASSERT_TRUE(call.pane->wait_for_text(PANE_PROMPT, 5000)) << call.pane->capture();
  call.pane->send_keys({"F5"});
  ASSERT_TRUE(call.pane->wait_for_text(ENTER_PROMPT, 3000)) << call.pane->capture();
  call.pane->send_keys({"Enter"});
  ASSERT_TRUE(call.pane->wait_for_text(PANE_PROMPT, 3000)) << call.pane->capture();
  call.pane->send_keys({"Up"});  // an extended key still decodes: five more minutes
  EXPECT_TRUE(eventually([&] {
    const std::string shown = call.minutes_left_shown();
    return shown == " 65" || shown == " 64";
  })) << call.pane->capture();
  call.pane->send_keys({"x"});
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
  ASSERT_TRUE(eventually([&] { return exists(dir + "/AFTER.TXT"); }));
  const std::string stty = call.node.dir().read("AFTER.TXT");
  ASSERT_NE(stty.find("icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-opost"), std::string::npos) << stty;
}

// The caller hangs up while the sysop is in the shell: the door notices when the shell
// ends, writes back and gives the sysop's terminal back at once, without waiting at the
// "Press <ENTER>" prompt for a caller who is gone.
TEST(SysopShell, AHangUpDuringTheShellEndsTheDoorWhenTheShellEnds) {
  WatchedCall call;
  const std::string dir = call.node.path();
  const std::string shell = write_script(call.node.dir(), "shell.sh",
                                         "echo 'in the sysop shell'\n"
                                         "for i in $(seq 100); do [ -f '" +
                                             dir + "/GO' ] && break; sleep 0.1; done\n");
  ASSERT_NO_FATAL_FAILURE(call.start({}, shell));
  call.pane->send_keys({"F5"});
  ASSERT_TRUE(call.pane->wait_for_text("in the sysop shell", 3000)) << call.pane->capture();
  call.caller.hang_up();  // the line is hung up once the master is closed
  int64_t t0 = steady_ms();
  call.node.dir().write("GO", "");
  EXPECT_EQ(call.pane->wait_exit(3000), std::optional<int>(0)) << call.pane->capture();
  EXPECT_LT(steady_ms() - t0, 1800);  // under the 2-second waits it could wrongly sit out
  EXPECT_EQ(call.pane->capture().find("to Continue"), std::string::npos) << call.pane->capture();
  EXPECT_TRUE(call.node.minutes_used_written(call.minute_before, minute_of_day_now()))
      << "PCBOARD.SYS was not written back";
}

// The sysop's console, a terminal of its own, hangs up while the shell runs on it: the
// shell ends with it and the caller gets the session back.
TEST(SysopShell, AConsoleThatHangsUpDuringTheShellGivesTheCallerTheSessionBack) {
  RemoteNode node;
  PtyPair caller, sysop;
  const std::string shell = write_script(node.dir(), "shell.sh",
                                         "echo 'in the sysop shell'\n"
                                         "for i in $(seq 100); do sleep 0.1; done\n");
  pid_t pid = start_door(node.path(), {"TALLIX.CFG"}, -1,
                         {"TALLIX_COM1=" + caller.slave_path(),
                          "TALLIX_CONSOLE=" + sysop.slave_path(), "TERM=xterm", "SHELL=" + shell});
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  // The console has been drawn up to the pause.
  ASSERT_NE(sysop.read_until(CONTINUE_PROMPT, 3000).find(CONTINUE_PROMPT), std::string::npos);
  sysop.write("\x1b[15~");  // F5
  ASSERT_NE(sysop.read_until("in the sysop shell", 3000).find("in the sysop shell"),
            std::string::npos);
  sysop.hang_up();
  std::string back = read_until_seen(caller, ENTER_PROMPT, 3000);
  EXPECT_NE(visible_text(back).find("I'm back. Thanks for waiting!"), std::string::npos) << back;
  caller.write("\r");
  std::string replay = read_until_seen(caller, CONTINUE_PROMPT);
  EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
  caller.write("x");
  ChildResult r = wait_child(pid, 3000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(node.minutes_used_written(minute_of_day_now() - 1, minute_of_day_now()));
}

// Chat lines are edited from both sides and wrap at the last blank: the sysop's backspace
// reaches the caller's screen, and a long line from the caller moves its unfinished word to
// the next row of the sysop's screen, never splitting a word.
TEST(SysopChat, BackspaceReachesTheCallerAndLongLinesWrapAtABlank) {
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start());
  call.pane->send_keys({"F10"});
  ASSERT_TRUE(call.pane->wait_for_text("Sysop CHAT active at ", 3000)) << call.pane->capture();
  read_until_seen(call.caller, "Sysop CHAT active at ");
  call.pane->send_text("abcx");
  call.pane->send_keys({"BSpace"});
  call.pane->send_text("d");
  std::string typed = read_until_seen(call.caller, "abcx\b \bd");
  EXPECT_NE(visible_text(typed).find("abcx\b \bd"), std::string::npos) << typed;
  call.pane->send_keys({"Enter"});
  EXPECT_TRUE(call.pane->wait_for_text("abcd", 3000)) << call.pane->capture();

  std::string long_line;
  for (int i = 0; i < 18; ++i) long_line += "word ";
  long_line += "tail";
  call.caller.write(long_line);
  ASSERT_TRUE(call.pane->wait_for_text("tail", 3000)) << call.pane->capture();
  std::istringstream rows(call.pane->capture());
  int word_rows = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.find("wor") == std::string::npos) continue;
    ++word_rows;
    std::istringstream words(row);
    for (std::string w; words >> w;) EXPECT_TRUE(w == "word" || w == "tail") << "split: " << row;
  }
  EXPECT_EQ(word_rows, 2) << call.pane->capture();
  call.caller.write("\r");
  call.pane->send_keys({"Escape"});
  ASSERT_NE(visible_text(read_until_seen(call.caller, ENTER_PROMPT)).find(ENTER_PROMPT),
            std::string::npos);
  call.caller.write("\r");
  read_until_seen(call.caller, CONTINUE_PROMPT);
  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
}

// A shell from inside chat: afterwards the chat screen comes back and the chat goes on
// until the sysop's ESC; then the session's own screen comes back.
TEST(SysopChat, AShellFromChatReturnsToTheChat) {
  WatchedCall call;
  const std::string shell = write_script(call.node.dir(), "shell.sh", "exit 0\n");
  ASSERT_NO_FATAL_FAILURE(call.start({}, shell));
  call.pane->send_keys({"F10"});
  ASSERT_TRUE(call.pane->wait_for_text("Sysop CHAT active at ", 3000)) << call.pane->capture();
  call.pane->send_text("before");
  call.pane->send_keys({"Enter", "F5"});
  std::string back = read_until_seen(call.caller, ENTER_PROMPT);
  ASSERT_NE(visible_text(back).find("I'm back. Thanks for waiting!"), std::string::npos) << back;
  call.caller.write("\r");
  std::string chat_again = read_until_seen(call.caller, "before");
  EXPECT_NE(visible_text(chat_again).find("Sysop CHAT active at "), std::string::npos)
      << chat_again;
  EXPECT_TRUE(call.pane->wait_for_text("before", 3000)) << call.pane->capture();
  call.pane->send_text("after");
  EXPECT_NE(visible_text(read_until_seen(call.caller, "after")).find("after"), std::string::npos);
  call.pane->send_keys({"Escape"});
  std::string closed = read_until_seen(call.caller, ENTER_PROMPT);
  EXPECT_NE(visible_text(closed).find("Sysop CHAT ended at "), std::string::npos) << closed;
  call.caller.write("\r");
  EXPECT_NE(visible_text(read_until_seen(call.caller, STATS_TEXT)).find(STATS_TEXT),
            std::string::npos);
  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
}

// The caller hangs up during chat: the door ends at once and writes back.
TEST(SysopChat, AHangUpDuringChatEndsTheDoorAtOnce) {
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start());
  call.pane->send_keys({"F10"});
  ASSERT_NE(visible_text(read_until_seen(call.caller, "Sysop CHAT active at ")).find("CHAT active"),
            std::string::npos);
  call.caller.hang_up();
  const int64_t t0 = steady_ms();
  EXPECT_EQ(call.pane->wait_exit(3000), std::optional<int>(0)) << call.pane->capture();
  EXPECT_LT(steady_ms() - t0, 1800);  // under the 2-second waits it could wrongly sit out
  EXPECT_TRUE(call.node.minutes_used_written(call.minute_before, minute_of_day_now()));
}

// F10: sysop and caller type into one chat; the caller's ESC and a second F10 do not
// end it, the sysop's ESC does, and the session resumes with its screen.
TEST(SysopChat, BothSidesTypeAndTheSysopsEscEndsIt) {
  WatchedCall call;
  ASSERT_NO_FATAL_FAILURE(call.start());
  call.pane->send_keys({"F10"});
  std::string opened = read_until_seen(call.caller, "Sysop CHAT active at ");
  opened += call.caller.read_until("\r\n", 1000);
  EXPECT_NE(visible_text(opened).find("Sysop CHAT active at "), std::string::npos) << opened;
  ASSERT_TRUE(call.pane->wait_for_text("Sysop CHAT active at ", 3000)) << call.pane->capture();

  call.pane->send_text("hello caller");
  call.pane->send_keys({"Enter"});
  std::string from_sysop = read_until_seen(call.caller, "hello caller");
  from_sysop += call.caller.read_for(300);
  EXPECT_NE(visible_text(from_sysop).find("hello caller"), std::string::npos) << from_sysop;

  call.caller.write("hi sysop\r");
  EXPECT_TRUE(call.pane->wait_for_text("hi sysop", 3000)) << call.pane->capture();
  call.caller.read_for(200);

  // Neither the caller's ESC nor another F10 ends or restarts the chat.
  call.caller.write("\x1b");
  call.pane->send_keys({"F10"});
  std::string meanwhile = call.caller.read_for(800);
  EXPECT_EQ(visible_text(meanwhile).find("CHAT"), std::string::npos) << meanwhile;

  call.pane->send_keys({"Escape"});
  std::string closed = read_until_seen(call.caller, ENTER_PROMPT);
  EXPECT_NE(visible_text(closed).find("Sysop CHAT ended at "), std::string::npos) << closed;
  ASSERT_NE(visible_text(closed).find(ENTER_PROMPT), std::string::npos) << closed;

  call.caller.write("\r");
  std::string replay = read_until_seen(call.caller, CONTINUE_PROMPT);
  replay += call.caller.read_for(300);
  EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
  EXPECT_TRUE(call.pane->wait_for_text(STATS_TEXT, 3000)) << call.pane->capture();
  EXPECT_EQ(call.pane->capture().find("hello caller"), std::string::npos) << call.pane->capture();
  EXPECT_NE(call.pane->row(25).find("HOME=Help"), std::string::npos) << call.pane->capture();

  call.caller.write("x");
  EXPECT_EQ(call.pane->wait_exit(5000), std::optional<int>(0));
  EXPECT_TRUE(call.node.minutes_used_written(call.minute_before, minute_of_day_now()));
}

// The sysop's console is a terminal of its own and hangs up during chat: no ESC can come
// from it any more, so the chat ends as if the sysop had left it, and the caller goes on.
TEST(SysopChat, AConsoleThatHangsUpEndsTheChat) {
  RemoteNode node;
  PtyPair caller, sysop;
  pid_t pid = start_door(
      node.path(), {"TALLIX.CFG"}, -1,
      {"TALLIX_COM1=" + caller.slave_path(), "TALLIX_CONSOLE=" + sysop.slave_path(), "TERM=xterm"});
  meet_probe(caller, true);
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  // The console has been drawn up to the pause.
  ASSERT_NE(sysop.read_until(CONTINUE_PROMPT, 3000).find(CONTINUE_PROMPT), std::string::npos);
  sysop.write("\x1b[21~");  // F10
  std::string opened = read_until_seen(caller, "Sysop CHAT active at ");
  ASSERT_NE(visible_text(opened).find("Sysop CHAT active at "), std::string::npos) << opened;
  // The console shows the chat too: the door has drawn it and reads the console's keys.
  ASSERT_NE(sysop.read_until("Sysop CHAT active at ", 3000).find("Sysop CHAT active at "),
            std::string::npos);
  sysop.hang_up();
  std::string closed = read_until_seen(caller, ENTER_PROMPT, 3000);
  EXPECT_NE(visible_text(closed).find("Sysop CHAT ended at "), std::string::npos) << closed;
  caller.write("\r");
  std::string replay = read_until_seen(caller, CONTINUE_PROMPT);
  EXPECT_NE(visible_text(replay).find(STATS_TEXT), std::string::npos) << replay;
  caller.write("x");
  ChildResult r = wait_child(pid, 3000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace tallix::test
