// The statistics screen, the verdict lines, the allowance line and the closing prompt, as
// the caller's bytes and as the local console's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "output/display.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "tests/output/screen_fixture.h"
#include "vestry/session.h"

namespace tallix {
namespace {

using test::at;
using test::RESET;
// The sequences carry bold, a foreground colour and a black background. Bold is what turns the
// plain colour into its light variant, and plain yellow's code 33 into bright yellow.
const std::string LIGHT_BLUE = "\x1b[1;34;40m";
const std::string LIGHT_CYAN = "\x1b[1;36;40m";
const std::string LIGHT_RED = "\x1b[1;31;40m";
const std::string LIGHT_MAGENTA = "\x1b[1;35;40m";
const std::string YELLOW = "\x1b[1;33;40m";
const std::string WHITE = "\x1b[1;37;40m";
// Code-page 437 double line, one byte per column. At 63 columns it starts in column (80 - 63) / 2
// = 8, which is where the tests look for it.
const std::string SEPARATOR(63, '\xCD');

// The column a centred plain text starts in.
int centred_col(const std::string& plain) {
  int c = (80 - static_cast<int>(plain.size())) / 2;
  // Columns count from 1, so a text that fills the row, where the division gives 0, still starts
  // in column 1.
  return c <= 1 ? 1 : c;
}

// A row of the local screen as it reads: the text at its column, blanks elsewhere.
std::string row_of(int col, const std::string& text) {
  // The column must be at least 1: a 0 would turn into a huge unsigned count of blanks.
  std::string row = std::string(col - 1, ' ') + text;
  // Pads to the full width of the console row, since the tests compare whole rows and would notice
  // stray characters behind the text.
  row.resize(80, ' ');
  return row;
}

// An ANSI colour caller on a remote line with the local display on, on a cleared screen;
// caller JOHN DOE of level 20, requirement 5 files and 3 bytes.
class StatsScreen : public test::ScreenTest {
 protected:
  StatsScreen() {
    clock.set(LocalTime{2026, 3, 1, 14, 25, 0});
    s.caller.minutes_left = 60;
    s.caller.start_minutes_left = 60;
    // Derived from the clock set above, so that the session starts with no time used up.
    s.door_start_minute = static_cast<int16_t>(minute_of_day(clock.now()));
    s.bbs_name = "The Corner BBS";
    clear_screen(s);
    // Drops the bytes that clearing the screen produced. Tests that compare everything sent rely
    // on starting with an empty record.
    link.sent.clear();

    caller().full_name = "JOHN DOE";
    caller().security_level = 20;
    // The default counts give a file ratio of 7 / 3, cut to 2.33, and a byte ratio of 2,500 /
    // 1,000 = 2.5. Both lie under the requirements of 5 and 3, so a test that changes nothing gets
    // status 0.
    caller().uploads = 3;
    caller().downloads = 7;
    caller().upload_bytes = 1000;
    caller().download_bytes = 2500;
    caller().daily_download_bytes = 1234567;
    req.level = 20;
    req.required_file_ratio = 5;
    req.required_byte_ratio = 3;
    req.description = "Regular callers";
  }

  CallerRecord& caller() { return s.caller; }

  // The flow from the evaluation to the verdict, as the main flow runs it.
  void evaluate_and_show() {
    prepare_evaluation(config, caller(), eval, clock.now());
    decide_status(req, eval, config);
    show_result(s, scr, config, caller(), req, eval, s.bbs_name);
  }

  // Rows and columns count from 1 here, as they do in the cursor positions sent to the caller.
  std::string row(int r) { return console.screen().row_text(r); }
  uint8_t attr(int r, int c) { return console.screen().at(r, c).attr; }
  bool sent(const std::string& bytes) { return link.sent.find(bytes) != std::string::npos; }

