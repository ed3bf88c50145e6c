/*
 * Keeps a text screen in memory as a grid of character and attribute cells, with a cursor and a
 * scrolling window of rows. Characters go through put_char, which moves the cursor and leaves row
 * changes to line_feed, which scrolls at the window's bottom; write_at and draw_big_text place
 * cells directly and leave the cursor alone. Rows and columns count from 1. Operations that may
 * change the screen raise version_, so a changed number means the screen may differ. The free
 * functions pack colours into attributes and map characters to Unicode.
 */
#include "platform/screen.h"

#include <algorithm>

namespace tallix {

namespace {
int clamp_row(int row) { return std::clamp(row, 1, Screen::ROWS); }
int clamp_col(int col) { return std::clamp(col, 1, Screen::COLS); }
}  // namespace

Screen::Screen() = default;

// version_ is not compared: two screens that reached the same state by different steps are equal.
bool Screen::operator==(const Screen& o) const {
  return cells_ == o.cells_ && cursor_row_ == o.cursor_row_ && cursor_col_ == o.cursor_col_ &&
         cursor_visible_ == o.cursor_visible_ && cursor_shape_ == o.cursor_shape_ &&
         attr_ == o.attr_ && window_top_ == o.window_top_ && window_bottom_ == o.window_bottom_;
}

// Raises version_ even if the caller only reads, since the returned reference can be written
// through. Code that only looks should use the const overload.
Cell& Screen::at(int row, int col) {
  // Callers get a cell even for a position off the screen (the nearest one), so that a
  // stray coordinate never writes outside the cells.
  ++version_;
  return cells_[(clamp_row(row) - 1) * COLS + (clamp_col(col) - 1)];
}

const Cell& Screen::at(int row, int col) const {
  return cells_[(clamp_row(row) - 1) * COLS + (clamp_col(col) - 1)];
}

void Screen::set_cursor(int row, int col) {
  wrap_pending_ = false;
  cursor_row_ = clamp_row(row);
  cursor_col_ = clamp_col(col);
  ++version_;
}

// Takes the two rows in either order and includes both in the window. The cursor stays where it
// is, even if that is now outside the window.
void Screen::set_window(int top, int bottom) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  if (bottom < top) std::swap(top, bottom);
  window_top_ = top;
  window_bottom_ = bottom;
  ++version_;
}

void Screen::put_char(uint8_t ch) {
  if (wrap_pending_) {
    // The last column was written before: this character starts the next row.
    wrap_pending_ = false;
    cursor_col_ = 1;
    // May scroll the window, so the cell below is worked out only after this call has settled the
    // row.
    line_feed();
  }
  cells_[(cursor_row_ - 1) * COLS + (cursor_col_ - 1)] = Cell{ch, attr_};
  ++version_;
  if (cursor_col_ < COLS) {
    ++cursor_col_;
  } else {
    // The wrap waits for the next character, so that a full row followed by a line end
    // does not leave an empty row (or scroll the window) in between.
    wrap_pending_ = true;
  }
}

void Screen::carriage_return() {
  wrap_pending_ = false;
  cursor_col_ = 1;
  ++version_;
}

// Keeps the column; a return to column 1 is carriage_return's work. Dropping the pending wrap here
// keeps the next character from moving down a second row.
void Screen::line_feed() {
  wrap_pending_ = false;
  if (cursor_row_ == window_bottom_) {
    scroll_window_up();
  } else if (cursor_row_ < ROWS) {
    // Below the window (the status rows) the cursor moves down but nothing scrolls.
    ++cursor_row_;
  }
  ++version_;
}

// Moves only: the character under the new position stays, and column 1 is a stop, not a step to
// the row above.
void Screen::backspace() {
  wrap_pending_ = false;
  if (cursor_col_ > 1) --cursor_col_;
  ++version_;
}

// Uses its own attribute and neither moves the cursor nor touches a pending wrap, so it can draw
// in the middle of other output. Text is clipped at both edges: "ABCD" at column -1 shows "CD" in
// columns 1 and 2.
void Screen::write_at(int row, int col, std::string_view cp437, uint8_t attr) {
  if (row < 1 || row > ROWS || col > COLS) return;
  for (size_t i = 0; i < cp437.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c > COLS) break;
    if (c < 1) continue;
    cells_[(row - 1) * COLS + (c - 1)] = Cell{static_cast<uint8_t>(cp437[i]), attr};
  }
  ++version_;
}

// Rows outside the window keep their content, and the cursor goes to the window's first row, not
// the screen's.
void Screen::clear_window(uint8_t attr) {
  wrap_pending_ = false;
  for (int r = window_top_; r <= window_bottom_; ++r)
    for (int c = 1; c <= COLS; ++c) cells_[(r - 1) * COLS + (c - 1)] = Cell{' ', attr};
  cursor_row_ = window_top_;
  cursor_col_ = 1;
  ++version_;
}

