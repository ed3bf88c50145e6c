// Waiting in a test for a marker: something the test can see (a text on a pane, a file, a
// process that has ended), checked again and again until it holds or the time is up.
#pragma once
#include <functional>

namespace tallix::test {

// Checks `ready` every poll_ms until it holds or timeout_ms has passed; true when it held.
// `ready` is checked once more at the deadline, so a slow check cannot miss the marker.
bool wait_until(const std::function<bool()>& ready, int timeout_ms, int poll_ms = 20);

}  // namespace tallix::test
