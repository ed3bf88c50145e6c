#include "term/charset.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tallix {

namespace {

// The glyphs of the PC character set; 0 shows as a blank.
constexpr char32_t kLow[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t kHigh[128] = {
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

constexpr char32_t glyph_of(uint8_t ch) {
  if (ch >= 128) return kHigh[ch - 128];
  if (ch == 127) return U'\u2302';
  if (ch >= 32) return ch;
  return kLow[ch];
}

// Every glyph of the set once (those of 1..31, 127 and 128..255), sorted by code point, for
// a binary search. Made by the compiler: a constant of the program's, not a table that
// each process builds and holds in its own memory.
constexpr auto kByCodePoint = [] {
  std::array<std::pair<char32_t, uint8_t>, 160> t{};
  size_t n = 0;
  for (int b = 1; b < 256; ++b)
    if (b < 0x20 || b >= 0x7f)
      t[n++] = {glyph_of(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
  std::sort(t.begin(), t.begin() + static_cast<long>(n));
  return t;
}();

}  // namespace

char32_t cp437_to_unicode(uint8_t ch) { return glyph_of(ch); }

std::optional<uint8_t> unicode_to_cp437(char32_t u) {
  if (u < 0x80) return static_cast<uint8_t>(u);
  auto it = std::lower_bound(kByCodePoint.begin(), kByCodePoint.end(),
                             std::pair<char32_t, uint8_t>{u, 0});
  if (it == kByCodePoint.end() || it->first != u) return std::nullopt;
  return it->second;
}

// The lead byte tells the length and each further byte carries six bits: U+2502 becomes E2 94 82.
std::string utf8_of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (u >> 18));
    s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

std::string cp437_text_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    // Low bytes stay as they are so that control codes and escape sequences still work: through
    // the glyph table, ESC (0x1B) would become a left arrow.
    if (b < 0x80)
      out += c;
    else
      out += utf8_of(cp437_to_unicode(b));
  }
  return out;
}

void Utf8ToCp437::feed(uint8_t b, std::string& out) {
  if (need_ > 0) {
    if (b >= low_ && b <= high_) {
      code_ = (code_ << 6) | (b & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ == 0) {
        const std::optional<uint8_t> c = unicode_to_cp437(code_);
        out += static_cast<char>(c && *c >= 0x80 ? *c : kNoCp437Character);
      }
      return;
    }
    // The character broke off: it counts as one unknown character, and b starts afresh.
    need_ = 0;
    out += static_cast<char>(kNoCp437Character);
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
    return;
  }
  // Lead bytes and the range of the byte after them, as well-formed UTF-8 allows: no
  // overlong forms, no surrogates, nothing above U+10FFFF.
  struct Lead {
    uint8_t first, last;
    int need;
    uint8_t mask, low, high;
  };
  static constexpr Lead LEADS[] = {
      {0xC2, 0xDF, 1, 0x1F, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0x0F, 0xA0, 0xBF},
      {0xE1, 0xEC, 2, 0x0F, 0x80, 0xBF}, {0xED, 0xED, 2, 0x0F, 0x80, 0x9F},
      {0xEE, 0xEF, 2, 0x0F, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x07, 0x90, 0xBF},
      {0xF1, 0xF3, 3, 0x07, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x07, 0x80, 0x8F},
  };
  for (const Lead& l : LEADS) {
    if (b < l.first || b > l.last) continue;
    code_ = b & l.mask;
    need_ = l.need;
    low_ = l.low;
    high_ = l.high;
    return;
  }
  out += static_cast<char>(
      kNoCp437Character);  // a stray continuation byte or a byte that never starts a character
}

}  // namespace tallix
