// What the output layer works with: the clock, the sysop's console and the caller's link,
// the caller record (how the caller sees text), and the layer's own state (the cursor,
// line ends, the status lines).
#pragma once
#include <cstdint>
#include <string>

#include "dropfile/caller_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"

namespace tallix {

// The services of a run. `clock` is swapped while a console is offered (its waits then
// also serve the console socket), so the parts hold it by pointer.
struct Services {
  Services(Clock& clk, Console& con, Link& lnk) : clock(&clk), console(&con), link(&lnk) {}
  Clock* clock;
  Console* console;
  Link* link;
  int32_t seconds_now() const { return seconds_since_midnight(clock->now()); }
};

struct Output : Services {
  using Services::Services;

  CallerRecord caller;

  // Identity of the door (set by the main flow), for the status lines.
  std::string door_title = "TALLIX";
  std::string door_version = " 1.4";

  // Where the next text goes, and how lines end on the caller's side.
  int16_t cursor_row = 1;
  int16_t cursor_col = 1;
  bool raw_next_output = false;
  std::string line_end = "\r\n";
  std::string escape_char = "\x1b";

  // The status lines (rows 24 and 25) and the time accounting.
  int16_t key_help_shown = 0;
  int16_t minutes_in_door = 0;
  int16_t door_start_minute = 0;

  // The line the input loop last read (new_lines looks at it).
  std::string input_text;
};

}  // namespace tallix
