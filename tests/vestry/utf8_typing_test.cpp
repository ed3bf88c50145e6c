// What a caller on a UTF-8 terminal can type into a line: ASCII only, as every caller. A
// character above 127 is not accepted, whether the PC set has it or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8_link.h"
#include "tests/vestry/harness.h"
#include "vestry/input.h"

namespace tallix::test {
namespace {

TEST(Utf8Typing, OnlyAsciiIsTypedIntoALine) {
  struct Row {
    const char* name;
    std::string typed;  // UTF-8, between "x" and "y"
    std::string taken;
  };
  const std::vector<Row> rows = {
      {"ASCII", "a", "a"},
      {"a letter the PC set has above 127 (e acute)", "\u00e9", ""},
      {"a box line the PC set has", "\u2500", ""},
      {"a character the PC set lacks (euro sign)", "\u20ac", ""},
      {"a four-byte character", "\U0001F600", ""},
      {"a byte that is no UTF-8", "\xFF", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.remote();
    h.s.caller.drop_kind = CHAIN_TXT;  // the end writes nothing back
    Utf8Link utf8(h.link);
    h.s.link = &utf8;
    h.link.at(100, "x" + row.typed + "y\r");
    InputRequest r;
    r.auto_enter = 1;
    r.echo = 1;
    const InputResult got = get_input(h.s, r);
    EXPECT_TRUE(got.is_line());
    EXPECT_EQ(got.text, "x" + row.taken + "y");
  }
}

}  // namespace
}  // namespace tallix::test
