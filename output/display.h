// The output layer: every text for the caller and the local text area goes through here.
#pragma once
#include <cstdint>
#include <string>

#include "output/output.h"

namespace tallix {

// The parameter block of display_text, with the defaults the main flow resets to.
struct DisplayRequest {
  std::string text;
  int16_t fg = 15;
  int16_t bg = 0;
  int16_t blink = 0;
  int16_t beep = 0;
  int16_t row = 0;  // 0: keep cursor_row
  int16_t col = 0;  // 0: keep cursor_col
  int16_t new_line = 1;
  int16_t centre = 0;
  int16_t case_mode = 0;  // 1 upper, -1 lower
  int16_t colour_codes = 1;
};

// Shows req.text on the caller's link and the local console; changes req.text in place
// when case_mode asks for it.
void display_text(Output& s, DisplayRequest& req);

// A shorthand for one-off texts.
void show(Output& s, std::string text, int16_t fg, int16_t new_line = 1, int16_t centre = 0,
          int16_t row = 0, int16_t col = 0, int16_t blink = 0, int16_t beep = 0,
          int16_t colour_codes = 1, int16_t bg = 0);

// The caller's bytes of display_text without sending anything (for tests and tools):
// the same request on the same state gives the bytes display_text would send to a remote
// caller (the bell included, the line end of new_line not). Changes no state.
std::string caller_bytes(Output& s, DisplayRequest req);

void clear_screen(Output& s, int16_t& bg);
inline void clear_screen(Output& s) {
  int16_t bg = 0;
  clear_screen(s, bg);
}
void new_lines(Output& s, int16_t count);

// The colour pieces: foreground ESC + "[1;33;", background "40m".
void ansi_color_sequences(const Output& s, int16_t fg, int16_t bg, std::string& fg_piece,
                          std::string& bg_piece);
// Removes the prefixed colour codes ("*{", "%*^", ...) from a plain text from `start` (1-based).
void strip_colour_codes(std::string& text, size_t start);

}  // namespace tallix
