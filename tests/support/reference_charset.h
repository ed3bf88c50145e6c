// The C library's own code page 437, as a reference that the door's table is checked against.
#pragma once
#include <string>

namespace tallix::test {

// CP437 bytes converted to UTF-8 by iconv ("IBM437"); throws std::runtime_error when the
// C library has no such conversion.
std::string reference_cp437_to_utf8(const std::string& cp437);

}  // namespace tallix::test
