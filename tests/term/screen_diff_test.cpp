// The console's screen update: the difference between two frames and its application.
#include "term/screen_diff.h"
#include "tests/support/screen_views.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tallix {
namespace {

using test::expect_same_view;
using test::sample_screen;

// Checks that a screen update carries one frame to the next and that broken updates are turned
// down. Each edit is made on a copy of a sample frame, encoded by screen_update, then played by
// apply_screen_update onto another copy of the old frame, which must end up looking like the
// edited one. The size bounds catch an encoder that resends unchanged cells.
TEST(ScreenDiff, UpdatesTurnTheLastFrameIntoTheNewOne) {
  struct Row {
    const char* name;
    std::function<void(Screen&)> edit;
    size_t max_bytes;  // the update is a difference, not a screen
  };
  // Bounds are 3 cursor bytes, 4 per run header and 2 per cell. The two close changes span four
  // cells: one run over the gap costs 4 + 8 = 12, two runs of one cell also 2 * 6 = 12, so either
  // choice fits.
  const std::vector<Row> rows = {
      {"one cell",
       [](Screen& s) {
         s.at(10, 10) = Cell{'X', 0x1F};
       },
       3 + 4 + 2},
      {"attribute only", [](Screen& s) { s.at(3, 13).attr = 0x0C; }, 3 + 4 + 2},
      {"first and last cell",
       [](Screen& s) {
         s.at(1, 1) = Cell{'A', 0x07};
         s.at(25, 80) = Cell{'Z', 0x70};
       },
       3 + 2 * (4 + 2)},
      {"a status-line refresh", [](Screen& s) { s.write_at(25, 71, " 65", 0x70); }, 3 + 4 + 2 * 3},
      {"cursor only", [](Screen& s) { s.set_cursor(1, 80); }, 3},
      {"cursor hidden and half block",
       [](Screen& s) {
         s.set_cursor_visible(false);
         s.set_cursor_shape(CursorShape::HALF_BLOCK);
       },
       3},
      {"two changes close together",
       [](Screen& s) {
         s.at(5, 1) = Cell{'a', 0x07};
         s.at(5, 4) = Cell{'b', 0x07};
       },
       3 + 4 + 4 * 2},
      {"the whole screen", [](Screen& s) { s.clear_all(0x1E); }, 3 + 4 + 4000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Screen from = sample_screen();
    Screen to = from;
    row.edit(to);
    const std::string update = wire::screen_update(from, to, false);
    ASSERT_FALSE(update.empty());
    EXPECT_LE(update.size(), row.max_bytes);
    Screen seen = from;
    ASSERT_TRUE(wire::apply_screen_update(seen, update));
    expect_same_view(seen, to);
  }
  // Nothing changed: nothing to send. A full update draws any screen into any other.
  EXPECT_EQ(wire::screen_update(sample_screen(), sample_screen(), false), "");
  // The target matches neither argument, so a plain difference would leave 0x4F wherever the blank
  // frame and the sample agree.
  Screen other;
  other.clear_all(0x4F);
  ASSERT_TRUE(
      wire::apply_screen_update(other, wire::screen_update(Screen{}, sample_screen(), true)));
  expect_same_view(other, sample_screen());
}

TEST(ScreenDiff, MalformedUpdatesAreRefused) {
  const std::string good = wire::screen_update(Screen{}, sample_screen(), false);
  ASSERT_GT(good.size(), 10u);
  struct Row {
    const char* name;
    std::string update;
  };
  // Explicit lengths keep the zero bytes. Run fields are low byte first: start 0x07CF is cell
  // 1999, counted from 0, and a count of 2 ends one past the 2000 cells. The literal is split so
  // that a and b are not read as hex digits.
  const std::vector<Row> rows = {
      {"empty", ""},
      {"cursor without its flags", std::string("\x01\x01", 2)},
      {"cursor row 0", std::string("\x00\x01\x01", 3)},
      {"cursor column 81", std::string("\x01\x51\x01", 3)},
      {"run header cut short", std::string("\x01\x01\x01\x00", 4)},
      {"run past the last cell", std::string("\x01\x01\x01\xCF\x07\x02\x00"
                                             "a\x07"
                                             "b\x07",
                                             11)},
      {"cells cut short", good.substr(0, good.size() - 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Screen s;
    EXPECT_FALSE(wire::apply_screen_update(s, row.update));
  }
}

}  // namespace
}  // namespace tallix
