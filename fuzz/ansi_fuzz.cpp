// The console's ANSI interpreter fed the input in pieces (each piece's length from one
// byte), checking after every piece that the cursor and the window stay on the screen, and
// at the end that the screen is the one the same bytes give when fed in one piece.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "term/ansi.h"
#include "term/screen.h"

namespace {

void check_screen(const tallix::Screen& s) {
  using tallix::Screen;
  using tallix::fuzz::check;
  check(s.cursor_row() >= 1 && s.cursor_row() <= Screen::ROWS, "cursor row inside 1..25");
  check(s.cursor_col() >= 1 && s.cursor_col() <= Screen::COLS, "cursor column inside 1..80");
  check(s.window_top() >= 1 && s.window_top() <= s.window_bottom() &&
            s.window_bottom() <= Screen::ROWS,
        "text window inside the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  fuzz::InputReader in(data, size);
  Screen screen;
  // The door's text window, as the session keeps it.
  if ((in.byte() & 1) != 0) screen.set_window(1, 23);
  AnsiInterpreter ansi(screen);
  int bells = 0;
  ansi.bell = [&] { ++bells; };
  ansi.unhandled = [](std::string_view whole) {
    fuzz::check(!whole.empty(), "a dropped sequence is not empty");
  };
  Screen whole = screen;
  std::string all;
  while (!in.empty()) {
    const size_t n = in.byte();
    const std::string_view piece = in.take(n == 0 ? 1 : n);
    ansi.feed(piece);
    all.append(piece);
    check_screen(screen);
  }
  AnsiInterpreter at_once(whole);
  at_once.feed(all);
  fuzz::check(whole == screen, "a sequence split across feeds does what it does whole");
  return 0;
}
