/*
 * Runs stored and made-up session records through gather() and make_bulletin(), then checks the
 * bytes that come out. The output is held against fixtures byte for byte, and also for properties
 * that must hold whatever the data: page size, line width, hidden names and plain ASCII.
 * pages_of() and without_escapes() reduce the raw terminal output to countable lines and columns.
 * The last test covers the number and ratio texts by themselves.
 */
#include "standings/bulletin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "term/charset.h"

namespace tallix::standings {
namespace {

// Binary mode keeps CR LF and high bytes as stored, which the byte comparisons need. A file that
// cannot be opened gives an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALLIX_SOURCE_DIR) + "/tests/data/standings/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

BoardStandings sample() {
  std::istringstream in(fixture("sessions.jsonl"));
  return gather(in, {});
}

// The pages of a bulletin, each a list of its lines without their CR LF.
std::vector<std::vector<std::string>> pages_of(const std::string& bytes,
                                               const std::string& page_break) {
  std::vector<std::vector<std::string>> pages(1);
  std::string text = bytes;
  // Each page break shrinks to the single byte 0x01 so that the loop below can work byte by byte.
  // This needs a page_break that is not empty and a bulletin without 0x01 of its own.
  for (size_t at = 0; (at = text.find(page_break, at)) != std::string::npos;) {
    text.replace(at, page_break.size(), "\x01");
  }
  std::string line;
  for (const char c : text) {
    if (c == '\x01') {
      // A break before any output opens no page, so a bulletin that starts by clearing the screen
      // gets no empty first page. Bytes since the last CR LF stay in `line` and join the next
      // page's first line.
      if (!pages.back().empty() || !line.empty()) pages.emplace_back();
      continue;
    }
    line += c;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      pages.back().push_back(line.substr(0, line.size() - 2));
      line.clear();
    }
  }
  EXPECT_EQ(line, "\x1b[0m");  // all that follows the last line is the colour reset
  return pages;
}

std::string without_escapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape runs up to its first ASCII letter, which the loop's own ++i then steps over:
    // "\x1b[1;33mAB" becomes "AB".
    if (s[i] == '\x1b') {
      while (i < s.size() && !((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(Bulletin, BytesMatchTheFixturesInEveryFormat) {
  const BoardStandings b = sample();
  BulletinOptions o;
  o.period_text = "2026-12-01 to 2026-12-03";
  EXPECT_EQ(make_bulletin(b, o), fixture("bulletin.ans"));
  o.format = BulletinFormat::AnsiUtf8;
  EXPECT_EQ(make_bulletin(b, o), fixture("bulletin-utf8.ans"));
  o.format = BulletinFormat::Ascii;
  o.show_names = false;
  o.top = 3;
  EXPECT_EQ(make_bulletin(b, o), fixture("bulletin.txt"));
}

TEST(Bulletin, UtfEightIsTheSameScreenAsThePcCharacterSet) {
  const BoardStandings b = sample();
  BulletinOptions o;
  const std::string cp437 = make_bulletin(b, o);
  o.format = BulletinFormat::AnsiUtf8;
  EXPECT_EQ(make_bulletin(b, o), cp437_text_to_utf8(cp437));
  // Plain ASCII is the same in both encodings, so the equality above means little unless the
  // bulletin holds high bytes. These two checks make sure that it does.
  EXPECT_NE(cp437.find("\x8FSA NORD"), std::string::npos);  // the PC set's capital A ring
  EXPECT_NE(cp437.find(std::string(79, '\xCD')), std::string::npos);
}

TEST(Bulletin, EveryPageFitsTwentyThreeRowsOfSeventyNineColumns) {
  // Callers over their ratio beyond the first page's room go on to pages of their own.
  std::string records;
  for (int i = 0; i < 60; ++i)
    records += "{\"time\":\"2026-12-01T10:00:00\",\"name\":\"CALLER " + std::to_string(i) +
               "\",\"file_ratio\":9,\"byte_ratio\":1,\"req_file_ratio\":5,\"over_ratio\":true}\n";
  std::istringstream in(records);
  const BoardStandings b = gather(in, {});
  BulletinOptions o;
  const auto pages = pages_of(make_bulletin(b, o), "\x1b[2J\x1b[H");
  ASSERT_GE(pages.size(), 4u);
  size_t named = 0;
  for (const auto& page : pages) {
    EXPECT_LE(page.size(), static_cast<size_t>(BULLETIN_PAGE_ROWS));
    for (const auto& line : page) {
      // The default format uses one byte for each column, so once the escapes are gone the byte
      // count is the width.
      EXPECT_LE(without_escapes(line).size(), 79u) << line;
      if (line.find("CALLER ") != std::string::npos) ++named;
    }
  }
  EXPECT_EQ(named, 60u);  // every one of them, once (none is a top uploader: no bytes)
}

TEST(Bulletin, HiddenNamesNameNoCallerOverRatio) {
  const BoardStandings b = sample();
  BulletinOptions o;
  o.format = BulletinFormat::Ascii;
  o.show_names = false;
  o.top = 1;
  const std::string text = make_bulletin(b, o);
  EXPECT_EQ(text.find("PAT SAMPLE"), std::string::npos);
  EXPECT_NE(text.find("(a caller of level 20)"), std::string::npos);
  // Where char is signed, a byte such as 0xC4 is negative and would pass the comparison without
  // the cast.
  for (const char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(Bulletin, NumbersAndRatiosAsTheDoorWritesThem) {
  EXPECT_EQ(grouped(0), "0");
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(1000), "1,000");
  EXPECT_EQ(grouped(-1234567), "-1,234,567");
  EXPECT_EQ(grouped(5497558138880), "5,497,558,138,880");
  EXPECT_EQ(ratio_text(2.4), "2.4");
  EXPECT_EQ(ratio_text(10), "10");
  // Trailing zeros are dropped along with a bare point. The double nearest to 1.005 lies just
  // below it, so even rounding to two decimals gives 1.00, written "1".
  EXPECT_EQ(ratio_text(0.004), "0");
  EXPECT_EQ(ratio_text(1.005), "1");
}

}  // namespace
}  // namespace tallix::standings
