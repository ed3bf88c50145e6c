// The number formats and the status text that the screen and the log share.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door.h"

namespace tallix {
namespace {

// Commas are counted from the right over the digits alone: if the sign counted too, -123 would
// come out as -,123. INT32_MIN is a row because its magnitude, 2147483648, does not fit in an
// int32_t, so plain negation would overflow.
TEST(FormatThousands, GroupsOfThree) {
  struct Row {
    int32_t value;
    const char* expected;
  };
  const Row rows[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {12345678, "12,345,678"},
      {INT32_MAX, "2,147,483,647"},
      {-5, "-5"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {INT32_MIN, "-2,147,483,648"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(format_thousands(row.value), row.expected);
  }
}

TEST(FormatRatio, ShortDecimal) {
  struct Row {
    float value;
    const char* expected;
  };
  // Some of these values have no exact float, so the text depends on rounding: 123456.7f is stored
  // as 123456.703125 and must still read 123456.7. A value that rounds to nothing keeps a single 0
  // and loses its sign, as -0.00000004f does.
  const Row rows[] = {
      {2.33f, "2.33"},
      {10.0f, "10"},
      {1.5f, "1.5"},
      {0.5f, ".5"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {2.29f, "2.29"},
      {2.3f, "2.3"},
      {11.25f, "11.25"},
      {0.05f, ".05"},
      {100.0f, "100"},
      {123456.7f, "123456.7"},
      {1234567.0f, "1234567"},
      {-2.5f, "-2.5"},
      {-0.25f, "-.25"},
      // A value halfway between two last digits goes to the even one, as printf rounds.
      {100000.25f, "100000.2"},
      {100000.75f, "100000.8"},
      {1234567.5f, "1234568"},
      {1234568.5f, "1234568"},
      {0.1f, ".1"},
      {-0.00000004f, "0"},
      {999999.94f, "999999.9"},
      // From ten million on, the whole number in full rather than an exponent.
      {21474836.0f, "21474836"},
      {static_cast<float>(2147483647.0), "2147483648"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(format_ratio(row.value), row.expected);
  }
}

// Seven significant digits as the C library's printf rounds them, for floats of every
// magnitude and their neighbours: printf's "%.*f" of the value, trimmed as the screen shows
// it, is the reference.
TEST(FormatRatio, RoundsAsPrintfForEveryMagnitude) {
  // Works out the expected text without calling format_ratio. For -0.25 the steps give -0.2500000,
  // -0.25, 0.25, .25 and at last -.25.
  auto reference = [](float value) {
    const double v = value;
    double whole = v < 0 ? -v : v;
    int digits = 0;
    // Counts the digits before the point, which leaves 7 - digits decimals: 12.5 counts 2 and
    // prints as 12.50000. Below one the count is 0, so seven decimals are printed.
    for (double p = 1; p <= whole; p *= 10) ++digits;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", digits >= 7 ? 0 : 7 - digits, v);
    std::string text = buf;
    // Without a point the last zeros belong to the number itself: 10000000 would shrink to 1.
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // The sign is set aside so that the check for a leading zero sees the digits first; the return
    // leaves it off when only 0 remains.
    const bool negative = text.front() == '-';
    if (negative) text.erase(0, 1);
    if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.erase(0, 1);
    return text == "0" ? text : (negative ? "-" : "") + text;
  };
  for (int exponent = -40; exponent <= 70; ++exponent) {
    for (uint32_t mantissa : {0u, 1u, 0x2AAAAAu, 0x400000u, 0x555555u, 0x7FFFFEu, 0x7FFFFFu}) {
      // Assembles an IEEE single from its fields: exponent 0 with mantissa 0x400000 is 1.5. The
      // biased exponent runs from 87 to 197, so the pattern is never a subnormal, an infinity or a
      // NaN.
      const uint32_t bits = (static_cast<uint32_t>(exponent + 127) << 23) | mantissa;
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // From mantissa 0 the neighbour toward zero falls below the power of two, where floats lie
      // closer together.
      for (float v : {value, -value, std::nextafter(value, 0.0f), std::nextafter(value, 1e30f)}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(format_ratio(v), reference(v));
      }
    }
  }
}

TEST(StatusText, EveryStatus) {
  struct Row {
    const char* name;
    int16_t status;
    int32_t req_file, req_byte;
    float file_ratio, byte_ratio;
    bool strict;
    int32_t allowance;
    const char* expected;
  };
  // The status is given, not worked out from the ratios, so only the wording is under test. A
  // required ratio of 0 reads as Exempt, and the BYTES figure appears in the strict rows alone.
  const Row rows[] = {
      {"0, both required", 0, 5, 3, 1, 1, false, 0, "Status= FILE:OK / BYTE:OK"},
      {"0, bytes exempt (two blanks)", 0, 5, 0, 1, 0, false, 0, "Status= FILE:OK /  BYTE:Exempt"},
      {"0, files exempt", 0, 0, 3, 0, 1, false, 0, "Status= FILE:Exempt / BYTE:OK"},
      {"0, all exempt", 0, 0, 0, 0, 0, false, 0, "Status= FILE:Exempt /  BYTE:Exempt"},
      {"2", 2, 5, 3, 1, 3.5f, false, 0, "Status= FILE:OK / BYTE: [3.5:1]"},
      {"4", 4, 5, 3, 5, 1, false, 0, "Status= FILE: [5:1] / BYTE:OK"},
      {"6", 6, 2, 10, 2.5f, 11.25f, false, 0, "Status= FILE: [2.5:1] / BYTE:Exceeds [11.25:1]"},
      {"7", 7, 5, 3, 0, 0, false, 0, "Status= Has not uploaded - may not download"},
      {"ratio below one", 4, 1, 3, 0.5f, 1, false, 0, "Status= FILE: [.5:1] / BYTE:OK"},
      {"strict allowance", 0, 5, 3, 1, 1, true, 123456, "Status= FILE:OK / BYTE:OK  BYTES:123,456"},
      {"strict with status 2", 2, 5, 3, 1, 3, true, 0, "Status= FILE:OK / BYTE: [3:1]  BYTES:0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorConfig config;
    config.strict_mode = row.strict;
    RequirementRecord req;
    req.required_file_ratio = row.req_file;
    req.required_byte_ratio = row.req_byte;
    RatioEvaluation eval;
    eval.status = row.status;
    eval.file_ratio = row.file_ratio;
    eval.byte_ratio = row.byte_ratio;
    eval.download_allowance = row.allowance;
    EXPECT_EQ(status_text(config, req, eval), row.expected);
  }
}

}  // namespace
}  // namespace tallix
