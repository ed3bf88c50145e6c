// The output layer: the caller's exact bytes, the colour-code language, the tracked
// cursor, line ends and clears, and what the local console shows.
#include "output/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/output/screen_fixture.h"
#include "tests/support/display_bytes.h"

namespace tallix::test {
namespace {

// Each sequence holds the intensity (0 dark, 1 bright), the foreground and background 40, which is
// black. Requests use PC colour numbers, whose order differs from ANSI's: 9, light blue, becomes
// 1;34 and 14, yellow, becomes 1;33. Numbers 8 to 15 are the eight dark colours with the bold 1
// added.
const std::string GREY = "\x1b[0;37;40m";
const std::string BROWN = "\x1b[0;33;40m";
const std::string LIGHT_BLUE = "\x1b[1;34;40m";
const std::string LIGHT_CYAN = "\x1b[1;36;40m";
const std::string LIGHT_RED = "\x1b[1;31;40m";
const std::string YELLOW = "\x1b[1;33;40m";
const std::string WHITE = "\x1b[1;37;40m";

// Row and col default to 0, which keeps the tracked position. new_line is switched off here
// because it is on by default in a request, and a line end would add "\r\n" and take the cursor
// back to column 1.
DisplayRequest request(std::string text, int16_t fg, int16_t row = 0, int16_t col = 0) {
  return {.text = std::move(text), .fg = fg, .row = row, .col = col, .new_line = false};
}

using DisplayTest = ScreenTest;

TEST_F(DisplayTest, CentredThanksLineIsSentAsInTheWorkedExample) {
  DisplayRequest r = request("{Thanks for your participation!{", 14, 10);
  r.centre = true;
  display_text(s, r);
  // The two braces do not count for centring: 30 characters leave 50 columns, half of that is
  // column 25, and the cursor ends at 25 + 30 = 55. A stretch between codes is sent with its
  // colour and RESET even when it is empty, hence the bare YELLOW and RESET at both ends.
  EXPECT_EQ(link.sent, at(10, 25) + YELLOW + RESET + YELLOW + "Thanks for your participation!" +
                           RESET + YELLOW + RESET);
  EXPECT_EQ(s.cursor_row, 10);
  EXPECT_EQ(s.cursor_col, 55);
}

TEST_F(DisplayTest, BlinkingWordInsideAPrompt) {
  DisplayRequest r = request(" Press <%}ENTER}> to Continue ", 11, 23, 1);
  display_text(s, r);
  // Bright blinking text takes two sequences: WHITE switches bold on, and 5;37;40 then adds the
  // blink while bold stays set. The RESET behind ENTER clears both before the base colour returns.
  EXPECT_EQ(link.sent, at(23, 1) + LIGHT_CYAN + " Press <" + RESET + WHITE + "\x1b[5;37;40m" +
                           "ENTER" + RESET + LIGHT_CYAN + "> to Continue " + RESET);
  EXPECT_EQ(s.cursor_col, 1 + 27);  // " Press <ENTER> to Continue "
}

TEST_F(DisplayTest, ColourCodeBytesForTheCaller) {
  struct Row {
    const char* name;
    std::string text;
    int16_t fg;
    int16_t blink;
    std::string expected;  // behind the positioning sequence
  };
  // In the first row "{" opens yellow for b and "^" opens light red for c. The second "^" ends its
  // pair in the base grey, not in yellow, so d is grey already and the last brace just starts a
  // new grey stretch for e. Before an opening code, "*" picks the dark form and "%" adds the
  // blink, in either order. A dark blinking pair needs only 5;33;40, since the RESET before it has
  // cleared bold.
  const std::vector<Row> rows = {
      {"a pair inside a pair ends in the base colour", "a{b^c^d{e", 7, 0,
       GREY + "a" + RESET + YELLOW + "b" + RESET + LIGHT_RED + "c" + RESET + GREY + "d" + RESET +
           GREY + "e" + RESET},
      {"dark pair", "*}- Press any key to continue -}", 9, 0,
       LIGHT_BLUE + RESET + GREY + "- Press any key to continue -" + RESET + LIGHT_BLUE + RESET},
      {"dark blinking pair", "%*{x{", 7, 0,
       GREY + RESET + "\x1b[5;33;40m" + "x" + RESET + GREY + RESET},
      {"blinking dark pair, other order", "*%{x{", 7, 0,
       GREY + RESET + "\x1b[5;33;40m" + "x" + RESET + GREY + RESET},
      {"whole text blinks, bright", "x", 12, 1, LIGHT_RED + "\x1b[5;31;40m" + "x" + RESET},
      {"whole text blinks, dark", "x", 4, 1,
       "\x1b[5;31;40m"
       "x" +
           RESET},
      {"whole text blinks, black", "x", 0, 1,
       "\x1b[5;30;40m"
       "x" +
           RESET},
      {"blinking text keeps blinking behind a pair", "{a{b", 12, 1,
       LIGHT_RED + "\x1b[5;31;40m" + RESET + YELLOW + "a" + RESET + LIGHT_RED + "\x1b[5;31;40m" +
           "b" + RESET},
      {"code character without partner", "{ alone", 15, 0, WHITE + "{ alone" + RESET},
      {"prefix not before an opening", "50% *{x", 15, 0, WHITE + "50% *{x" + RESET},
      {"each code colour", "@a@|b|~c~`d`", 15, 0,
       WHITE + RESET + LIGHT_CYAN + "a" + RESET + WHITE + RESET + "\x1b[1;35;40m" + "b" + RESET +
           WHITE + RESET + LIGHT_BLUE + "c" + RESET + WHITE + RESET + "\x1b[1;32;40m" + "d" +
           RESET + WHITE + RESET},
      {"colour number out of range is white", "x", 99, 0, WHITE + "x" + RESET},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link.sent.clear();
    // The cursor moves on with each text, so a fixed row 5 and column 1 give every case the same
    // positioning sequence.
    DisplayRequest r = request(row.text, row.fg, 5, 1);
    r.blink = row.blink;
    display_text(s, r);
    EXPECT_EQ(link.sent, at(5, 1) + row.expected);
  }
}

TEST_F(DisplayTest, BackgroundPieces) {
  struct Row {
    int16_t bg;
    std::string piece;
  };
  // PC and ANSI numbers count red and blue the other way round: 1 gives 44 and 4 gives 41, and
  // likewise 3 gives 46 and 6 gives 43. The values outside 0 to 7 fall back to black.
  const std::vector<Row> rows = {{0, "40m"}, {1, "44m"}, {2, "42m"}, {3, "46m"}, {4, "41m"},
                                 {5, "45m"}, {6, "43m"}, {7, "47m"}, {8, "40m"}, {-1, "40m"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bg);
    std::string fg, bg;
    // The foreground piece stops at a semicolon and is no complete sequence by itself. It has to
    // be joined with the background piece, as in "\x1b[0;33;" + "44m".
    ansi_color_sequences(s, 6, row.bg, fg, bg);
    EXPECT_EQ(fg, "\x1b[0;33;");
    EXPECT_EQ(bg, row.piece);
  }
  s.caller.color_graphics = 0;
  std::string fg, bg;
  ansi_color_sequences(s, 4, 3, fg, bg);
  // With colour graphics off, the requested 4 on 3 is ignored and the joined pieces are white on
  // black. Comparing the sum leaves open how the sequence is split between the two strings.
  EXPECT_EQ(fg + bg, WHITE);
}

// What a caller without ANSI reads, and how far the tracked cursor moves.
TEST_F(DisplayTest, PlainFormForCallersWithoutAnsi) {
  struct Row {
    const char* name;
    std::string text;
    bool colour_codes;
    std::string plain;
  };
  const std::vector<Row> rows = {
      {"pair", "{Thanks{", 1, "Thanks"},
      {"blinking pair", " Press <%}ENTER}> ", 1, " Press <ENTER> "},
      {"nested pairs", "a{b^c^d{e", 1, "abcde"},
      {"dark pair", "*}grey}", 1, "grey"},
      {"dark blinking pair", "%*{x{", 1, "x"},
      {"sentence in blinking red", "%^Sysop requires an upload before you may download^", 1,
       "Sysop requires an upload before you may download"},
      {"lone code character", "{ alone", 1, "{ alone"},
      {"lone prefixed code character", "50% *{x", 1, "50% *{x"},
      {"percent sign in a sentence", "100% sure", 1, "100% sure"},
      {"prefix before a closing", "a{b%{", 1, "ab%"},
      {"codes switched off", "{a{ *{b{", 0, "{a{ *{b{"},
  };
  // Without ANSI neither a positioning sequence nor a RESET goes out, so the sent bytes must equal
  // the plain text exactly.
  s.caller.ansi_detected = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link.sent.clear();
    s.cursor_col = 1;
    DisplayRequest r = request(row.text, 14);
    r.colour_codes = row.colour_codes;
    display_text(s, r);
    EXPECT_EQ(link.sent, row.plain);
    // The cursor advances by what the caller reads. " Press <%}ENTER}> " has 18 characters, 3 of
    // them codes, so it ends in column 1 + 15 = 16.
    EXPECT_EQ(s.cursor_col, 1 + static_cast<int>(row.plain.size()));
  }
}

TEST_F(DisplayTest, CallerWithoutAnsiGetsNoEscapeAndTheConsoleStillShowsTheText) {
  s.caller.ansi_detected = 0;
  // The request leaves row and col at 0, so the text starts at this position. The H lands in
  // column 5 inside the yellow pair, and the t of "there" in column 8, where the base white is
  // back.
  s.cursor_row = 7;
  s.cursor_col = 5;
  DisplayRequest r = request("{Hi{ there", 15);
  r.beep = 1;
  display_text(s, r);
  EXPECT_EQ(link.sent, "Hi there\x07");
  EXPECT_EQ(screen().row_text(7).substr(0, 14), "    Hi there  ");
  // The sysop sees the caller's text in its colours all the same.
  EXPECT_EQ(screen().at(7, 5).attr, 0x0E);
  EXPECT_EQ(screen().at(7, 8).attr, 0x0F);
}

TEST_F(DisplayTest, AnsiCallerWithoutColourGetsPositionAndPlainText) {
  // Colour is on with the fixture's -1. The value 1 counts as off, just like 0.
  for (int16_t graphics : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(graphics);
    s.caller.color_graphics = graphics;
    link.sent.clear();
    DisplayRequest r = request("%{Thanks{ again", 12, 3, 4);
    r.blink = 1;
    display_text(s, r);
    EXPECT_EQ(link.sent, at(3, 4) + "Thanks again" + RESET);
  }
}

TEST_F(DisplayTest, TheConsoleShowsEachPairInItsColour) {
  DisplayRequest r = request("a{b^c^d{e", 7, 4, 10);
  display_text(s, r);
  EXPECT_EQ(screen().row_text(4).substr(9, 5), "abcde");
  // An attribute byte has the foreground in its low four bits, the background in the next three
  // and the blink in the top bit. The fourth value is 0x07, not 0x0E, because closing the inner
  // pair returns to the base colour.
  const std::vector<uint8_t> attrs = {0x07, 0x0E, 0x0C, 0x07, 0x07};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen().at(4, 10 + i).attr, attrs[i]);
  }
  DisplayRequest blinking = request(" Press <%}ENTER}> ", 11, 5, 1);
  display_text(s, blinking);
  EXPECT_EQ(screen().at(5, 9).ch, 'E');
  // 0x8F is the blink bit 0x80 plus white, 15. The E stands in column 9, behind the 8 characters
  // of " Press <", whose last one still has the base colour 0x0B.
  EXPECT_EQ(screen().at(5, 9).attr, 0x8F);
  EXPECT_EQ(screen().at(5, 8).attr, 0x0B);
}

