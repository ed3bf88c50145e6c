// The caller's bytes of a display_text request, composed without sending anything.
#pragma once
#include <string>

#include "output/display.h"

namespace tallix::test {

// What display_text would send a remote caller for `req` on `s` (the bell included, the
// line end of new_line not); `req` and `s` stay as they are.
inline std::string caller_bytes(const Output& s, DisplayRequest req) {
  return compose_text(s, req).caller;
}

}  // namespace tallix::test
