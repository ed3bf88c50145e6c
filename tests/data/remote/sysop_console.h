// The sysop's console for a door run as a separate process (tests and benchmarks): an
// 80 x 25 pseudo-terminal that the door opens as TALLIX_CONSOLE, read empty by a thread
// so that the door's screen output never fills it, with keys sent from the test.
#pragma once
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/pty.h"

namespace tallix::test::remote {

// Key bytes of an xterm-type terminal.
constexpr const char* KEY_F10 = "\x1b[21~";
constexpr const char* KEY_ESC = "\x1b";

class SysopConsolePty {
 public:
  SysopConsolePty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ::ioctl(pty_.master(), TIOCSWINSZ, &ws);
    drain_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{pty_.master(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n > 0) received_ += static_cast<size_t>(n);
        if (n == 0 || (p.revents & (POLLHUP | POLLERR))) ::poll(nullptr, 0, 20);
      }
    });
  }
  ~SysopConsolePty() {
    stop_ = true;
    drain_.join();
  }
  SysopConsolePty(const SysopConsolePty&) = delete;
  SysopConsolePty& operator=(const SysopConsolePty&) = delete;

  // The environment entries that make this the door's console.
  std::vector<std::string> env() const {
    return {"TALLIX_CONSOLE=" + pty_.slave_path(), "TERM=xterm"};
  }
  // The sysop presses keys (as a terminal sends them).
  void press(std::string_view keys) { pty_.write(keys); }
  // Bytes the door has drawn on the console so far.
  size_t received() const { return received_; }

 private:
  PtyPair pty_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
  std::thread drain_;
};

}  // namespace tallix::test::remote
