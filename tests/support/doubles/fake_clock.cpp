#include "tests/support/doubles/fake_clock.h"

#include "platform/wait.h"

namespace tallix {

FakeClock::FakeClock(LocalTime start) { set(start); }

void FakeClock::set(LocalTime t) {
  base_ = t;
  ms_ = 0;
}

LocalTime FakeClock::now() { return add_seconds(base_, ms_ / 1000); }

void FakeClock::sleep_ms(int ms) {
  if (ms > 0) {
    ms_ += ms;
    slept_ms_ += ms;
  }
}

WaitAnswer FakeClock::wait(std::vector<pollfd>& fds, int timeout_ms) {
  ++waits;
  for (auto& f : fds) f.revents = 0;
  int r = fds.empty() ? 0 : ::poll(fds.data(), fds.size(), 0);
  if (r <= 0) {
    int64_t step = timeout_ms;
    if (next_input_ms) {
      const int64_t next = next_input_ms();
      if (next >= ms_ && next - ms_ < step) step = next - ms_;
    }
    advance_ms(step);
  }
  WaitAnswer a;
  a.ready = r > 0 ? r : 0;
  a.failed = r < 0;
  a.hang_up = EventWait::process().hang_up_seen();
  return a;
}

void FakeClock::add_source(WaitSource& source) { EventWait::process().add_source(source); }

int64_t FakeClock::monotonic_ms() { return ms_; }

void FakeClock::advance_ms(int64_t ms) { ms_ += ms; }

}  // namespace tallix
