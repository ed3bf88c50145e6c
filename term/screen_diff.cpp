/*
 * Turns the difference between two screens into bytes and replays such bytes onto another screen.
 * Cells are numbered 0 to 1999 row by row, so a run may cross from one row into the next. Both
 * directions share the little-endian 16-bit helpers and must agree on the layout. The current
 * attribute and the text window are not carried.
 */
#include "term/screen_diff.h"

namespace tallix::wire {

namespace {
void put_u16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The caller must have checked that two bytes remain at `at`. The casts to uint8_t keep a byte
// above 127 from being sign-extended.
unsigned u16_at(std::string_view s, size_t at) {
  return static_cast<uint8_t>(s[at]) |
         (static_cast<unsigned>(static_cast<uint8_t>(s[at + 1])) << 8);
}
constexpr int CELLS = Screen::ROWS * Screen::COLS;
// Two runs closer than this are sent as one: a run header costs two cells.
constexpr int MERGE_GAP = 2;

// The const reference picks the const `at`, so comparing frames does not raise their version.
const Cell& cell_at(const Screen& s, int index) {
  return s.at(index / Screen::COLS + 1, index % Screen::COLS + 1);
}
}  // namespace

std::string screen_update(const Screen& from, const Screen& to, bool full) {
  std::string runs;
  int i = 0;
  while (i < CELLS) {
    if (!full && cell_at(from, i) == cell_at(to, i)) {
      ++i;
      continue;
    }
    // A run from i to the last differing cell with no gap wider than MERGE_GAP.
    int end = i + 1;  // one past the last differing cell
    if (full) {
      end = CELLS;
    } else {
      int k = end;
      // With cells 10 and 13 differing, k reaches 13 while end is 11, so end becomes 14 and one
      // run of 4 cells covers both.
      while (k < CELLS && k - end <= MERGE_GAP) {
        if (!(cell_at(from, k) == cell_at(to, k))) end = k + 1;
        ++k;
      }
    }
    put_u16(runs, static_cast<unsigned>(i));
    put_u16(runs, static_cast<unsigned>(end - i));
    for (int k = i; k < end; ++k) {
      runs.push_back(static_cast<char>(cell_at(to, k).ch));
      runs.push_back(static_cast<char>(cell_at(to, k).attr));
    }
    i = end;
  }
  const bool cursor_same =
      from.cursor_row() == to.cursor_row() && from.cursor_col() == to.cursor_col() &&
      from.cursor_visible() == to.cursor_visible() && from.cursor_shape() == to.cursor_shape();
  // A cursor change alone still gives a three-byte update with no runs.
  if (!full && runs.empty() && cursor_same) return {};
  std::string out;
  out.push_back(static_cast<char>(to.cursor_row()));
  out.push_back(static_cast<char>(to.cursor_col()));
  out.push_back(static_cast<char>((to.cursor_visible() ? 1 : 0) |
                                  (to.cursor_shape() == CursorShape::HALF_BLOCK ? 2 : 0)));
  return out + runs;
}

bool apply_screen_update(Screen& screen, std::string_view u) {
  if (u.size() < 3) return false;
  const int row = static_cast<uint8_t>(u[0]), col = static_cast<uint8_t>(u[1]);
  if (row < 1 || row > Screen::ROWS || col < 1 || col > Screen::COLS) return false;
  size_t at = 3;
  while (at < u.size()) {
    if (u.size() - at < 4) return false;
    const unsigned start = u16_at(u, at), count = u16_at(u, at + 2);
    at += 4;
    // Checked before the run is written, because Screen::at would clamp an index past the end onto
    // real cells. Start 1999 with count 1 passes, with count 2 fails. Runs applied earlier stay on
    // the screen.
    if (start + count > static_cast<unsigned>(CELLS) || u.size() - at < size_t{count} * 2)
      return false;
    for (unsigned k = 0; k < count; ++k) {
      const int index = static_cast<int>(start + k);
      screen.at(index / Screen::COLS + 1, index % Screen::COLS + 1) =
          Cell{static_cast<uint8_t>(u[at]), static_cast<uint8_t>(u[at + 1])};
      at += 2;
    }
  }
  screen.set_cursor(row, col);
  screen.set_cursor_visible((u[2] & 1) != 0);
  screen.set_cursor_shape((u[2] & 2) != 0 ? CursorShape::HALF_BLOCK : CursorShape::UNDERLINE);
  return true;
}

}  // namespace tallix::wire
