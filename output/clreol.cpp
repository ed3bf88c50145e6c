// CLREOL: erases the rest of a line of the text area on the local console and, for an
// ANSI caller, on the caller's screen.
#include "output/clreol.h"

#include "output/display.h"

namespace tallix {

namespace {
void place_cursor(Output& s, int16_t row, int16_t col) {
  display_text(s, {.text = "", .fg = 0, .bg = 0, .row = row, .col = col, .new_line = false});
}
}  // namespace

void clear_to_eol(Output& s, int16_t row, int16_t col, int16_t bg) {
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  std::string fg_piece, bg_piece;
  ansi_color_sequences(s, 15, bg, fg_piece, bg_piece);
  const std::string erase = fg_piece + bg_piece + s.escape_char + "[0K";

  if (local_display_on(s.caller)) {
    // The erase is done on the screen itself, without the line end that would scroll the
    // text area when the erased row is its last.
    Screen& scr = s.console->screen();
    const uint8_t attr = (!caller_has_colour(s.caller) || bg < 1 || bg > 7)
                             ? 0x0F
                             : static_cast<uint8_t>((bg << 4) | 0x0F);
    scr.set_cursor(row, col);
    scr.set_attr(attr);
    scr.clear_to_eol();
    s.console->present();
  }
  if (caller_is_remote(s.caller)) {
    place_cursor(s, row, col);
    if (caller_has_ansi(s.caller)) s.link->send(erase);
  }
  place_cursor(s, 0, 0);
  s.console->screen().set_cursor(s.cursor_row, s.cursor_col);
}

}  // namespace tallix