TEST_F(DisplayTest, PositionIsKeptInsideTheTextArea) {
  struct Row {
    const char* name;
    int16_t req_row, req_col;
    int expected_row, expected_col;
  };
  // Zero means "keep", so it is not raised to 1 as the negative values are. Rows 24 and 25 are
  // pulled back to 23 because the status lines stand there.
  const std::vector<Row> rows = {
      {"row 24 is printed on row 23", 24, 3, 23, 3},
      {"row 25 is printed on row 23", 25, 3, 23, 3},
      {"column 95 becomes 80", 2, 95, 2, 80},
      {"column 0 keeps the column", 2, 0, 2, 17},
      {"row 0 keeps the row", 0, 9, 6, 9},
      {"negative values go to the first row and column", -4, -9, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link.sent.clear();
    // Neither 6 nor 17 occurs in a request above, so a kept row or column cannot be confused with
    // a requested one.
    s.cursor_row = 6;
    s.cursor_col = 17;
    DisplayRequest r = request("", 15, row.req_row, row.req_col);
    display_text(s, r);
    EXPECT_EQ(link.sent, at(row.expected_row, row.expected_col) + WHITE + RESET);
    EXPECT_EQ(s.cursor_row, row.expected_row);
  }
}

TEST_F(DisplayTest, Centring) {
  struct Row {
    const char* name;
    std::string text;
    bool centre;
    int expected_col;
    size_t shown;  // the characters the caller reads
  };
  const std::string x30(30, 'x');
  // The column is (80 - shown) / 2 in whole numbers, but at least 1: 30 gives 25, 76 gives 2, and
  // 79 gives 0, which becomes 1. With 81 characters centring is given up and the current column 5
  // stays.
  const std::vector<Row> rows = {
      {"30 characters", x30, true, 25, 30},
      {"76 characters", std::string(76, 'x'), true, 2, 76},
      {"78 characters", std::string(78, 'x'), true, 1, 78},
      {"79 characters", std::string(79, 'x'), true, 1, 79},
      {"80 characters", std::string(80, 'x'), true, 1, 80},
      {"81 characters", std::string(81, 'x'), true, 5, 81},
      {"not centred", x30, false, 5, 30},
      // The place comes from what the caller reads, not from the length of the text.
      {"a long text of empty pairs around 30 characters",
       std::string(400, '@') + x30 + std::string(400, '{'), true, 25, 30},
      {"prefixed pairs around 30 characters", "*%{" + x30 + "{%}}*^^", true, 25, 30},
      {"a pair inside 81 characters", "{" + std::string(81, 'x') + "{", true, 5, 81},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link.sent.clear();
    s.cursor_col = 5;
    DisplayRequest r = request(row.text, 15, 2);
    r.centre = row.centre;
    display_text(s, r);
    EXPECT_EQ(link.sent.substr(0, at(2, row.expected_col).size()), at(2, row.expected_col));
    // The tracked column stops at 80 instead of wrapping: 81 characters from column 5 would give
    // 86.
    EXPECT_EQ(s.cursor_col, std::min<int>(80, row.expected_col + static_cast<int>(row.shown)));
  }
}

TEST_F(DisplayTest, BellGoesToTheCallerOnly) {
  DisplayRequest r = request("Time!", 12, 1, 1);
  r.beep = true;
  display_text(s, r);
  EXPECT_EQ(link.sent, at(1, 1) + LIGHT_RED + "Time!" + RESET + "\x07");
  // The sysop's console must neither sound the bell nor show its byte as a character in the row.
  EXPECT_EQ(console.beeps, 0);
  EXPECT_EQ(screen().row_text(1).find('\x07'), std::string::npos);
}

TEST_F(DisplayTest, CaseModeChangesTheCallersText) {
  struct Row {
    CaseMode mode;
    std::string expected;
  };
  for (const Row& row : std::vector<Row>{{CaseMode::Upper, "HELLO, {WORLD} 1\xe4"},
                                         {CaseMode::Lower, "hello, {world} 1\xe4"},
                                         {CaseMode::AsWritten, "Hello, {World} 1\xe4"}}) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    DisplayRequest r = request("Hello, {World} 1\xe4", 15);
    r.case_mode = row.mode;
    display_text(s, r);
    // The conversion is done in the request itself, so the text stays changed after the call. The
    // byte 0xE4 lies outside ASCII and keeps its value in all three modes.
    EXPECT_EQ(r.text, row.expected);
  }
}

