/*
 * Drives a Screen directly, without escape sequences, then checks the attribute helpers and the
 * CP437 to Unicode mapping. The screen has 25 rows of 80 columns, counted from 1. Characters and
 * line feeds move the cursor and scroll only the text window, while write_at places text without
 * moving the cursor. Most window tests share a fixture whose two status rows must come through
 * unchanged.
 */
#include "term/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace tallix {
namespace {

// Fills a text to the full row width, because row_text returns trailing blanks too.
std::string padded(std::string s) {
  s.resize(Screen::COLS, ' ');
  return s;
}

// A screen with the door's split: text window 1..23, status rows 24..25 filled.
class SplitScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    s.write_at(24, 1, "STATUS ROW 24", 0x70);
    s.write_at(25, 1, "STATUS ROW 25", 0x70);
    s.set_window(1, 23);
  }
  Screen s;
};

TEST_F(SplitScreen, ScrollingMovesOnlyTheTextWindow) {
  for (int r = 1; r <= 23; ++r) s.write_at(r, 1, "line " + std::to_string(r), 0x07);
  s.set_attr(0x1F);
  s.set_cursor(23, 5);
  s.line_feed();
  EXPECT_EQ(s.row_text(1), padded("line 2"));
  EXPECT_EQ(s.row_text(22), padded("line 23"));
  EXPECT_EQ(s.row_text(23), padded(""));
  EXPECT_EQ(s.at(23, 1).attr, 0x1F) << "the new row is blank in the current attribute";
  EXPECT_EQ(s.cursor_row(), 23);
  EXPECT_EQ(s.cursor_col(), 5);
  EXPECT_EQ(s.row_text(24), padded("STATUS ROW 24"));
  EXPECT_EQ(s.row_text(25), padded("STATUS ROW 25"));
  EXPECT_EQ(s.at(24, 1).attr, 0x70);
}

TEST_F(SplitScreen, TeletypeWrapsAtColumn80AndScrollsAtTheWindowBottom) {
  s.set_cursor(23, 79);
  s.put_char('A');
  s.put_char('B');  // column 80: the wrap waits for the next character
  EXPECT_EQ(s.cursor_row(), 23);
  EXPECT_EQ(s.cursor_col(), 80);
  // Index 78 is column 79, so this reads the last two columns.
  EXPECT_EQ(s.row_text(23).substr(78), "AB");
  s.put_char('C');  // wraps, scrolling the window
  EXPECT_EQ(s.row_text(22).substr(78), "AB");
  EXPECT_EQ(s.row_text(23), padded("C"));
  EXPECT_EQ(s.cursor_col(), 2);
  EXPECT_EQ(s.row_text(24), padded("STATUS ROW 24"));
}

TEST_F(SplitScreen, AFullRowFollowedByALineEndLeavesNoEmptyRow) {
  s.set_cursor(5, 1);
  for (int i = 0; i < 80; ++i) s.put_char('x');
  // The carriage return cancels the waiting wrap, and the line feed then goes to row 6. Wrapping
  // right after the 80th x would have ended on row 7.
  s.carriage_return();
  s.line_feed();
  EXPECT_EQ(s.cursor_row(), 6);
  s.put_char('y');
  EXPECT_EQ(s.row_text(6), padded("y"));
}

TEST_F(SplitScreen, ClearWindowLeavesStatusRows) {
  s.write_at(5, 10, "text", 0x0E);
  s.set_cursor(10, 10);
  // The attribute is passed in here, and the cursor goes from 10,10 to the top left.
  s.clear_window(0x1F);
  EXPECT_EQ(s.row_text(5), padded(""));
  EXPECT_EQ(s.at(23, 80), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.row_text(24), padded("STATUS ROW 24"));
}

TEST_F(SplitScreen, LineFeedBelowTheWindowNeverScrolls) {
  // Row 24 lies below the window, so the cursor just moves down and stops at row 25.
  s.set_cursor(24, 1);
  s.line_feed();
  EXPECT_EQ(s.cursor_row(), 25);
  s.line_feed();
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.row_text(24), padded("STATUS ROW 24"));
  EXPECT_EQ(s.row_text(25), padded("STATUS ROW 25"));
}

TEST(Screen, WriteAtClipsAndKeepsTheCursor) {
  Screen s;
  s.set_cursor(3, 4);
  // Columns 76 to 80 hold five characters, so F and G are cut off.
  s.write_at(2, 76, "ABCDEFG", 0x4E);
  EXPECT_EQ(s.row_text(2).substr(75), "ABCDE");
  EXPECT_EQ(s.row_text(3), padded("")) << "nothing spills onto the next row";
  EXPECT_EQ(s.at(2, 80).attr, 0x4E);
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cursor_col(), 4);
  s.write_at(26, 1, "off", 0x07);
  s.write_at(0, 1, "off", 0x07);
  // The comparison screen gets only the visible part of the writes, so a stray change in another
  // cell would show.
  Screen expected;
  expected.set_cursor(3, 4);
  expected.write_at(2, 76, "ABCDE", 0x4E);
  EXPECT_EQ(s, expected) << "rows off the screen are not written";
}

