// The caller bulletin: an 80-column screen of the board's standings for a BBS to show at
// logon or from a menu, at most 23 rows a page.
#pragma once
#include <string>

#include "standings/standings.h"

namespace tallix::standings {

enum class BulletinFormat {
  AnsiCp437,  // a .ANS file: ANSI colours, the PC character set
  AnsiUtf8,   // the same screen in UTF-8
  Ascii,      // no colours, plain ASCII, for boards without ANSI
};

struct BulletinOptions {
  BulletinFormat format = BulletinFormat::AnsiCp437;
  size_t top = 8;           // rows of top uploaders
  bool show_names = true;   // false: callers over their ratio are not named
  std::string period_text;  // "12-01-2026 to 12-31-2026", or empty for every record
};

constexpr int BULLETIN_PAGE_ROWS = 23;

// The bulletin's bytes: pages of at most 23 rows of CR LF lines; a page after the first
// begins by clearing the screen (a form feed in ASCII).
std::string make_bulletin(const BoardStandings& board, const BulletinOptions& options);

// 1,234,567
std::string grouped(int64_t value);
// 2.4, 10, 0.5: at most two decimals, no trailing zeros.
std::string ratio_text(double value);

}  // namespace tallix::standings