TEST_F(DisplayTest, RawEchoIsShownUnchangedOnce) {
  // The flag holds for one call, and display_text clears it. While it is set, code characters
  // count as text: "*{a{" is 4 characters, so the cursor goes from column 1 to 5. The request's
  // base colour still applies.
  s.raw_next_output = true;
  DisplayRequest echo = request("*{a{", 10, 1, 1);
  display_text(s, echo);
  EXPECT_EQ(link.sent, at(1, 1) + "\x1b[1;32;40m" + "*{a{" + RESET);
  EXPECT_FALSE(s.raw_next_output);
  EXPECT_EQ(s.cursor_col, 5);

  link.sent.clear();
  s.caller.ansi_detected = 0;
  s.raw_next_output = true;
  DisplayRequest typed = request("*{b{", 10);
  display_text(s, typed);
  EXPECT_EQ(link.sent, "*{b{");

  // The same text without the flag is read as codes again, which shows that the path without ANSI
  // has cleared the flag too.
  link.sent.clear();
  DisplayRequest next = request("*{b{", 10);
  display_text(s, next);
  EXPECT_EQ(link.sent, "b");
}

TEST_F(DisplayTest, ColourCodesSwitchedOff) {
  DisplayRequest r = request("{a{ %^b^", 15, 1, 1);
  r.colour_codes = false;
  display_text(s, r);
  EXPECT_EQ(link.sent, at(1, 1) + WHITE + "{a{ %^b^" + RESET);
  // All 8 characters are shown and counted, so the cursor ends at 1 + 8. The switch belongs to
  // this request, unlike the flag for raw output, which lives in the session.
  EXPECT_EQ(s.cursor_col, 9);
}

