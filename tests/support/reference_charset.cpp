/*
 * Converts a whole string with one iconv call into a buffer sized for the worst case, then trims
 * the unused tail.
 */
#include "tests/support/reference_charset.h"

#include <iconv.h>

#include <stdexcept>

namespace tallix::test {

std::string reference_cp437_to_utf8(const std::string& cp437) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no IBM437");
  // No UTF-8 character is longer than four bytes, so 3 input bytes get room for 12.
  std::string out(cp437.size() * 4, '\0');
  char* src = const_cast<char*>(cp437.data());
  size_t src_left = cp437.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv could not convert");
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace tallix::test
