#include "platform/console.h"

#include "platform/clock.h"

namespace tallix {

Console::Console() : ansi_(screen_) {
  // A bell byte written to the console rings the console's own bell.
  ansi_.bell = [this] { ring(); };
}

void Console::ring() {
  beep();
  if (bell_listener_) bell_listener_();
}

void Console::write(std::string_view bytes) {
  ansi_.feed(bytes);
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
    clock.wait(fds, static_cast<int>(std::min<int64_t>(left, 250)));
  }
}

}  // namespace tallix
