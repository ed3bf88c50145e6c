// The local console's truth: an 80 x 25 PC text screen of CP437 characters and
// attribute bytes, a cursor and a text window.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/charset.h"

namespace tallix {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t { UNDERLINE, HALF_BLOCK };

class Screen {
 public:
  static constexpr int ROWS = 25;
  static constexpr int COLS = 80;

  Screen();
  // Equal when cells, cursor, attribute and window agree (the version is not compared).
  bool operator==(const Screen& other) const;

  // Rows and columns count from 1.
  Cell& at(int row, int col);
  const Cell& at(int row, int col) const;

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void set_cursor(int row, int col);  // clamped to the screen
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_visible(bool v) {
    cursor_visible_ = v;
    ++version_;
  }
  CursorShape cursor_shape() const { return cursor_shape_; }
  void set_cursor_shape(CursorShape s) {
    cursor_shape_ = s;
    ++version_;
  }

  // Current attribute for teletype output and clears.
  uint8_t attr() const { return attr_; }
  void set_attr(uint8_t a) {
    attr_ = a;
    ++version_;
  }

  // Text window (rows only; the door scrolls 1..23 and keeps 24..25).
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }
  void set_window(int top, int bottom);

  // Teletype output of one CP437 character at the cursor with the current attribute:
  // advances, wraps at column 80, scrolls the window at its bottom.
  void put_char(uint8_t ch);
  void carriage_return();
  void line_feed();  // next row; scrolls the window when on its bottom row
  void backspace();  // cursor one left (not past column 1), no erase
  // Writes text at a position with an attribute, without moving the cursor; clipped at col 80.
  void write_at(int row, int col, std::string_view cp437, uint8_t attr);
  // Fills the window rows with blanks in attr and homes the cursor to the window's top left.
  void clear_window(uint8_t attr);
  void clear_all(uint8_t attr);
  // Blanks from the cursor to the end of its row in the current attribute.
  void clear_to_eol();
  void scroll_window_up();

  // A text picture for tests: one line per row, characters only (CP437 as bytes,
  // trailing blanks kept). rows 1..25 joined by '\n'.
  std::string text() const;
  std::string row_text(int row) const;  // one row, 80 characters

  uint64_t version() const { return version_; }  // changes on every modification

 private:
  std::array<Cell, ROWS * COLS> cells_{};
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::UNDERLINE;
  uint8_t attr_ = 0x07;
  int window_top_ = 1, window_bottom_ = ROWS;
  bool wrap_pending_ = false;  // the last column was written; the next character wraps
  uint64_t version_ = 0;
};

// Attribute helpers: foreground 0..31 (16..31 blinking), background 0..7.
int16_t make_attribute(int16_t fg, int16_t bg);
void split_attribute(int16_t attribute, int16_t& fg, int16_t& bg);

// The block-letter banner: 8x8 PC ROM font patterns for characters 0..127.
const std::array<uint8_t, 8>& rom_font_glyph(uint8_t ch);
void draw_big_text(Screen& s, std::string_view text, std::string_view fill, int row, int col,
                   uint8_t attr);

}  // namespace tallix
