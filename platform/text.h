// Text as the door's files hold it: blanks trimmed, ASCII upper case, and the parsed-number
// rule by which every number in a settings or drop file is read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tallix {

// The parsed-number rule: blanks, tabs and line feeds ignored wherever they stand; optional
// sign, digits, decimal point and digits, exponent; stops at the first other character;
// no leading number gives 0. Rounded to the nearest integer (halves to even) and stored in
// the field's width, saturating at the width's limits.
double parsed_value(std::string_view text);
int16_t parse_int16(std::string_view text);
int32_t parse_int32(std::string_view text);

// Blanks (spaces) removed from both ends.
std::string trim(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_right(std::string_view s);
// a to z made A to Z; every other byte as it is.
std::string to_upper(std::string_view s);

// printf's "%0<width>d": the decimal digits of `value`, zeros in front up to `width`
// characters, the sign among them. Without the C library's printf, whose pages nothing
// else of a session touches before the prompt.
std::string zero_padded(int64_t value, int width);

}  // namespace tallix
