// The output layer's colour-code processing: display_text on a session with a fake clock,
// console and link. The first bytes give the request's flags and the session's state; the
// rest is the text. What display_text sends must be what compose_text composed for it,
// and the cursor must stay on the screen. strip_colour_codes runs on the same text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "output/display.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "tests/support/display_bytes.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"
#include "vestry/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  fuzz::InputReader in(data, size);
  FakeClock clock(LocalTime{1994, 3, 1, 14, 25, 0});
  HeadlessConsole console;
  FakeLink link;
  Session s{clock, console, link};
  int16_t answer = 0;
  link.open(1, answer, 8, 0, 0, 3, 1);

  const uint8_t mode = in.byte();
  s.caller.color_graphics = (mode & 1) != 0 ? -1 : 0;
  s.caller.ansi_detected = (mode & 2) != 0 ? -1 : 0;
  s.caller.screen_display = (mode & 4) != 0 ? -1 : 0;
  s.caller.local_mode = (mode & 8) != 0 ? 1 : 0;
  s.raw_next_output = (mode & 16) != 0;
  console.screen().set_window(1, 23);
  s.cursor_row = static_cast<int16_t>(1 + in.byte() % 25);
  s.cursor_col = static_cast<int16_t>(1 + in.byte() % 80);

  DisplayRequest req;
  req.fg = static_cast<int16_t>(in.byte() % 32);
  req.bg = static_cast<int16_t>(in.byte() % 8);
  const uint8_t flags = in.byte();
  req.blink = (flags & 1) != 0 ? 1 : 0;
  req.beep = (flags & 2) != 0 ? 1 : 0;
  req.new_line = (flags & 4) != 0 ? 1 : 0;
  req.centre = (flags & 8) != 0 ? 1 : 0;
  req.colour_codes = (flags & 16) != 0 ? 1 : 0;
  constexpr std::array kCaseModes{CaseMode::Lower, CaseMode::AsWritten, CaseMode::Upper};
  req.case_mode = kCaseModes[(flags >> 5) % 3];
  req.row = static_cast<int16_t>(in.byte() % 26);
  req.col = static_cast<int16_t>(in.byte() % 81);
  const size_t strip_from = in.byte();
  req.text = std::string(in.rest());

  const std::string expected =
      s.caller.local_mode == 1 ? std::string() : test::caller_bytes(s, req);
  display_text(s, req);
  // The new line that follows the text is sent on its own, after the text's bytes.
  fuzz::check(req.new_line != 0 ? link.sent.compare(0, expected.size(), expected) == 0
                                : link.sent == expected,
              "display_text sends what compose_text gives");
  const Screen& scr = console.screen();
  fuzz::check(scr.cursor_row() >= 1 && scr.cursor_row() <= Screen::ROWS && scr.cursor_col() >= 1 &&
                  scr.cursor_col() <= Screen::COLS,
              "the console cursor stays on the screen");
  fuzz::check(s.cursor_col >= 1 && s.cursor_col <= Screen::COLS, "cursor_col inside 1..80");

  std::string stripped = req.text;
  strip_colour_codes(stripped, strip_from);
  fuzz::check(stripped.size() <= req.text.size(), "stripping never adds characters");
  return 0;
}