  DoorConfig config;
  RequirementRecord req;
  RatioEvaluation eval;
  DoorScreen scr;
};

// Whole rows are compared, so the layout is fixed to the column. With files exempt there is no
// verdict line for files: the byte line comes directly on row 16 and the thanks on row 17.
TEST_F(StatsScreen, StatisticsRowsOnTheLocalConsole) {
  req.required_file_ratio = 0;  // files exempt, bytes 3:1
  evaluate_and_show();
  ASSERT_EQ(eval.status, 0);

  const std::string stats = "Current File Stats: JOHN DOE  -  Security Level: 20";
  const std::string daily = "Maximum Daily Download Bytes: 1,234,567";
  const std::string uploaded = std::string(12, ' ') + std::string(6, '\xCD') + "  Uploaded   -  ";
  struct Row {
    int row;
    std::string text;
  };
  const Row rows[] = {
      {1, row_of(1, "Tallix v1.4")},
      {2, row_of(1, "")},
      {3, row_of(1, "")},
      {4, row_of(centred_col(stats), stats)},
      {5, row_of(centred_col("Regular callers"), "Regular callers")},
      {6, row_of(centred_col(daily), daily)},
      {7, row_of(centred_col(SEPARATOR), SEPARATOR)},
      {8, row_of(1, "            FILES:  Downloaded -  7")},
      {9, row_of(1, uploaded + "3")},
      {10, row_of(1, "                    Ratio      -  2.33:1   Req'd Ratio: (Exempt)")},
      {11, row_of(centred_col(SEPARATOR), SEPARATOR)},
      {12, row_of(1, "            BYTES:  Downloaded -  2,500")},
      {13, row_of(1, uploaded + "1,000")},
      {14, row_of(1, "                    Ratio      -  2.5:1   Req'd Ratio: (3:1)")},
      {15, row_of(centred_col(SEPARATOR), SEPARATOR)},
      {16, row_of(centred_col("You are within the required 3:1 Byte Ratio"),
                  "You are within the required 3:1 Byte Ratio")},
      {17, row_of(25, "Thanks for your participation!")},
      {18, row_of(1, "")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("row " + std::to_string(r.row));
    EXPECT_EQ(row(r.row), r.text);
  }
  // Colours: magenta heading, light blue separator, light cyan files, white bytes,
  // "Exempt" in light red, the thanks in yellow.
  EXPECT_EQ(attr(4, centred_col(stats)), 0x0D);
  EXPECT_EQ(attr(7, 8), 0x09);
  // Column 13 is the first visible character, behind the twelve blanks that open the row.
  EXPECT_EQ(attr(8, 13), 0x0B);
  // find counts from 0 and the console from 1, hence the added 1. The word has six letters, so the
  // closing bracket is at exempt_col + 6.
  const int exempt_col = static_cast<int>(row(10).find("Exempt")) + 1;
  EXPECT_EQ(attr(10, exempt_col), 0x0C);
  EXPECT_EQ(attr(10, exempt_col - 1), 0x0B);  // the "(" before it
  EXPECT_EQ(attr(10, exempt_col + 6), 0x0B);  // the ")" behind it
  EXPECT_EQ(attr(12, 13), 0x0F);
  EXPECT_EQ(attr(16, centred_col("You are within the required 3:1 Byte Ratio")), 0x0F);
  EXPECT_EQ(attr(17, 25), 0x0E);
}

// The same screen as seen on the line. Each coloured run is closed with a reset before the next
// one opens, so the "(Exempt)" row is sent as three runs: light cyan up to the bracket, light red
// for the word and light cyan for the closing bracket.
TEST_F(StatsScreen, CallerBytesOfSelectedRows) {
  req.required_file_ratio = 0;
  evaluate_and_show();
  const std::string stats = "Current File Stats: JOHN DOE  -  Security Level: 20";
  EXPECT_TRUE(sent(at(1, 1) + YELLOW + "Tallix v1.4" + RESET + "\r\n\r\n\r\n" +
                   at(4, centred_col(stats)) + LIGHT_MAGENTA + stats + RESET + "\r\n"));
  EXPECT_TRUE(sent(at(7, 8) + LIGHT_BLUE + SEPARATOR + RESET + "\r\n"));
  EXPECT_TRUE(sent(at(9, 1) + LIGHT_CYAN + std::string(12, ' ') + std::string(6, '\xCD') +
                   "  Uploaded   -  3" + RESET + "\r\n"));
  EXPECT_TRUE(sent(at(10, 1) + LIGHT_CYAN +
                   "                    Ratio      -  2.33:1   Req'd Ratio: (" + RESET + LIGHT_RED +
                   "Exempt" + RESET + LIGHT_CYAN + ")" + RESET + "\r\n"));
  EXPECT_TRUE(sent(at(14, 1) + WHITE +
                   "                    Ratio      -  2.5:1   Req'd Ratio: (3:1)" + RESET +
                   "\r\n"));
}

// Each row picks counts that just reach a limit or stay under it: 3,000 bytes for 1,000 is exactly
// 3 and gives status 2, and 15 files for 3 is exactly 5 and gives status 4. Five free credits with
// no uploads give 7 / 5 = 1.4, which is within the ratio, but the thanks line needs real uploads.
TEST_F(StatsScreen, VerdictLinesByStatus) {
  struct Line {
    std::string text;
    uint8_t attr;
  };
  struct Row {
    const char* name;
    int32_t downloads, download_bytes, uploads;
    int32_t free_files;
    std::vector<Line> lines;  // from row 16 on
    // The colour left in the screen state is that of the last line shown: 14 yellow, 15 white, 12
    // light red, 9 light blue. Later output such as the closing prompt starts from it.
    int16_t colour_after;
  };
  const Row rows[] = {
      {"0: both within, thanked",
       7,
       2500,
       3,
       0,
       {{"You are within the required 5:1 File Ratio", 0x0B},
        {"You are within the required 3:1 Byte Ratio", 0x0F},
        {"Thanks for your participation!", 0x0E}},
       14},
      {"0: free credits alone earn no thanks",
       7,
       2500,
       0,
       5,
       {{"You are within the required 5:1 File Ratio", 0x0B},
        {"You are within the required 3:1 Byte Ratio", 0x0F}},
       15},
      {"2", 7, 3000, 3, 0, {{"You have exceeded the 3:1 Byte Ratio", 0x0C}}, 12},
      {"4", 15, 2500, 3, 0, {{"You have exceeded the 5:1 File Ratio", 0x0C}}, 12},
      {"6: byte line first",
       15,
       3000,
       3,
       0,
       {{"You have exceeded the 3:1 Byte Ratio", 0x0C},
        {"You have exceeded the 5:1 File Ratio", 0x0C}},
       12},
      // Blinking light red; the door's colour stays the separator's light blue.
      {"7", 7, 2500, 0, 0, {{"Sysop requires an upload before you may download", 0x8C}}, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // One fixture serves all rows, so the screen, the sent bytes, the config, the colour state and
    // the evaluation are put back to their starting state. Otherwise a row could pass on text or a
    // status left by the one before.
    clear_screen(s);
    link.sent.clear();
    caller().downloads = r.downloads;
    caller().download_bytes = r.download_bytes;
    caller().uploads = r.uploads;
    config = DoorConfig{};
    config.free_file_credits = r.free_files;
    scr = DoorScreen{};
    eval = RatioEvaluation{};
    evaluate_and_show();
    int line_row = 16;
    for (const Line& l : r.lines) {
      SCOPED_TRACE(l.text);
      int col = centred_col(l.text);
      EXPECT_EQ(row(line_row), row_of(col, l.text));
      EXPECT_EQ(attr(line_row, col), l.attr);
      ++line_row;
    }
    // The row behind the last expected line must be empty, which catches a verdict line too many.
    EXPECT_EQ(row(line_row), row_of(1, ""));
    EXPECT_EQ(scr.colour, r.colour_after);
  }
}

// The text carries its own blinking light red, while the line as a whole is written in the
// separator's light blue. This leaves an empty light blue run on either side of the text, and the
// bytes must match including those runs.
TEST_F(StatsScreen, StatusSevenIsSentInTheSeparatorsColour) {
  caller().uploads = 0;
  evaluate_and_show();
  ASSERT_EQ(eval.status, 7);
  const std::string plain = "Sysop requires an upload before you may download";
  EXPECT_TRUE(sent(at(16, centred_col(plain)) + LIGHT_BLUE + RESET + LIGHT_RED + "\x1b[5;31;40m" +
                   plain + RESET + LIGHT_BLUE + RESET + "\r\n"));
}

// Cutting has to come before centring: 70 characters start in column (80 - 70) / 2 = 5, while the
// full 80 would start in column 1.
TEST_F(StatsScreen, DescriptionIsCutTo70) {
  req.description = std::string(70, 'A') + "BCDEFGHIJK";
  evaluate_and_show();
  EXPECT_EQ(row(5), row_of(5, std::string(70, 'A')));
}

TEST_F(StatsScreen, DiscreteModeWithStatusZeroIsOneLine) {
  config.discrete_mode = true;
  evaluate_and_show();
  ASSERT_EQ(eval.status, 0);
  const std::string line = "-> TALLIX v1.4 - File Ratio OK / The Corner BBS";
  // Compares everything sent, not just a part, so any statistics row that slipped through would
  // fail the test.
  EXPECT_EQ(link.sent, at(1, 1) + YELLOW + line + RESET + "\r\n");
  EXPECT_EQ(row(1), row_of(1, line));
  EXPECT_EQ(row(2), row_of(1, ""));

  // No prompt and no wait.
  int64_t before = clock.monotonic_ms();
  link.sent.clear();
  // Depends on the status 0 left in eval: the prompt is left out for the combination of discrete
  // mode and status 0.
  pause_for_key(s, scr, config, eval);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(clock.monotonic_ms(), before);
}

// Discrete mode shortens the output only while all is well. Here 3,000 bytes for 1,000 reaches the
// required 3:1, so the caller gets the full screen with the reason on row 16.
TEST_F(StatsScreen, DiscreteModeWithAnotherStatusShowsTheScreen) {
  config.discrete_mode = true;
  caller().download_bytes = 3000;
  evaluate_and_show();
  ASSERT_EQ(eval.status, 2);
  EXPECT_EQ(row(1), row_of(1, "Tallix v1.4"));
  EXPECT_EQ(row(16), row_of(centred_col("You have exceeded the 3:1 Byte Ratio"),
                            "You have exceeded the 3:1 Byte Ratio"));
}

// The allowance is 3 x 1,000 - 2,500 = 500 and today's bytes become 4,000 - 500 = 3,500. Both rows
// expect these numbers, because discrete mode hides the line but must not skip the calculation
// that the BBS depends on.
TEST_F(StatsScreen, AllowanceLine) {
  struct Row {
    const char* name;
    bool discrete;
    bool shown;
  };
  const Row rows[] = {{"shown", false, true}, {"not in discrete mode", true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    clear_screen(s);
    link.sent.clear();
    config = DoorConfig{};
    config.strict_mode = true;
    config.discrete_mode = r.discrete;
    caller().daily_download_bytes = 4000;
    caller().today_download_bytes = 0;
    eval = RatioEvaluation{};
    scr = DoorScreen{};
    evaluate_and_show();
    ASSERT_EQ(eval.status, 0);
    const int16_t colour_before = scr.colour;
    // Taken before the call, since writing the line moves the cursor to the next row.
    const int row_before = s.cursor_row;
    apply_download_limit(s, scr, req, eval, config, caller());
    EXPECT_EQ(eval.download_allowance, 500);
    EXPECT_EQ(caller().today_download_bytes, 3500);
    const std::string text = "You may download 500 bytes today";
    if (r.shown) {
      EXPECT_EQ(row(row_before), row_of(centred_col(text), text));
      EXPECT_TRUE(sent(at(row_before, centred_col(text)) + YELLOW + text + RESET + "\r\n"));
      EXPECT_EQ(scr.colour, 14);
    } else {
      EXPECT_FALSE(sent("You may download"));
      EXPECT_EQ(scr.colour, colour_before);
    }
  }
}

// The prompt is written in plain grey inside a line that still has the light red of the verdict,
// so an empty light red run stands before and after it. Pressing no key must end the wait after
// twenty seconds instead of holding the line.
TEST_F(StatsScreen, PausePromptWaitsTwentySecondsAtMost) {
  caller().download_bytes = 3000;  // status 2: light red is the current colour
  evaluate_and_show();
  new_lines(s, 1);
  link.sent.clear();
  const int row_before = s.cursor_row;
  const std::string plain = "- Press any key to continue -";
  int64_t before = clock.monotonic_ms();
  pause_for_key(s, scr, config, eval);
  int64_t waited = clock.monotonic_ms() - before;
  EXPECT_GE(waited, 20000);
  // Leaves two seconds of room for the step in which the wait looks at the clock.
  EXPECT_LE(waited, 22000);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // sent bytes begin with the prompt; whatever follows it is not compared.
  EXPECT_EQ(link.sent.rfind(at(row_before, centred_col(plain)) + LIGHT_RED + RESET +
                                "\x1b[0;37;40m" + plain + RESET + LIGHT_RED + RESET,
                            0),
            0u);
  EXPECT_EQ(row(row_before), row_of(centred_col(plain), plain));
  EXPECT_EQ(attr(row_before, centred_col(plain)), 0x07);
}

TEST_F(StatsScreen, PausePromptEndsOnAKey) {
  evaluate_and_show();
  // The key is queued before the prompt starts, so the wait finds it at once and stays far below
  // the twenty seconds.
  link.input = "x";
  int64_t before = clock.monotonic_ms();
  pause_for_key(s, scr, config, eval);
  EXPECT_LT(clock.monotonic_ms() - before, 2000);
}

}  // namespace
}  // namespace tallix
