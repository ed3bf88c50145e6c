/*
 * Opening records the port and sets the status word; reading takes queued bytes in order, or gives
 * 0 without any.
 */
#include "tests/support/doubles/fake_link.h"

namespace tallix {

void FakeLink::open(int port, int16_t& status_word, int, int, long, int, int fossil) {
  open_ = true;
  status_word = fossil == 1 ? answer : 0;
  ++opens;
  last_port = port;
}

uint8_t FakeLink::get_char() {
  if (!open_ || input.empty()) return 0;
  auto b = static_cast<uint8_t>(input.front());
  input.erase(0, 1);
  return b;
}

}  // namespace tallix
