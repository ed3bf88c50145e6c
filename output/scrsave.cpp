// SCRSAVE: the local screen image for the sysop shell, the local destructive backspace
// and the operating system's version.
#include "output/scrsave.h"

namespace tallix {

void save_screen(const Output& s, SavedScreen& image, int16_t /*page*/, int16_t /*no_wait*/) {
  const Screen& scr = s.console->screen();
  size_t k = 0;
  for (int row = 1; row <= Screen::ROWS; ++row) {
    for (int col = 1; col <= Screen::COLS; ++col) {
      const Cell& cell = scr.at(row, col);
      image[k++] = static_cast<int16_t>(static_cast<uint16_t>((cell.attr << 8) | cell.ch));
    }
  }
}

void local_backspace(Output& s, int16_t& row, int16_t& col) {
  Screen& scr = s.console->screen();
  int r = scr.cursor_row(), c = scr.cursor_col();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = Screen::COLS;
  }
  // The blank keeps the cell's attribute, as the teletype output does; the cursor then
  // stands behind it, without scrolling.
  Cell& cell = scr.at(r, c);
  scr.write_at(r, c, " ", cell.attr);
  if (c < Screen::COLS)
    scr.set_cursor(r, c + 1);
  else if (r < scr.window_bottom())
    scr.set_cursor(r + 1, 1);
  else
    scr.set_cursor(r, c);
  s.console->present();
  row = static_cast<int16_t>(r);
  col = static_cast<int16_t>(c);
}

void dos_version(int16_t& major, int16_t& minor) {
  major = 7;
  minor = 0;
}

}  // namespace tallix
