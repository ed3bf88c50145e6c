// The input loop fed the caller's bytes from the link: the first bytes give the request
// (length, echo, auto-enter, start column) and the session's display flags, the rest
// arrives from the caller. The result never exceeds the length asked for, and the
// cursors stay on the screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/link.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"
#include "vestry/input.h"
#include "vestry/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  fuzz::WorkDir work;  // an ending session may write files
  fuzz::InputReader in(data, size);
  const LocalTime start{2026, 12, 20, 10, 0, 0};
  FakeClock clock(start);
  HeadlessConsole console;
  FakeLink link;
  Session s{clock, console, link};
  s.console_chosen = true;
  console.screen().set_window(1, 23);
  s.caller.start_minutes_left = s.caller.minutes_left = 100;
  s.door_start_minute = static_cast<int16_t>(minute_of_day(start));
  s.caller.local_mode = 0;
  s.caller.connect_speed = "2400";
  s.caller.ansi_detected = -1;
  int16_t status = 0;
  link.open(1, status, 8, 0, 0, 3, 0);
  s.carrier_watch = true;

  const uint8_t mode = in.byte();
  s.caller.screen_display = (mode & 1) != 0 ? -1 : 0;
  s.caller.color_graphics = (mode & 2) != 0 ? -1 : 0;
  InputRequest req;
  req.echo = (mode & 4) != 0 ? 1 : 0;
  req.auto_enter = (mode & 8) != 0 ? 1 : 0;
  req.timeout_seconds = 30;
  req.max_len = static_cast<int16_t>(in.byte() % 200);
  req.echo_fg = static_cast<int16_t>(in.byte() % 16);
  req.row = static_cast<int16_t>(in.byte() % 24);
  req.col = static_cast<int16_t>(in.byte() % 81);
  req.prompt = "Your choice: ";
  link.input = std::string(in.rest());

  InputResult got;
  try {
    got = get_input(s, req);
  } catch (const DoorError&) {
    return 0;
  } catch (const ProgramExit&) {
    return 0;
  }
  if (req.max_len > 0 && got.is_line())
    fuzz::check(got.text.size() <= static_cast<size_t>(req.max_len),
                "the typed text is at most the length asked for");
  const Screen& scr = console.screen();
  fuzz::check(scr.cursor_row() >= 1 && scr.cursor_row() <= Screen::ROWS && scr.cursor_col() >= 1 &&
                  scr.cursor_col() <= Screen::COLS,
              "the console cursor stays on the screen");
  return 0;
}
