// The console on a real terminal, seen through tmux: what the pane shows, the keys the
// program reads, and the terminal's modes after every way out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/console.h"
#include "tests/support/doubles/queued_console.h"
#include "tests/support/tmux.h"

namespace tallix {
namespace {

using test::TmuxSession;

const std::string kDemo = std::string(TALLIX_BUILD_DIR) + "/console_demo";

// The words of `stty -a` in the pane, for the mode flags.
bool has_flag(const std::string& pane, const std::string& flag) {
  // Words are compared whole, so "echo" matches neither "-echo" nor "echoe"; a plain substring
  // search would find it in both.
  std::istringstream in(pane);
  std::string word;
  while (in >> word) {
    // stty ends some settings with a semicolon, which would otherwise stick to the word and spoil
    // the comparison.
    if (!word.empty() && word.back() == ';') word.pop_back();
    if (word == flag) return true;
  }
  return false;
}

// A mode that is off is printed with a leading minus, so each check for the plain word fails on a
// raw terminal. The last two also fail if an older stty listing with the mode off is still in the
// pane.
void expect_normal_modes(const std::string& pane) {
  EXPECT_TRUE(has_flag(pane, "icanon")) << pane;
  EXPECT_TRUE(has_flag(pane, "echo")) << pane;
  EXPECT_TRUE(has_flag(pane, "isig")) << pane;
  EXPECT_FALSE(has_flag(pane, "-icanon")) << pane;
  EXPECT_FALSE(has_flag(pane, "-echo")) << pane;
}

TEST(TerminalConsole, ShowsTheScreenAndReadsPcKeys) {
  // The exit status is saved before stty replaces it, and echoed last: once "rc=" is in the pane,
  // the whole stty listing is there too.
  TmuxSession t(kDemo + " draw; rc=$?; stty -a; echo rc=$rc");
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  std::string doubles;
  for (int i = 0; i < 80; ++i) doubles += "\u2550";
  EXPECT_EQ(t.row(1), doubles);
  EXPECT_EQ(t.row(5), "         Yellow on blue");
  EXPECT_EQ(t.row(24).substr(0, 7), "STATUS ");
  EXPECT_NE(t.row(24).find("\u2191\u2193\u2192\u2190 \u2588"), std::string::npos) << t.row(24);
  // 6 + 71 + 3 characters fill exactly 80 columns, so END stands in the last cell, where a
  // terminal might wrap or scroll.
  EXPECT_EQ(t.row(25), "ROW 25" + std::string(71, ' ') + "END")
      << "the bottom row to its last cell";

  const std::string styled = t.capture_with_attributes();
  // Yellow (bright brown) on blue, and blinking red: whatever form tmux gives the colours
  // in, the escapes in front of the texts name them.
  const auto yellow = styled.find("Yellow on blue");
  ASSERT_NE(yellow, std::string::npos);
  // Start of the line holding the text. With no line feed before it, rfind gives npos, and adding
  // 1 wraps to 0, the start of the capture.
  const size_t yellow_line = styled.rfind('\n', yellow) + 1;
  const std::string before_yellow = styled.substr(yellow_line, yellow - yellow_line);
  EXPECT_NE(before_yellow.find("[44m"), std::string::npos) << before_yellow;
  // Bright yellow as its own colour (93) or as bold brown (1 and 33).
  EXPECT_TRUE(before_yellow.find("[93m") != std::string::npos ||
              (before_yellow.find("[33m") != std::string::npos &&
               before_yellow.find("[1m") != std::string::npos))
      << before_yellow;
  const auto red = styled.find("Blinking red");
  ASSERT_NE(red, std::string::npos);
  const size_t red_line = styled.rfind('\n', red) + 1;
  const std::string before_red = styled.substr(red_line, red - red_line);
  EXPECT_NE(before_red.find("[5m"), std::string::npos) << before_red;
  EXPECT_NE(before_red.find("[31m"), std::string::npos) << before_red;

  struct Row {
    std::vector<std::string> keys;
    // An extended key shows as its scan code times 256: Up is 72 * 256 = 18432, F1 is 59 * 256 =
    // 15104. A character key shows as its plain code, as 27 for Escape.
    std::string shown;
  } rows[] = {
      {{"Up"}, "KEY=18432"},   {{"F1"}, "KEY=15104"},     {{"F10"}, "KEY=17408"},
      {{"C-F3"}, "KEY=24576"}, {{"C-F10"}, "KEY=26368"},  {{"M-x"}, "KEY=11520"},
      {{"Home"}, "KEY=18176"}, {{"C-Home"}, "KEY=30464"}, {{"BSpace"}, "KEY=8"},
      {{"Escape"}, "KEY=27"},  {{"Enter"}, "KEY=13"},     {{"Z"}, "KEY=90"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.keys[0]);
    t.send_keys(row.keys);
    EXPECT_TRUE(t.wait_for_text(row.shown)) << t.capture();
    t.send_keys({"C-e"});  // a key between two checks, so each shows anew
    EXPECT_TRUE(t.wait_for_text("KEY=5")) << t.capture();
  }

  t.send_keys({"q"});
  ASSERT_TRUE(t.wait_for_text("rc=0")) << t.capture();
  // The modes are read from a finished pane: the session has to have ended before the last
  // capture.
  ASSERT_TRUE(t.wait_exit().has_value());
  expect_normal_modes(t.capture());
}

TEST(TerminalConsole, AbortLeavesTheTerminalInNormalMode) {
  TmuxSession t(kDemo + " abort; rc=$?; stty -a; echo rc=$rc");
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  t.send_keys({"a"});
  // The shell reports a death by signal as 128 plus the signal number; SIGABRT is 6, hence 134.
  // Any other status would mean that the demo ended some other way.
  ASSERT_TRUE(t.wait_for_text("rc=134")) << t.capture();
  ASSERT_TRUE(t.wait_exit().has_value());
  expect_normal_modes(t.capture());
}

TEST(TerminalConsole, ExitWithoutRestoreLeavesTheTerminalInNormalMode) {
  TmuxSession t(kDemo + " draw; rc=$?; stty -a; echo rc=$rc");
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  t.send_keys({"x"});
  // Status 0 makes this an ordinary exit, unlike the abort above, so no signal handler can be what
  // puts the modes back.
  ASSERT_TRUE(t.wait_for_text("rc=0")) << t.capture();
  expect_normal_modes(t.capture());
  EXPECT_EQ(t.capture().find("READY"), std::string::npos) << "the program's screen is gone";
}

TEST(TerminalConsole, SmallTerminalIsClipped) {
  TmuxSession::Options small;
  // Fewer columns and rows than the 80 by 25 screen the demo draws.
  small.width = 50;
  small.height = 12;
  TmuxSession t(kDemo + " draw", small);
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  std::string doubles;
  // The top row is cut at the pane's 50th column; had it wrapped, the rest of the 80 would push
  // the other rows down.
  for (int i = 0; i < 50; ++i) doubles += "\u2550";
  EXPECT_EQ(t.row(1), doubles);
  t.send_keys({"Up"});
  EXPECT_TRUE(t.wait_for_text("KEY=18432")) << t.capture();
  t.send_keys({"q"});
  // The demo is the session's whole command here, with no echo after it, so this is the demo's own
  // exit status.
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(TerminalConsole, ShellRunsInNormalModeAndTheScreenComesBack) {
  // The assignments reach the demo through its environment and pass from there to the shell it
  // starts. The odd prompt tells the test when that shell is ready for input.
  TmuxSession t("SHELL=/bin/sh PS1='shell$ ' " + kDemo + " draw");
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  t.send_keys({"F5"});
  ASSERT_TRUE(t.wait_for_text("shell$")) << t.capture();
  // The empty quotes keep the typed line from matching: the pane echoes them, while the shell's
  // output joins the two halves to SHELL-DONE. The wait therefore ends only after stty has run.
  t.send_text("stty -a; echo SHELL-\"\"DONE\n");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture();
  expect_normal_modes(t.capture());
  t.send_text("exit\n");
  ASSERT_TRUE(t.wait_for_text("BACK")) << t.capture();
  EXPECT_NE(t.capture().find("Yellow on blue"), std::string::npos) << "the screen is drawn again";
  t.send_keys({"Up"});
  EXPECT_TRUE(t.wait_for_text("KEY=18432")) << "keys arrive again after the shell";
  t.send_keys({"q"});
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(TerminalConsole, AShellThatCannotRunFallsBackToTheStandardShellAndSaysSo) {
  // The path does not exist, so the prompt can come only from the fallback shell, which inherits
  // the same PS1.
  TmuxSession t("SHELL=/nonexistent/shell PS1='shell$ ' " + kDemo + " draw");
  ASSERT_TRUE(t.wait_for_text("READY")) << t.capture();
  t.send_keys({"F5"});
  ASSERT_TRUE(t.wait_for_text("shell$")) << t.capture();
  EXPECT_NE(t.capture().find("The SHELL program cannot be run; starting /bin/sh"),
            std::string::npos)
      << t.capture();
  t.send_text("exit\n");
  ASSERT_TRUE(t.wait_for_text("BACK")) << t.capture();
  t.send_keys({"q"});
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(TerminalConsole, NoTerminalGivesAHeadlessConsole) {
  // Both failures give a usable console object and no exception: the first path cannot be opened
  // at all, the second opens but is no terminal. The requested SYSOP role is not kept without a
  // terminal.
  auto missing = open_terminal_console("/nonexistent/tty", ConsoleRole::SYSOP);
  EXPECT_TRUE(missing->headless());
  EXPECT_FALSE(missing->is_sysop());
  auto not_a_tty = open_terminal_console("/dev/null", ConsoleRole::SYSOP);
  EXPECT_TRUE(not_a_tty->headless());
  EXPECT_FALSE(not_a_tty->run_shell());
}

}  // namespace
}  // namespace tallix

namespace tallix {
namespace {

TEST(Console, WritesGoThroughTheInterpreterAndBellRingsTheConsole) {
  QueuedConsole c;
  int heard = 0;  // an attached console listening to the bell
  c.set_bell_listener([&heard] { ++heard; });
  // The text goes to row 3, column 5. Bold green on black is attribute 0x0A: green is 2,
  // brightness adds 8, and the black background leaves the high half 0. The BEL ending the string
  // takes no cell but rings.
  c.write("\x1b[3;5H\x1b[1;32;40mok\a");
  EXPECT_EQ(c.screen().at(3, 5), (Cell{'o', 0x0A}));
  EXPECT_EQ(c.beeps, 1);
  EXPECT_EQ(heard, 1);
  // A direct ring takes the same path as a BEL in the text: the console beeps and the listener
  // hears it, once each.
  c.ring();
  EXPECT_EQ(c.beeps, 2);
  EXPECT_EQ(heard, 2);
}

}  // namespace
}  // namespace tallix
