// The local destructive backspace.
#include "output/local_edit.h"

namespace tallix {

void local_backspace(Services& s, int16_t& row, int16_t& col) {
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

}  // namespace tallix
