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

// The services of a run. Start-up replaces the console (once the record says local or
// remote) and the link (by its UTF-8 wrapper), so the parts hold all three by pointer.
struct Services {
  Services(Clock& clk, Console& con, Link& lnk) : clock(&clk), console(&con), link(&lnk) {}
  Clock* clock;
  Console* console;
  Link* link;
  int32_t seconds_now() const { return seconds_since_midnight(clock->now()); }
};

// Where the next text goes and how lines end on the caller's side: kept by display_text,
// new_lines and clear_screen.
struct TextCursor {
  int16_t cursor_row = 1;
  int16_t cursor_col = 1;
  bool raw_next_output = false;  // the next text is an echo: shown as typed, codes and all
  std::string line_end = "\r\n";
  std::string escape_char = "\x1b";
};

// The sysop's status lines (rows 24 and 25) and the door's time accounting: kept by
// refresh_status_lines and toggle_key_help.
struct StatusLines {
  // Identity of the door (set by the main flow), for the status view.
  std::string door_title = "TALLIX";
  std::string door_version = " 1.4";
  bool key_help_shown = false;
  int16_t minutes_in_door = 0;
  int16_t door_start_minute = 0;
};

// How the caller record decides what the output layer does. The record keeps the drop
// file's own values (-1 or 0 for yes and no, 1 for a local session); these read them.
inline bool caller_is_remote(const CallerRecord& c) { return c.local_mode != 1; }
inline bool caller_has_ansi(const CallerRecord& c) { return c.ansi_detected == -1; }
inline bool caller_has_colour(const CallerRecord& c) { return c.color_graphics == -1; }
inline bool local_display_on(const CallerRecord& c) { return c.screen_display == -1; }

// Everything the output layer works with: the services, the caller record and its own parts.
struct Output : Services, TextCursor, StatusLines {
  using Services::Services;

  CallerRecord caller;
};

}  // namespace tallix
