#include "platform/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rounding.h"

namespace tallix {

namespace {

// The value of a sign and at most 15 digits, which a double holds exactly; NaN for any
// other number. The files' numbers are nearly all such, and for them the C library's strtod
// (its code and its tables, pages that nothing else of a session touches) gives the same.
double whole_number_value(std::string_view num) {
  const bool negative = !num.empty() && num[0] == '-';
  if (!num.empty() && (num[0] == '-' || num[0] == '+')) num.remove_prefix(1);
  if (num.empty() || num.size() > 15) return std::numeric_limits<double>::quiet_NaN();
  int64_t value = 0;
  for (char c : num) {
    if (c < '0' || c > '9') return std::numeric_limits<double>::quiet_NaN();
    value = value * 10 + (c - '0');
  }
  const auto v = static_cast<double>(value);
  return negative ? -v : v;
}

}  // namespace

double parsed_value(std::string_view text) {
  // Blanks, tabs and line feeds are ignored wherever they stand, so the text is walked with
  // a cursor that skips them, and only the number's own characters are collected.
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto digit = [&] { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
  std::string num;
  skip();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) num.push_back(text[i++]);
  size_t digits = 0;
  for (skip(); digit(); skip()) num.push_back(text[i++]), ++digits;
  if (i < text.size() && text[i] == '.') {
    num.push_back(text[i++]);
    for (skip(); digit(); skip()) num.push_back(text[i++]), ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    std::string exp = "e";
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp.push_back(text[i++]);
    size_t ed = 0;
    for (skip(); digit(); skip()) exp.push_back(text[i++]), ++ed;
    if (ed > 0) num += exp;
  }
  double v = whole_number_value(num);
  if (std::isnan(v)) v = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(v))
    v = v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return v;
}

namespace {
template <class T>
T round_to(double v) {
  double r = whole_nearest_even(v);  // halves to even, as the default rounding mode
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  return static_cast<T>(r);
}
}  // namespace

int16_t parse_int16(std::string_view text) { return round_to<int16_t>(parsed_value(text)); }
int32_t parse_int32(std::string_view text) { return round_to<int32_t>(parsed_value(text)); }

std::string trim_left(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string trim_right(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s) { return trim_left(trim_right(s)); }

std::string to_upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string zero_padded(int64_t value, int width) {
  const bool negative = value < 0;
  // Unsigned, so that the smallest value has a magnitude too.
  uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  const int shown = static_cast<int>(digits.size()) + (negative ? 1 : 0);
  if (shown < width) digits.insert(0, static_cast<size_t>(width - shown), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace tallix
