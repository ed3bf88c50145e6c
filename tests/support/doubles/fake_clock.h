// A clock for tests: time moves only when a test (or a wait) moves it.
#pragma once
#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace tallix {

class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});
  LocalTime now() override;
  void sleep_ms(int ms) override;
  WaitAnswer wait(std::vector<pollfd>& fds, int timeout_ms) override;
  // As the system clock: the hang-up is the program's wait's, and the source is served by the
  // program's wait (a shell's wait).
  bool hung_up() override;
  void raise_hang_up() override;
  void add_source(WaitSource& source) override;
  int64_t monotonic_ms() override;
  int ms_into_second() override { return static_cast<int>(ms_ % 1000); }
  void set(LocalTime t);
  void advance_ms(int64_t ms);
  void advance_seconds(int64_t s) { advance_ms(s * 1000); }
  int64_t slept_ms() const { return slept_ms_; }
  int waits = 0;  // calls of wait
  // For scripted inputs without descriptors: the time (ms since start) of the next one, or
  // -1. A wait that would pass it ends there, as a poll would when the input arrives.
  std::function<int64_t()> next_input_ms;

 private:
  int64_t ms_ = 0;  // milliseconds since the start time's midnight... see clock.cpp
  LocalTime base_;
  int64_t slept_ms_ = 0;
};

}  // namespace tallix
