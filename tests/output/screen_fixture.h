// A session on an in-memory console and a recording link, for the output-layer tests.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"
#include "tests/support/doubles/queued_console.h"
#include "vestry/session.h"

namespace tallix::test {

inline const std::string ESC = "\x1b";
inline const std::string RESET = "\x1b[0m";

// ESC [ row ; col f
inline std::string at(int row, int col) {
  return ESC + "[" + std::to_string(row) + ";" + std::to_string(col) + "f";
}

// An ANSI colour caller on a remote line, with the local display on.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    int16_t answer = 0;
    link.open(1, answer, 8, 0, 0, 3, 1);
    s.caller.ansi_detected = -1;
    s.caller.color_graphics = -1;
    s.caller.local_mode = 0;
    s.caller.screen_display = -1;
    console.screen().set_window(1, 23);
  }

  Screen& screen() { return console.screen(); }

  // Puts a recognisable text on every row of the local screen.
  void fill_rows() {
    for (int r = 1; r <= Screen::ROWS; ++r)
      screen().write_at(r, 1, "row" + std::to_string(r), 0x07);
  }

  FakeClock clock{LocalTime{1994, 3, 1, 14, 25, 0}};
  QueuedConsole console;
  FakeLink link;
  Session s{clock, console, link};
};

}  // namespace tallix::test
