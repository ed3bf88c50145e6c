#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/wait.h"

namespace tallix {

LocalTime RealClock::now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The program's one wait: the taken signals and the registered sources (the attachable
// console) are served in every wait and sleep of the system clock.
void RealClock::sleep_ms(int ms) { EventWait::process().sleep_ms(ms); }

WaitAnswer RealClock::wait(std::vector<pollfd>& fds, int timeout_ms) {
  // A taken signal ends the wait early: the answer says so, and whether the call hung up.
  return EventWait::process().wait(fds, timeout_ms);
}

bool RealClock::hung_up() { return EventWait::process().hung_up(); }

void RealClock::raise_hang_up() { EventWait::process().raise_hang_up(); }

void RealClock::add_source(WaitSource& source) { EventWait::process().add_source(source); }

int64_t RealClock::monotonic_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int RealClock::ms_into_second() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int>(ts.tv_nsec / 1'000'000);
}

void delay_seconds(Clock& clock, unsigned n) {
  for (unsigned i = 0; i < n; ++i) clock.sleep_ms(1000);
}

}  // namespace tallix
