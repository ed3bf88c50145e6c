// Screens for the tests of the screen difference and the console socket: a sample frame, and
// the check that two screens show the same. Header only, so that the terminal model's tests
// need nothing but that model.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "term/screen.h"

namespace tallix::test {

// Cells and cursor of two screens agree.
inline void expect_same_view(const Screen& a, const Screen& b) {
  for (int r = 1; r <= Screen::ROWS; ++r)
    for (int c = 1; c <= Screen::COLS; ++c)
      ASSERT_TRUE(a.at(r, c) == b.at(r, c)) << "row " << r << " col " << c;
  EXPECT_EQ(a.cursor_row(), b.cursor_row());
  EXPECT_EQ(a.cursor_col(), b.cursor_col());
  EXPECT_EQ(a.cursor_visible(), b.cursor_visible());
  EXPECT_EQ(a.cursor_shape(), b.cursor_shape());
}

// A frame like the statistics screen with its status lines.
inline Screen sample_screen() {
  Screen s;
  s.write_at(3, 13, "Current File Stats: PAT SAMPLE", 0x0E);
  s.write_at(24, 1, std::string(80, ' '), 0x70);
  s.write_at(25, 1, " HOME=Help", 0x70);
  s.set_cursor(12, 40);
  return s;
}

}  // namespace tallix::test
