/*
 * Polls a condition against a steady-clock deadline, sleeping for the poll interval or the time
 * left, whichever is shorter.
 */
#include "tests/support/wait.h"

#include <poll.h>

#include <chrono>

namespace tallix::test {

bool wait_until(const std::function<bool()>& ready, int timeout_ms, int poll_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (ready()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The remainder is cut to whole milliseconds, so less than one counts as expired.
    if (left <= 0) return ready();
    ::poll(nullptr, 0, static_cast<int>(left < poll_ms ? left : poll_ms));
  }
}

}  // namespace tallix::test