void Screen::clear_all(uint8_t attr) {
  wrap_pending_ = false;
  cells_.fill(Cell{' ', attr});
  cursor_row_ = 1;
  cursor_col_ = 1;
  ++version_;
}

// Blanks take the current attribute, the cursor's own cell is included, and the cursor does not
// move.
void Screen::clear_to_eol() {
  for (int c = cursor_col_; c <= COLS; ++c)
    cells_[(cursor_row_ - 1) * COLS + (c - 1)] = Cell{' ', attr_};
  ++version_;
}

void Screen::scroll_window_up() {
  // Row r starts at cell (r - 1) * COLS, so the row after the last one gives the end of the cells,
  // a valid end for the ranges below.
  auto row_begin = [this](int r) { return cells_.begin() + (r - 1) * COLS; };
  // The ranges overlap, but a forward copy to a lower position reads each cell before it is
  // overwritten. In a one-row window the range is empty and only the fill acts.
  std::copy(row_begin(window_top_ + 1), row_begin(window_bottom_ + 1), row_begin(window_top_));
  std::fill(row_begin(window_bottom_), row_begin(window_bottom_ + 1), Cell{' ', attr_});
  ++version_;
}

// Gives the raw character codes, not Unicode, and always COLS of them, trailing blanks included. A
// row off the screen gives the nearest one.
std::string Screen::row_text(int row) const {
  std::string out(COLS, ' ');
  for (int c = 1; c <= COLS; ++c) out[c - 1] = static_cast<char>(at(row, c).ch);
  return out;
}

std::string Screen::text() const {
  std::string out;
  out.reserve(ROWS * (COLS + 1));
  for (int r = 1; r <= ROWS; ++r) {
    if (r > 1) out += '\n';
    out += row_text(r);
  }
  return out;
}

// The low four bits hold the foreground, the bits above them the background, and foreground bit 16
// moves to bit 128. Foreground 20 on background 1 gives 1 * 16 + 4 + 128 = 148.
int16_t make_attribute(int16_t fg, int16_t bg) {
  int16_t a = static_cast<int16_t>((bg & 15) * 16 + (fg & 15));
  if (fg & 16) a = static_cast<int16_t>(a + 128);
  return a;
}

// For 148 the foreground is 4 + 16 = 20 and the background is 9 & 7 = 1; the mask keeps bit 128
// out of the background.
void split_attribute(int16_t attribute, int16_t& fg, int16_t& bg) {
  fg = static_cast<int16_t>(attribute & 15);
  if (attribute & 128) fg = static_cast<int16_t>(fg + 16);
  bg = static_cast<int16_t>((attribute / 16) & 7);
}

// Each set glyph bit becomes one cell, so a character takes 8 rows and 8 columns. Clear bits leave
// what is already on the screen.
void draw_big_text(Screen& s, std::string_view text, std::string_view fill, int row, int col,
                   uint8_t attr) {
  // 219 is the full block, U+2588 in the table of cp437_to_unicode.
  const uint8_t pen = fill.empty() ? 219 : static_cast<uint8_t>(fill[0]);
  for (int r = 0; r < 8; ++r) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto& glyph = rom_font_glyph(static_cast<uint8_t>(text[i]));
      for (int bit = 7; bit >= 0; --bit) {
        if (!(glyph[r] & (1 << bit))) continue;
        const int y = row + r;
        // Bit 7 is the leftmost pixel: with col 1, the second character's bit 7 lands in column 9
        // and its bit 0 in column 16.
        const int x = col + 8 * static_cast<int>(i) + 7 - bit;
        // Cells that would fall off the screen are not drawn (the BIOS would have wrapped
        // them onto other rows).
        if (y < 1 || y > Screen::ROWS || x < 1 || x > Screen::COLS) continue;
        s.at(y, x) = Cell{pen, attr};
      }
    }
  }
}

char32_t cp437_to_unicode(uint8_t ch) {
  // The glyphs of the PC character set; 0 shows as a blank.
  static constexpr char32_t low[32] = {
      U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
      U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
      U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
      U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
  static constexpr char32_t high[128] = {
      U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
      U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
      U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
      U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
      U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
      U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
      U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
      U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
      U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
      U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
      U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
      U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
      U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
      U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
      U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
      U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};
  // Codes 32 to 126 are the same in Unicode; 127 has a glyph of its own, and codes from 128 index
  // the second table, so 219 reads high[91].
  if (ch < 32) return low[ch];
  if (ch == 127) return U'\u2302';
  if (ch < 127) return ch;
  return high[ch - 128];
}

}  // namespace tallix
