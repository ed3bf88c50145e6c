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

// What display_text shows for a request, worked out without sending anything.
struct ComposedText {
  std::string plain;         // what the caller reads
  std::string caller;        // the bytes for a remote caller, the bell included (not the line end)
  std::string local;         // the bytes for the local console
  int16_t row = 1, col = 1;  // where the text begins
};

// Composes req on the tracked cursor of s without changing s: the text in its case, its
// colour codes turned into colours (or shown as typed for a raw echo), the position clamped
// to the text area or centred, and the bytes for the caller (positioned and coloured as the
// caller's terminal can show) and for the console. Puts req.text in its case_mode.
ComposedText compose_text(const Output& s, DisplayRequest& req);

// Shows req.text on the caller's link and the local console (what compose_text gives);
// changes req.text in place when case_mode asks for it.
void display_text(Output& s, DisplayRequest& req);
// The same for a request made on the spot.
inline void display_text(Output& s, DisplayRequest&& req) { display_text(s, req); }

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