TEST(Screen, ClearToEolFromTheCursorInTheCurrentAttribute) {
  Screen s;
  s.write_at(7, 1, std::string(80, 'x'), 0x07);
  s.set_cursor(7, 11);
  s.set_attr(0x20);
  // The cursor's own column is cleared too: columns 1 to 10 keep their x and 11 to 80 turn blank.
  s.clear_to_eol();
  EXPECT_EQ(s.row_text(7), padded(std::string(10, 'x')));
  EXPECT_EQ(s.at(7, 10), (Cell{'x', 0x07}));
  EXPECT_EQ(s.at(7, 11), (Cell{' ', 0x20}));
  EXPECT_EQ(s.at(7, 80), (Cell{' ', 0x20}));
}

TEST(Screen, CursorAndWindowAreClamped) {
  Screen s;
  s.set_cursor(0, 200);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 80);
  s.set_cursor(99, -3);
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 1);
  // The window's limits are pulled into range as well: 0 becomes 1 and 40 becomes 25.
  s.set_window(0, 40);
  EXPECT_EQ(s.window_top(), 1);
  EXPECT_EQ(s.window_bottom(), 25);
  s.set_cursor(1, 1);
  s.backspace();
  EXPECT_EQ(s.cursor_col(), 1);
}

TEST(Screen, EqualityIgnoresHowTheScreenGotThere) {
  Screen a, b;
  a.write_at(1, 1, "x", 0x07);
  a.write_at(1, 1, " ", 0x07);
  EXPECT_EQ(a, b);
  // The version records that a was written to, though its cells are blank again, and does not
  // count for equality. Cursor visibility does.
  EXPECT_NE(a.version(), b.version());
  b.set_cursor_visible(false);
  EXPECT_NE(a, b);
}

TEST(Screen, TextPictureHas25RowsOf80) {
  Screen s;
  s.write_at(1, 1, "top", 0x07);
  s.write_at(25, 78, "end", 0x07);
  const std::string t = s.text();
  // The rows have one separator between them and none after the last: 2000 + 24 = 2024 characters.
  EXPECT_EQ(t.size(), 25u * 80u + 24u);
  EXPECT_EQ(t.substr(0, 3), "top");
  EXPECT_EQ(t.substr(t.size() - 3), "end");
}

// A foreground of 16 or more means blink: 31 is 16 + 15, so on red (4) it becomes 128 + 64 + 15 =
// 207.
TEST(Attribute, MakeAndSplit) {
  struct Row {
    const char* name;
    int16_t fg, bg, attr;
  } rows[] = {
      {"blinking white on red", 31, 4, 207},   {"light red on blue", 12, 1, 28},
      {"black on light grey", 0, 7, 0x70},     {"yellow on red", 14, 4, 0x4E},
      {"blinking blue on black", 17, 0, 0x81},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(make_attribute(row.fg, row.bg), row.attr);
    // No row uses -1, so an output left unset would be noticed.
    int16_t fg = -1, bg = -1;
    split_attribute(row.attr, fg, bg);
    EXPECT_EQ(fg, row.fg);
    EXPECT_EQ(bg, row.bg);
  }
  int16_t fg = 0, bg = 0;
  // Bit 7 is read as blink, which leaves three bits for the background.
  split_attribute(0xFF, fg, bg);  // bright background bits fold to 0..7
  EXPECT_EQ(fg, 31);
  EXPECT_EQ(bg, 7);
}

// Codes 1 and 24 to 27 map to their glyphs here, whereas cp437_text_to_utf8 passes control bytes
// through. Code 0 becomes a plain space, but 255 stays a no-break space.
TEST(Cp437, RenderedCharacters) {
  struct Row {
    const char* name;
    uint8_t ch;
    char32_t u;
  } rows[] = {
      {"NUL shows blank", 0, U' '},
      {"double horizontal", 0xCD, U'\u2550'},
      {"arrow up", 24, U'\u2191'},
      {"arrow down", 25, U'\u2193'},
      {"arrow right", 26, U'\u2192'},
      {"arrow left", 27, U'\u2190'},
      {"full block", 219, U'\u2588'},
      {"letter", 'A', U'A'},
      {"house", 127, U'\u2302'},
      {"C cedilla", 0x80, U'\u00C7'},
      {"double top left", 0xC9, U'\u2554'},
      {"light shade", 0xB0, U'\u2591'},
      {"smiley", 1, U'\u263A'},
      {"nbsp", 255, U'\u00A0'},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cp437_to_unicode(row.ch), row.u);
  }
}

}  // namespace
}  // namespace tallix
