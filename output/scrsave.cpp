// SCRSAVE: the local screen image for the sysop shell.
#include "output/scrsave.h"

namespace tallix {

void save_screen(const Services& s, SavedScreen& image, int16_t /*page*/, int16_t /*no_wait*/) {
  const Screen& scr = s.console->screen();
  size_t k = 0;
  for (int row = 1; row <= Screen::ROWS; ++row) {
    for (int col = 1; col <= Screen::COLS; ++col) {
      const Cell& cell = scr.at(row, col);
      image[k++] = static_cast<int16_t>(static_cast<uint16_t>((cell.attr << 8) | cell.ch));
    }
  }
}

}  // namespace tallix
