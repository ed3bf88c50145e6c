// The output layer: every text for the caller and the local text area goes through here.
#pragma once
#include <cstdint>
#include <string>

#include "output/output.h"

namespace tallix {

// How display_text changes the letters of a text before it is shown.
enum class CaseMode : int8_t { AsWritten, Upper, Lower };

// What display_text shows and how, with the defaults the main flow resets to. Built with
// designated initialisers: display_text(s, {.text = "Hello", .fg = 14, .centre = true}).
struct DisplayRequest {
  std::string text;
  int16_t fg = 15;
  int16_t bg = 0;
  int16_t row = 0;       // 0: keep cursor_row
  int16_t col = 0;       // 0: keep cursor_col
  bool new_line = true;  // a line end follows the text
  bool centre = false;   // centred on the row (texts of up to 80 characters)
  bool blink = false;
  bool beep = false;  // the caller's bell rings after the text
  CaseMode case_mode = CaseMode::AsWritten;
  bool colour_codes = true;  // the colour-code language is interpreted
};

// Shows req.text on the caller's link and the local console; changes req.text in place
// when case_mode asks for it.
void display_text(Output& s, DisplayRequest& req);
// The same for a request made on the spot.
inline void display_text(Output& s, DisplayRequest&& req) { display_text(s, req); }

// The caller's bytes of display_text without sending anything (for tests and tools):
// the same request on the same state gives the bytes display_text would send to a remote
// caller (the bell included, the line end of new_line not). Changes no state.
std::string caller_bytes(const Output& s, DisplayRequest req);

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
