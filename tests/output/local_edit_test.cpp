// Editing on the local console: the destructive backspace of the caller's echo.
#include "output/local_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/output/screen_fixture.h"

namespace tallix::test {
namespace {

using LocalEditTest = ScreenTest;

TEST_F(LocalEditTest, LocalBackspace) {
  struct Row {
    const char* name;
    int start_row, start_col;
    int16_t row, col;          // the blanked cell
    int after_row, after_col;  // the console cursor afterwards
  };
  // The cell left of the cursor is blanked and the cursor ends one cell after it, so from column 1
  // it returns to where it was. At 23, 80 it stays on the blanked cell, since a further step would
  // scroll the text area.
  const std::vector<Row> rows = {
      {"inside a row", 5, 10, 5, 9, 5, 10},
      {"first column goes to the end of the row above", 5, 1, 4, 80, 5, 1},
      {"top left stays", 1, 1, 1, 1, 1, 2},
      {"last column", 7, 80, 7, 79, 7, 80},
      {"below the text area does not scroll", 24, 1, 23, 80, 23, 80},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fill_rows();
    // An unusual colour shows that the blank keeps the attribute of its cell.
    screen().at(row.row, row.col) = Cell{'X', 0x1E};
    std::string expected = screen().text();
    // A row takes 81 characters in text(), its 80 columns and a separator, so row 5, column 9 is
    // index 4 * 81 + 8 = 332.
    expected[(row.row - 1) * 81 + (row.col - 1)] = ' ';
    screen().set_cursor(row.start_row, row.start_col);
    int16_t r = 0, c = 0;
    local_backspace(s, r, c);
    EXPECT_EQ(r, row.row);
    EXPECT_EQ(c, row.col);
    EXPECT_EQ(screen().at(row.row, row.col).ch, ' ');
    EXPECT_EQ(screen().at(row.row, row.col).attr, 0x1E);
    EXPECT_EQ(screen().cursor_row(), row.after_row);
    EXPECT_EQ(screen().cursor_col(), row.after_col);
    EXPECT_EQ(screen().text(), expected);  // one cell changed, nothing scrolled
  }
}

}  // namespace
}  // namespace tallix::test
