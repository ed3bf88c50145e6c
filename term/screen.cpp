#include "term/screen.h"

#include <algorithm>

namespace tallix {

namespace {
int clamp_row(int row) { return std::clamp(row, 1, Screen::ROWS); }
int clamp_col(int col) { return std::clamp(col, 1, Screen::COLS); }
}  // namespace

Screen::Screen() = default;

bool Screen::operator==(const Screen& o) const {
  return cells_ == o.cells_ && cursor_row_ == o.cursor_row_ && cursor_col_ == o.cursor_col_ &&
         cursor_visible_ == o.cursor_visible_ && cursor_shape_ == o.cursor_shape_ &&
         attr_ == o.attr_ && window_top_ == o.window_top_ && window_bottom_ == o.window_bottom_;
}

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
  row = clamp_row(row);
  col = clamp_col(col);
  // The frame puts the cursor back on every pass of its input loop: a cursor that stays where
  // it is changes nothing a renderer draws, so the consoles are not asked to compare again.
  if (row == cursor_row_ && col == cursor_col_) return;
  cursor_row_ = row;
  cursor_col_ = col;
  ++version_;
}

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

void Screen::backspace() {
  wrap_pending_ = false;
  if (cursor_col_ > 1) --cursor_col_;
  ++version_;
}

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

void Screen::clear_to_eol() {
  for (int c = cursor_col_; c <= COLS; ++c)
    cells_[(cursor_row_ - 1) * COLS + (c - 1)] = Cell{' ', attr_};
  ++version_;
}

void Screen::scroll_window_up() {
  auto row_begin = [this](int r) { return cells_.begin() + (r - 1) * COLS; };
  std::copy(row_begin(window_top_ + 1), row_begin(window_bottom_ + 1), row_begin(window_top_));
  std::fill(row_begin(window_bottom_), row_begin(window_bottom_ + 1), Cell{' ', attr_});
  ++version_;
}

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

int16_t make_attribute(int16_t fg, int16_t bg) {
  int16_t a = static_cast<int16_t>((bg & 15) * 16 + (fg & 15));
  if (fg & 16) a = static_cast<int16_t>(a + 128);
  return a;
}

void split_attribute(int16_t attribute, int16_t& fg, int16_t& bg) {
  fg = static_cast<int16_t>(attribute & 15);
  if (attribute & 128) fg = static_cast<int16_t>(fg + 16);
  bg = static_cast<int16_t>((attribute / 16) & 7);
}

void draw_big_text(Screen& s, std::string_view text, std::string_view fill, int row, int col,
                   uint8_t attr) {
  const uint8_t pen = fill.empty() ? 219 : static_cast<uint8_t>(fill[0]);
  for (int r = 0; r < 8; ++r) {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto& glyph = rom_font_glyph(static_cast<uint8_t>(text[i]));
      for (int bit = 7; bit >= 0; --bit) {
        if (!(glyph[r] & (1 << bit))) continue;
        const int y = row + r;
        const int x = col + 8 * static_cast<int>(i) + 7 - bit;
        // Cells that would fall off the screen are not drawn (the BIOS would have wrapped
        // them onto other rows).
        if (y < 1 || y > Screen::ROWS || x < 1 || x > Screen::COLS) continue;
        s.at(y, x) = Cell{pen, attr};
      }
    }
  }
}

}  // namespace tallix
