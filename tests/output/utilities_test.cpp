// Erasing to the end of a line on both screens, the screen image and the version answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/clreol.h"
#include "output/scrsave.h"
#include "tests/output/screen_fixture.h"

namespace tallix::test {
namespace {

// Black on black; AnsiCallerAndConsole expects it right after each cursor move, followed by RESET.
const std::string BLACK = "\x1b[0;30;40m";

class ClearToEolTest : public ScreenTest {
 protected:
  // The hashes fill columns 6 to 80 (5 + 75 = 80) of rows 1 to 23, so the first five columns keep
  // the row label: "row5 " or "row22". The tracked cursor starts at 8,3, away from every cell the
  // tests erase, so that a moved cursor shows.
  ClearToEolTest() {
    fill_rows();
    for (int r = 1; r <= 23; ++r) screen().write_at(r, 6, std::string(75, '#'), 0x07);
    s.cursor_row = 8;
    s.cursor_col = 3;
  }
};

TEST_F(ClearToEolTest, OutsideTheTextAreaNothingHappens) {
  struct Row {
    int16_t row, col;
  };
  // Rows just outside 1 to 23 and columns just outside 1 to 80; each must leave the caller, the
  // screen and the tracked cursor alone.
  for (const Row& row : std::vector<Row>{{0, 1}, {24, 1}, {25, 5}, {-1, 5}, {1, 0}, {1, 81}}) {
    SCOPED_TRACE(std::to_string(row.row) + "," + std::to_string(row.col));
    const Screen before = screen();
    clear_to_eol(s, row.row, row.col, 0);
    EXPECT_EQ(link.sent, "");
    EXPECT_TRUE(screen() == before);
    EXPECT_EQ(s.cursor_row, 8);
    EXPECT_EQ(s.cursor_col, 3);
  }
}

TEST_F(ClearToEolTest, AnsiCallerAndConsole) {
  clear_to_eol(s, 5, 10, 1);
  // The colour goes out before the erase because a terminal fills erased cells with the current
  // background. Colour 1 gives 44 (blue) here and 0x1F in the screen cells.
  EXPECT_EQ(link.sent,
            at(5, 10) + BLACK + RESET + "\x1b[1;37;44m\x1b[0K" + at(5, 10) + BLACK + RESET);
  // Column 10 itself is erased: 9 characters stay and 71 blanks follow, 80 in all.
  EXPECT_EQ(screen().row_text(5), "row5 ####" + std::string(71, ' '));
  EXPECT_EQ(screen().at(5, 9).attr, 0x07);
  EXPECT_EQ(screen().at(5, 10).attr, 0x1F);
  EXPECT_EQ(screen().at(5, 80).attr, 0x1F);
  EXPECT_EQ(screen().row_text(6).substr(0, 6), "row6 #");
  EXPECT_EQ(s.cursor_row, 5);
  EXPECT_EQ(s.cursor_col, 10);
  EXPECT_EQ(screen().cursor_row(), 5);
  EXPECT_EQ(screen().cursor_col(), 10);
}

TEST_F(ClearToEolTest, CallerWithoutAnsiGetsNothing) {
  s.caller.ansi_detected = 0;
  clear_to_eol(s, 5, 10, 0);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(s.cursor_row, 5);
  EXPECT_EQ(s.cursor_col, 10);
  EXPECT_EQ(screen().row_text(5), "row5 ####" + std::string(71, ' '));
}

TEST_F(ClearToEolTest, LocalModeKeepsTheTrackedCursor) {
  s.caller.local_mode = 1;
  clear_to_eol(s, 5, 1, 0);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(screen().row_text(5), std::string(80, ' '));
  EXPECT_EQ(s.cursor_row, 8);
  EXPECT_EQ(s.cursor_col, 3);
  EXPECT_EQ(screen().cursor_row(), 8);
  EXPECT_EQ(screen().cursor_col(), 3);
}

TEST_F(ClearToEolTest, LastRowDoesNotScroll) {
  clear_to_eol(s, 23, 1, 0);
  // A scroll would have moved row 2's label up here.
  EXPECT_EQ(screen().row_text(1).substr(0, 5), "row1 ");
  EXPECT_EQ(screen().row_text(22).substr(0, 6), "row22#");
  EXPECT_EQ(screen().row_text(23), std::string(80, ' '));
  EXPECT_EQ(screen().row_text(24).substr(0, 6), "row24 ");
}

TEST_F(ClearToEolTest, DisplayOffLeavesTheConsole) {
  s.caller.screen_display = 0;
  const std::string before = screen().text();
  clear_to_eol(s, 5, 10, 0);
  EXPECT_EQ(screen().text(), before);
  EXPECT_NE(link.sent.find("\x1b[0K"), std::string::npos);
}

using SaveScreenTest = ScreenTest;

TEST_F(SaveScreenTest, CellsInRowOrderWithAttributeInTheHighByte) {
  // Attributes wrap at 256: row 25, column 80 gives 330, stored as 74. Character and attribute
  // differ in every cell, so swapped bytes cannot pass.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      screen().at(r, c) = Cell{static_cast<uint8_t>(r * 3 + c), static_cast<uint8_t>(r * 10 + c)};
  screen().at(1, 1) = Cell{'A', 0x07};
  screen().at(2, 1) = Cell{'B', 0x9E};
  screen().at(25, 80) = Cell{'Z', 0x70};
  SavedScreen image{};
  save_screen(s, image, 0, 1);
  EXPECT_EQ(image[0], 0x0741);
  // 0x9E42 is 40514, which a signed 16-bit cell holds as -25022.
  EXPECT_EQ(image[80], static_cast<int16_t>(0x9E42));
  EXPECT_LT(image[80], 0);  // attributes of 128 and more read as negative cells
  EXPECT_EQ(image[1999], 0x705A);
  for (int k = 0; k < 2000; ++k) {
    const Cell& cell = screen().at(k / 80 + 1, k % 80 + 1);
    // Without the unsigned cast, shifting a negative cell would extend its sign: -25022 >> 8 gives
    // -98, not 0x9E.
    const auto value = static_cast<uint16_t>(image[k]);
    ASSERT_EQ(value & 0xFF, cell.ch) << k;
    ASSERT_EQ(value >> 8, cell.attr) << k;
  }
}

}  // namespace
}  // namespace tallix::test