TEST_F(DisplayTest, LocalModeSendsNothingButShowsLocally) {
  s.caller.local_mode = 1;
  DisplayRequest r = request("Local", 15, 2, 3);
  r.beep = true;
  r.new_line = true;
  display_text(s, r);
  // Local mode holds back the text, the bell and the line end alike, while the tracked cursor
  // still moves on to the next row.
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(screen().row_text(2).substr(2, 5), "Local");
  EXPECT_EQ(s.cursor_row, 3);
  EXPECT_EQ(s.cursor_col, 1);
}

TEST_F(DisplayTest, LocalDisplayOffLeavesTheConsoleAlone) {
  s.caller.screen_display = 0;
  fill_rows();
  const std::string before = screen().text();
  DisplayRequest r = request("Hidden", 15, 2, 3);
  r.new_line = true;
  display_text(s, r);
  // Thirty line ends are more than the 23 rows of the text area, so any scrolling on the console
  // would have changed the filled rows.
  new_lines(s, 30);
  EXPECT_EQ(screen().text(), before);
  EXPECT_EQ(link.sent.substr(0, at(2, 3).size()), at(2, 3));
}

TEST_F(DisplayTest, LongTextOnTheLastRowNeverReachesTheStatusRows) {
  fill_rows();
  DisplayRequest r = request(std::string(200, 'x'), 15, 23, 1);
  r.new_line = true;
  display_text(s, r);
  EXPECT_EQ(screen().row_text(24).substr(0, 6), "row24 ");
  EXPECT_EQ(screen().row_text(25).substr(0, 6), "row25 ");
  // 200 characters from row 23 wrap twice, and the line end scrolls once more.
  EXPECT_EQ(screen().row_text(1).substr(0, 5), "row4 ");
  // After three scrolls the first 80 characters stand on row 20, the second 80 here and the last
  // 40 on row 22. Row 23 is left empty for the next output.
  EXPECT_EQ(screen().row_text(21), std::string(80, 'x'));
  EXPECT_EQ(screen().row_text(22), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(s.cursor_row, 23);
  EXPECT_EQ(s.cursor_col, 1);
}

TEST_F(DisplayTest, CallerBytesMatchDisplayTextAndChangeNothing) {
  s.cursor_row = 4;
  s.cursor_col = 9;
  DisplayRequest r = request("{Thanks for your participation!{", 14);
  r.centre = true;
  r.beep = true;
  r.case_mode = CaseMode::Upper;
  // The prediction must leave the link, the cursor and the request alone, even though case_mode
  // would rewrite the text. Otherwise the real call below would start from a different state and
  // the comparison would prove nothing.
  const std::string predicted = test::caller_bytes(s, r);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(s.cursor_col, 9);
  EXPECT_EQ(r.text, "{Thanks for your participation!{");
  display_text(s, r);
  EXPECT_EQ(link.sent, predicted);
  EXPECT_EQ(predicted.back(), '\x07');
}

TEST_F(DisplayTest, ARequestMadeOnTheSpotUsesItsFields) {
  display_text(s,
               {.text = "^Late^", .fg = 14, .row = 3, .col = 7, .new_line = false, .beep = true});
  EXPECT_EQ(link.sent,
            at(3, 7) + YELLOW + RESET + LIGHT_RED + "Late" + RESET + YELLOW + RESET + "\x07");
  EXPECT_EQ(s.cursor_col, 11);
}

TEST_F(DisplayTest, ARequestWithOnlyATextIsWhiteWithCodesAndALineEnd) {
  s.cursor_row = 4;
  s.cursor_col = 6;
  // The request relies on the defaults: white, colour codes on, a line end, and row and col 0, so
  // the output starts at the tracked 4, 6.
  display_text(s, {.text = "{a{"});
  EXPECT_EQ(link.sent, at(4, 6) + WHITE + RESET + YELLOW + "a" + RESET + WHITE + RESET + "\r\n");
  EXPECT_EQ(s.cursor_row, 5);
  EXPECT_EQ(s.cursor_col, 1);
}

TEST_F(DisplayTest, NewLines) {
  struct Row {
    const char* name;
    int16_t start_row;
    int16_t count;
    int16_t local_mode;
    int line_ends;
    int16_t row, col;
  };
  // Three line ends from row 22: the first reaches row 23, and the other two would pass it, so
  // each sends one extra. That makes 3 + 2 = 5 on the link, while the cursor stays on row 23.
  const std::vector<Row> rows = {
      {"count 0 changes nothing", 22, 0, 0, 0, 22, 9},
      {"negative count changes nothing", 22, -2, 0, 0, 22, 9},
      {"one line end", 5, 1, 0, 1, 6, 1},
      {"passing row 23 twice sends two more", 22, 3, 0, 5, 23, 1},
      {"local mode sends nothing", 22, 3, 1, 0, 23, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link.sent.clear();
    s.cursor_row = row.start_row;
    s.cursor_col = 9;
    s.caller.local_mode = row.local_mode;
    new_lines(s, row.count);
    std::string expected;
    for (int i = 0; i < row.line_ends; ++i) expected += "\r\n";
    EXPECT_EQ(link.sent, expected);
    EXPECT_EQ(s.cursor_row, row.row);
    EXPECT_EQ(s.cursor_col, row.col);
  }
}

TEST_F(DisplayTest, NewLineOnTheLastRowScrollsOnlyTheTextArea) {
  fill_rows();
  // The empty text just puts the cursor on row 23, so both line ends below scroll: row 3 moves to
  // the top and row 23 to row 21.
  display_text(s, {.text = "", .fg = 15, .row = 23, .col = 1, .new_line = false});
  new_lines(s, 2);
  EXPECT_EQ(screen().row_text(1).substr(0, 5), "row3 ");
  EXPECT_EQ(screen().row_text(21).substr(0, 6), "row23 ");
  EXPECT_EQ(screen().row_text(23), std::string(80, ' '));
  EXPECT_EQ(screen().row_text(24).substr(0, 6), "row24 ");
  EXPECT_EQ(screen().row_text(25).substr(0, 6), "row25 ");
}

TEST_F(DisplayTest, ClearScreenFoldsTheBackground) {
  struct Row {
    int16_t bg, folded;
  };
  // Up to 31 the result is the remainder by 8: 12 gives 4 and 23 gives 7. For 500 the remainder
  // would be 4, but the result is 0, as it is for -3.
  const std::vector<Row> rows = {{0, 0},  {7, 7},  {8, 0},  {12, 4}, {15, 7},  {16, 0},
                                 {23, 7}, {24, 0}, {31, 7}, {32, 0}, {500, 0}, {-3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bg);
    int16_t bg = row.bg;
    // The background is passed by reference and the folded number is written back, so the test
    // works on a copy.
    clear_screen(s, bg);
    EXPECT_EQ(bg, row.folded);
  }
}

TEST_F(DisplayTest, ClearScreenInRed) {
  fill_rows();
  s.cursor_row = 12;
  s.cursor_col = 40;
  int16_t bg = 12;
  clear_screen(s, bg);
  EXPECT_EQ(bg, 4);
  // The colour goes out before the clear, so a terminal that clears in its current colours fills
  // the screen with red.
  EXPECT_EQ(link.sent, "\x1b[1;37;41m\x1b[2J");
  EXPECT_EQ(s.cursor_row, 1);
  EXPECT_EQ(s.cursor_col, 1);
  for (int r : {1, 12, 23}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(screen().row_text(r), std::string(80, ' '));
    // 0x4F is background 4, the folded 12, with foreground 15.
    EXPECT_EQ(screen().at(r, 1).attr, 0x4F);
    EXPECT_EQ(screen().at(r, 80).attr, 0x4F);
  }
  // Rows 24 and 25 hold the status view again.
  EXPECT_EQ(screen().at(25, 1).ch, 'G');
  EXPECT_EQ(screen().at(25, 1).attr, 0x70);
  EXPECT_EQ(screen().cursor_row(), 1);
  EXPECT_EQ(screen().cursor_col(), 1);
  // The window must still end at row 23 after the clear, or later scrolling would take the status
  // rows along.
  EXPECT_EQ(screen().window_bottom(), 23);
}

TEST_F(DisplayTest, ClearScreenForOtherCallers) {
  s.caller.ansi_detected = 0;
  int16_t bg = 12;
  clear_screen(s, bg);
  // A caller without ANSI gets a form feed, with no colour sequence.
  EXPECT_EQ(link.sent, "\x0c");

  link.sent.clear();
  s.caller.local_mode = 1;
  clear_screen(s, bg);
  EXPECT_EQ(link.sent, "");
}

TEST_F(DisplayTest, ClearScreenComputesTheMinutesWithTheDisplayOff) {
  s.caller.screen_display = 0;
  fill_rows();
  const std::string before = screen().text();
  s.door_start_minute = 14 * 60 + 15;
  s.caller.logon_minute = 14 * 60;
  s.caller.start_minutes_left = 50;
  clear_screen(s);
  // The clock shows 14:25, so the door has run 10 minutes and the caller has been on for 25. The
  // time left is 50 - 10 = 40: it is reduced by the minutes in the door, not by those since the
  // logon.
  EXPECT_EQ(s.minutes_in_door, 10);
  EXPECT_EQ(s.caller.minutes_used, 25);
  EXPECT_EQ(s.caller.minutes_left, 40);
  EXPECT_EQ(screen().text(), before);
}

TEST(StripColourCodes, RemovesPrefixedCodesOnly) {
  struct Row {
    const char* name;
    std::string text;
    size_t start;
    std::string expected;
  };
  // The start position counts from 1. In "*{a *{b" a start of 4 is the blank, so the first code
  // stays and the second goes. A prefix is removed together with its code character, but the
  // closing character remains, as in "Sysop^". For the empty text, start 1 already lies behind the
  // end and nothing happens.
  const std::vector<Row> rows = {
      {"blinking pair", "%^Sysop^", 1, "Sysop^"},
      {"dark pair", "*}- Press -}", 1, "- Press -}"},
      {"dark blinking", "%*{x{ *%@y@", 1, "x{ y@"},
      {"unprefixed codes stay", "{a{", 1, "{a{"},
      {"prefix without code", "50% *x", 1, "50% *x"},
      {"start skips the front", "*{a *{b", 4, "*{a b"},
      {"empty text", "", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.text;
    strip_colour_codes(text, row.start);
    EXPECT_EQ(text, row.expected);
  }
}

}  // namespace
}  // namespace tallix::test
