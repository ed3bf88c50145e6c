/*
 * Keeps simulated time as a base moment plus a millisecond count. A wait polls real descriptors
 * without blocking and moves the count only when nothing was ready or the poll failed, so long
 * timeouts pass at once. Signals and the hang-up belong to the process-wide EventWait, so they
 * outlive a single clock.
 */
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
  // The program's taken signals end a wait here as they end the system clock's.
  EventWait& program = EventWait::process();
  const size_t own = fds.size();
  if (program.signal_fd() >= 0) fds.push_back({program.signal_fd(), POLLIN, 0});
  const int r = fds.empty() ? 0 : ::poll(fds.data(), fds.size(), 0);
  const bool signalled = r > 0 && fds.size() > own && fds.back().revents != 0;
  // The caller gets its list back at its own length, without the signal descriptor.
  fds.resize(own);
  if (signalled) program.read_signals();
  WaitAnswer a;
  a.failed = r < 0;
  for (const pollfd& f : fds)
    if (f.revents != 0) ++a.ready;
  a.signalled = a.ready == 0 && signalled;
  a.hang_up = program.hang_up_seen();
  if (a.failed || (a.ready == 0 && !a.signalled)) {
    int64_t step = timeout_ms;
    if (next_input_ms) {
      const int64_t next = next_input_ms();
      // At ms_ 1000 with a timeout of 500 and input due at 1200, the step is 200.
      if (next >= ms_ && next - ms_ < step) step = next - ms_;
    }
    advance_ms(step);
  }
  return a;
}

bool FakeClock::hung_up() { return EventWait::process().hung_up(); }

void FakeClock::raise_hang_up() { EventWait::process().raise_hang_up(); }

void FakeClock::add_source(WaitSource& source) { EventWait::process().add_source(source); }

int64_t FakeClock::monotonic_ms() { return ms_; }

void FakeClock::advance_ms(int64_t ms) { ms_ += ms; }

}  // namespace tallix
