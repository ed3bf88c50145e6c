// The text rules of the door's files: the parsed number, trimming and upper case.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

namespace tallix {
namespace {

TEST(ParsedNumber, TakesTheLeadingNumberAndRoundsIntoTheField) {
  struct Row {
    const char* name;
    std::string text;
    int16_t expected16;
    int32_t expected32;
  };
  // Blanks, tabs and line feeds are skipped even between digits, and reading stops at the first
  // character that cannot continue the number. The value is then rounded, halves going to the even
  // neighbour (25e-1 is 2.5 and gives 2), and held at the limits of the field: 40000 becomes 32767
  // in 16 bits but fits in 32.
  const std::vector<Row> rows = {
      {"plain", "45", 45, 45},
      {"number then a word", "45 minutes", 45, 45},
      {"letters", "GR", 0, 0},
      {"empty", "", 0, 0},
      {"rounds up", "45.6", 46, 46},
      {"half to even, down", "2.5", 2, 2},
      {"half to even, up", "3.5", 4, 4},
      {"negative", "-1", -1, -1},
      {"explicit plus", "+7", 7, 7},
      {"blanks, tabs and line feeds inside", " 1 \t2\n3 ", 123, 123},
      {"stops at the first other character", "12:30", 12, 12},
      {"exponent", "1E3", 1000, 1000},
      {"exponent with a sign", "25e-1", 2, 2},
      {"an E without digits ends the number", "7E", 7, 7},
      {"leading decimal point", ".75", 1, 1},
      {"a sign alone", "-", 0, 0},
      {"double sign", "--5", 0, 0},
      {"16 bits saturate high", "40000", 32767, 40000},
      {"16 bits saturate low", "-40000", -32768, -40000},
      {"32 bits saturate", "3000000000", 32767, 2147483647},
      {"beyond double range", "1E999", 32767, 2147483647},
      {"many leading zeros", std::string(500, '0') + "7", 7, 7},
      {"many blanks before the number", std::string(1000, ' ') + "12", 12, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_int16(row.text), row.expected16);
    EXPECT_EQ(parse_int32(row.text), row.expected32);
  }
}

// The value itself, sign of a zero included, is the C library's strtod's: for the whole
// numbers read without it as for the rest.
TEST(ParsedNumber, GivesTheValueStrtodGives) {
  // The long values pass what a double holds exactly: 9007199254740993 is 2^53 + 1 and has to
  // round to 9007199254740992, just as strtod rounds it.
  for (const char* text : {"0", "-0", "+0", "7", "-7", "000000000000045", "999999999999999",
                           "-999999999999999", "9999999999999999", "12345678901234567890",
                           "9007199254740993", "-9007199254740993", "2.5", "-0.0", "1e3"}) {
    SCOPED_TRACE(text);
    const double expected = std::strtod(text, nullptr);
    const double got = parsed_value(text);
    EXPECT_EQ(got, expected);
    // Zero and minus zero compare equal, so the line above cannot tell them apart; the sign bit
    // can.
    EXPECT_EQ(std::signbit(got), std::signbit(expected));
  }
}

TEST(Trim, RemovesBlanksOnlyFromTheEnds) {
  struct Row {
    const char* name;
    std::string text;
    // The sides are named for the end that is trimmed: left is the result of trim_left, which
    // keeps the trailing blanks.
    std::string both, left, right;
  };
  // The explicit length 2 keeps the NUL in the string; built from the literal alone it would stop
  // at "A" and test nothing.
  const std::vector<Row> rows = {
      {"blanks both sides", "  JOHN DOE  ", "JOHN DOE", "JOHN DOE  ", "  JOHN DOE"},
      {"only blanks", "    ", "", "", ""},
      {"empty", "", "", "", ""},
      {"tabs are not blanks", "\tX\t", "\tX\t", "\tX\t", "\tX\t"},
      {"NULs are not blanks", std::string("A\0", 2), std::string("A\0", 2), std::string("A\0", 2),
       std::string("A\0", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim(row.text), row.both);
    EXPECT_EQ(trim_left(row.text), row.left);
    EXPECT_EQ(trim_right(row.text), row.right);
  }
}

TEST(ToUpper, ChangesAsciiLettersOnly) {
  EXPECT_EQ(to_upper("c:\\pcb\\Users.sys"), "C:\\PCB\\USERS.SYS");
  // The t is no hex digit, so it ends the escape before it and is a letter of its own.
  EXPECT_EQ(to_upper("\x82t\xe9"), "\x82T\xe9");  // code-page bytes are left alone
}

// As printf's %0<width>d gives it, the C library's own output being the reference.
TEST(ZeroPadded, GivesWhatPrintfGives) {
  struct Row {
    int64_t value;
    int width;
  };
  // The width counts the minus sign, and zeros go after it: -5 in width 4 is -005. A longer number
  // is never cut, so 123 in width 2 stays 123. INT64_MIN is here because its magnitude does not
  // fit in an int64_t.
  const Row rows[] = {
      {0, 2},   {7, 2}, {12, 2}, {123, 2},    {-5, 2}, {-5, 4},        {5, 4},         {2026, 4},
      {-12, 3}, {9, 0}, {-9, 1}, {100000, 4}, {0, 0},  {INT64_MAX, 2}, {INT64_MIN, 2}, {-1234, 8},
  };
  for (const Row& row : rows) {
    // The longest result is INT64_MIN with 20 characters, well within the buffer.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%0*lld", row.width,
                  static_cast<long long>(row.value));
    SCOPED_TRACE(expected);
    EXPECT_EQ(zero_padded(row.value, row.width), expected);
  }
}

}  // namespace
}  // namespace tallix
