// The PC character set against the C library's own code page 437, CP437 text sent as
// UTF-8, UTF-8 typed by a caller folded back, and the caller link that does both.
#include "term/charset.h"
#include "tests/support/doubles/fake_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/link.h"
#include "platform/utf8_link.h"
#include "tests/support/reference_charset.h"

namespace tallix {
namespace {

// One decoder takes the whole string, so a character's parts add up across the calls. Nothing is
// flushed at the end: a character still incomplete there leaves no trace in the result.
std::string fold(const std::string& utf8) {
  Utf8ToCp437 d;
  std::string out;
  for (char c : utf8) d.feed(static_cast<uint8_t>(c), out);
  return out;
}

TEST(Charset, TheUpperHalfIsCodePage437AsTheCLibraryKnowsIt) {
  // An int, because a uint8_t could never exceed 0xFF and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(cp437_text_to_utf8(byte), test::reference_cp437_to_utf8(byte));
  }
}

TEST(Charset, EveryUpperHalfByteComesBackFromItsUtf8) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(fold(cp437_text_to_utf8(byte)), byte);
  }
}

// Every glyph leads back to its byte: the pictures of 1..31 and 127 as well as the upper
// half and ASCII; a character the set lacks to none.
TEST(Charset, EveryGlyphNamesItsByte) {
  // Starts at 1, so byte 0 is not covered. The lookup returns an optional, and an empty one fails
  // the comparison with b.
  for (int b = 1; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b))), b);
  }
  for (char32_t lacking : {U'\u20AC', U'\u2301', U'\u2303', U'\U0001F600', U'\uFFFF'}) {
    SCOPED_TRACE(static_cast<uint32_t>(lacking));
    EXPECT_EQ(unicode_to_cp437(lacking), std::nullopt);
  }
}

// Bytes below 0x80 pass unchanged, even 0x01 and 0x18, which have glyphs of their own; otherwise
// escape sequences and line ends would not survive.
TEST(Charset, OutputTranslatesOnlyTheUpperHalf) {
  const std::string text = "\x1b[7;8f\x1b[1;34;40m\xCD\xCD\xBA\x1b[0m\r\n\x07\x08\x0c\x01\x18 x";
  EXPECT_EQ(cp437_text_to_utf8(text),
            "\x1b[7;8f\x1b[1;34;40m\u2550\u2550\u2551\x1b[0m\r\n\x07\x08\x0c\x01\x18 x");
}

TEST(Charset, CallerInputFoldsToCp437) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
  };
  // What cannot be translated becomes 0xA8. A well-formed start that breaks off counts once: E2 95
  // followed by a gives one 0xA8 and the a. Bytes that can start or continue nothing count singly,
  // so the surrogate ED A0 80 gives three, as A0 may not follow ED.
  const std::vector<Row> rows = {
      {"ASCII, controls and escapes", "ab\r\x1b[A\x08\x7f", "ab\r\x1b[A\x08\x7f"},
      {"a box line", "\u2550", "\xCD"},
      {"accented letters", "\u00e9\u00c7", "\x82\x80"},
      {"no-break space", "\u00a0", "\xFF"},
      {"a character the set lacks", "\u20ac", "\xA8"},
      {"a four-byte character", "\U0001F600", "\xA8"},
      {"the glyph of a control code is no control", "\u263A\u2302", "\xA8\xA8"},
      {"a character broken off",
       "\xE2\x95"
       "a",
       "\xA8"
       "a"},
      {"a stray continuation byte", "\x90x", "\xA8x"},
      {"an overlong form", "\xC0\xAF", "\xA8\xA8"},
      {"a surrogate", "\xED\xA0\x80", "\xA8\xA8\xA8"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xA8\xA8\xA8\xA8"},
      {"a byte that starts nothing", "\xFFz", "\xA8z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fold(row.utf8), row.cp437);
  }
}

TEST(Charset, AnIncompleteCharacterWaitsForItsRest) {
  Utf8ToCp437 d;
  std::string out;
  d.feed(0xE2, out);
  d.feed(0x95, out);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(d.incomplete());
  d.feed(0x90, out);
  EXPECT_EQ(out, "\xCD");
  EXPECT_FALSE(d.incomplete());
}

// The link is opened in the constructor, so a test that wants it closed has to close it.
class Utf8LinkTest : public ::testing::Test {
 protected:
  Utf8LinkTest() {
    int16_t status = 0;
    link.open(1, status, 8, 0, 0, 3, 1);
  }
  // Comes before link, which is constructed on it.
  FakeLink inner;
  Utf8Link link{inner};
};

TEST_F(Utf8LinkTest, SendsUtf8AndGivesCp437Bytes) {
  link.send("\x1b[1;1f\xCD\xB0-");
  EXPECT_EQ(inner.sent, "\x1b[1;1f\u2550\u2591-");
  inner.input = "\u00e9x";
  ASSERT_TRUE(link.char_waiting());
  // The two UTF-8 bytes of the first letter come out as one. After the x, get_char returns 0 for
  // an empty line.
  EXPECT_EQ(link.get_char(), 0x82);
  EXPECT_EQ(link.get_char(), 'x');
  EXPECT_FALSE(link.char_waiting());
  EXPECT_EQ(link.get_char(), 0);
}

TEST_F(Utf8LinkTest, PartOfACharacterIsNotYetAByte) {
  inner.input = "\xE2\x95";
  EXPECT_FALSE(link.char_waiting());
  EXPECT_EQ(link.get_char(), 0);
  // This replaces the fake's input, so E2 95 can only come from what the link kept. With 90 they
  // make 0xCD.
  inner.input = "\x90";
  ASSERT_TRUE(link.char_waiting());
  EXPECT_EQ(link.get_char(), 0xCD);
}

TEST_F(Utf8LinkTest, FlushForgetsPartsAndTakenBytes) {
  inner.input = "ab\xE2";
  // Looking for a character already takes input off the inner link, so flush_input has to clear
  // the link's own store too. A kept "a" would be returned first, and a kept E2 would join 95 90
  // to make 0xCD.
  ASSERT_TRUE(link.char_waiting());  // "a" taken off the line
  link.flush_input();
  inner.input = "\x95\x90";
  EXPECT_EQ(link.get_char(), kNoCp437Character);  // a continuation without its start
  EXPECT_EQ(link.get_char(), kNoCp437Character);
  EXPECT_FALSE(link.char_waiting());
}

TEST_F(Utf8LinkTest, AClosedLinkHasNothingWaitingAndPassesTheRestOn) {
  // The byte lies ready on the inner link, but a closed link must not report it.
  inner.input = "x";
  link.close();
  EXPECT_FALSE(link.is_open());
  EXPECT_FALSE(link.char_waiting());
  EXPECT_EQ(inner.closes, 1);
  // Set on the inner link and read through the outer one, as the port number of the second open is
  // checked the other way round.
  inner.carrier_gone = true;
  int16_t status = 0;
  link.open(2, status, 8, 0, 0, 3, 1);
  EXPECT_EQ(inner.last_port, 2);
  EXPECT_EQ(status, 6484);
  EXPECT_TRUE(link.carrier_lost());
}

}  // namespace
}  // namespace tallix
