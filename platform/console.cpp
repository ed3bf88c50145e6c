/*
 * Feeds the door's output bytes through the ANSI interpreter into the in-memory screen and then
 * presents it, routes bell bytes back to ring(), and offers a timed wait that a key cuts short.
 */
#include "platform/console.h"

#include "platform/clock.h"

namespace tallix {

Console::Drawn& Console::drawn() const {
  if (!drawn_) {
    drawn_ = std::make_unique<Drawn>();
    // A bell byte written to the console rings the console's own bell.
    drawn_->ansi.bell = [this] { const_cast<Console*>(this)->ring(); };
  }
  return *drawn_;
}

void Console::ring() {
  beep();
  if (bell_listener_) bell_listener_();
}

void Console::write(std::string_view bytes) {
  drawn().ansi.feed(bytes);
  present();
}

void wait_seconds_or_key(Console& console, Clock& clock, int seconds) {
  const int64_t end = clock.monotonic_ms() + int64_t{seconds} * 1000;
  for (;;) {
    if (!console.read_key().none()) return;
    int64_t left = end - clock.monotonic_ms();
    if (left <= 0) return;
    std::vector<pollfd> fds;
    if (console.poll_fd() >= 0) fds.push_back({console.poll_fd(), POLLIN, 0});
    // Capped at 250 ms, so read_key() is tried again even without a descriptor to poll.
    clock.wait(fds, static_cast<int>(std::min<int64_t>(left, 250)));
  }
}

}  // namespace tallix
