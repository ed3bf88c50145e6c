/*
 * Checks the 8 by 8 patterns from rom_font_glyph and the large letters draw_big_text makes of them
 * on a Screen. A glyph is eight bytes, one for each row from the top, with the highest bit on the
 * left. Each set bit becomes a character cell, a clear bit leaves its cell alone, and the next
 * letter starts eight columns on.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "term/screen.h"

namespace tallix {
namespace {

using Glyph = std::array<uint8_t, 8>;

// The top row of E, 0xFE, is 11111110: seven pixels and a gap on the right.
TEST(RomFont, KnownGlyphs) {
  struct Row {
    const char* name;
    uint8_t ch;
    Glyph glyph;
  } rows[] = {
      {"E", 'E', {0xFE, 0x62, 0x68, 0x78, 0x68, 0x62, 0xFE, 0x00}},
      {"R", 'R', {0xFC, 0x66, 0x66, 0x7C, 0x6C, 0x66, 0xE6, 0x00}},
      {"O", 'O', {0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0x6C, 0x38, 0x00}},
      {"!", '!', {0x30, 0x78, 0x78, 0x30, 0x30, 0x00, 0x30, 0x00}},
      {"#", '#', {0x6C, 0x6C, 0xFE, 0x6C, 0xFE, 0x6C, 0x6C, 0x00}},
      {"a", 'a', {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x76, 0x00}},
      {"0", '0', {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},
      {"smiley 1", 1, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
      {"blank 32", 32, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"blank 0", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"house 127", 127, {0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0x00}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rom_font_glyph(row.ch), row.glyph);
  }
}

TEST(RomFont, EveryPrintableCharacterButTheBlankHasPixels) {
  for (int ch = 33; ch < 127; ++ch) {
    SCOPED_TRACE(ch);
    const Glyph& g = rom_font_glyph(static_cast<uint8_t>(ch));
    // Glyph{} is all zeros, the same pattern as the blank.
    EXPECT_NE(g, Glyph{}) << "a printable character with an empty pattern";
  }
}

// The error screens' banner: "ERROR!" in '#' at row 8, column 20, blinking white on red.
TEST(DrawBigText, ErrorBanner) {
  Screen s;
  // Six letters of eight columns make 48, so the dots cover columns 20 to 67.
  s.write_at(8, 20, std::string(48, '.'), 0x07);  // background that cleared bits keep
  // 207 is 128 for blink, 4 * 16 for red and 15 for white.
  draw_big_text(s, "ERROR!", "#", 8, 20, 207);
  const char* expected[8] = {
      // E       R       R       O       R       !
      "#######.######..######....###...######....##....",
      ".##...#..##..##..##..##..##.##...##..##..####...",
      ".##.#....##..##..##..##.##...##..##..##..####...",
      ".####....#####...#####..##...##..#####....##....",
      ".##.#....##.##...##.##..##...##..##.##....##....",
      ".##...#..##..##..##..##..##.##...##..##.........",
      "#######.###..##.###..##...###...###..##...##....",
      "                                                ",
  };
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    std::string want = expected[r];
    if (r > 0)  // only row 8 had a background of dots
      for (auto& c : want)
        if (c == '.') c = ' ';
    // The text counts from 0, so index 19 is column 20.
    EXPECT_EQ(s.row_text(8 + r).substr(19, 48), want);
  }
  EXPECT_EQ(s.at(8, 20), (Cell{'#', 207}));
  EXPECT_EQ(s.at(8, 27), (Cell{'.', 0x07})) << "a cleared bit leaves the cell as it was";
  // Rows 7 and 16 and columns 19 and 68 border the banner and must stay untouched.
  EXPECT_EQ(s.row_text(7), std::string(80, ' '));
  EXPECT_EQ(s.row_text(16), std::string(80, ' '));
  EXPECT_EQ(s.at(8, 19).ch, ' ');
  EXPECT_EQ(s.at(8, 68).ch, ' ');
}

TEST(DrawBigText, EmptyFillDrawsFullBlocksAndClipsAtTheEdge) {
  Screen s;
  // The first glyph covers columns 75 to 82, so its last two are cut off at the edge.
  draw_big_text(s, "!!", "", 20, 75, 0x0F);
  // '!' row 0 is 0x30: columns 3 and 4 of each glyph.
  EXPECT_EQ(s.at(20, 77), (Cell{219, 0x0F}));
  EXPECT_EQ(s.at(20, 78), (Cell{219, 0x0F}));
  EXPECT_EQ(s.at(20, 79).ch, ' ');
  // Row 24 shows pattern row 4, again 0x30, and index 76 is column 77.
  EXPECT_EQ(s.row_text(24).substr(76, 2), std::string(2, static_cast<char>(219)));
  EXPECT_EQ(s.row_text(25).substr(76, 2), "  ")
      << "pattern row 5 is blank; row 6 is off the screen";
  // The second glyph starts at column 83, off the screen: nothing wraps onto row 21.
  EXPECT_EQ(s.row_text(21).substr(0, 10), std::string(10, ' '));
}

}  // namespace
}  // namespace tallix
