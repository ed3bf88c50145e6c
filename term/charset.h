// The PC character set (code page 437) and Unicode: the one table of glyphs, used by the
// local console's renderer, the key decoder and a caller's UTF-8 terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallix {

// CP437 byte -> Unicode code point of its glyph (0 shows as a blank, 1..31 and 127 as the
// PC's pictures: a smiling face, arrows, ...).
char32_t cp437_to_unicode(uint8_t ch);

// Unicode code point -> the CP437 byte whose glyph it is: ASCII as itself, the glyphs of
// 1..31, 127 and 128..255 as their bytes; nothing for a character the set does not have.
std::optional<uint8_t> unicode_to_cp437(char32_t u);

// The UTF-8 bytes of one code point.
std::string utf8_of(char32_t u);

// Door output for a UTF-8 terminal: every byte 128..255 becomes its glyph in UTF-8. Bytes
// below 128 pass unchanged: the door sends the caller no glyph below 32, only control
// bytes (BEL, BS, LF, FF, CR) and escape sequences, which are ASCII.
std::string cp437_text_to_utf8(std::string_view cp437);

// The character-set probe's test text, sent at the start of a line just before a
// cursor-position request: U+00A2 (the cent sign) in UTF-8, one column wide on every
// terminal, in two bytes (C2 A2) that no character set takes as controls. A terminal that
// decodes UTF-8 shows one character; a CP437 terminal, or a board that translates the
// door's CP437 for its caller, shows two.
inline constexpr std::string_view kCharsetProbeText = "\xC2\xA2";
// Whether the cursor's column after the probe text (sent in column 1) is a UTF-8 terminal's.
inline constexpr bool probe_column_shows_utf8(int column) { return column == 2; }

// What a caller's character the PC set lacks is folded to: a byte of the upper half (the
// inverted question mark), so that it counts as a key where any key will do and, as every
// byte above 127, is typed into no line.
inline constexpr uint8_t kNoCp437Character = 0xA8;

// UTF-8 from a caller's terminal folded back into CP437, one byte at a time, so that a
// character split over two reads is still one character. ASCII passes unchanged; a
// character of the set's upper half gives its byte; any other character, and a byte that
// is no part of well-formed UTF-8, gives kNoCp437Character. A non-ASCII character never
// becomes an ASCII byte.
class Utf8ToCp437 {
 public:
  // Appends what `b` completes to `out` (nothing while a character is still incomplete).
  void feed(uint8_t b, std::string& out);
  // Forgets an incomplete character.
  void reset() { need_ = 0; }
  bool incomplete() const { return need_ > 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;                      // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next continuation byte must lie in
};

}  // namespace tallix
