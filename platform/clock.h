// All time comes from here, so that tests can put a fake clock in its place.
#pragma once
#include <poll.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/wait.h"

namespace tallix {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
  // Sleeps (a real wait, never a busy loop); the fake clock advances instead. The system
  // clock's sleeps and waits are the program's wait (platform/wait.h): they serve its
  // sources, and a signal it takes ends a wait, never a sleep.
  virtual void sleep_ms(int ms) = 0;
  // Waits until one of fds is ready or timeout_ms has passed, and says what happened (the
  // descriptors ready, a hang-up, a time-out). The fake clock polls without waiting and
  // advances by timeout_ms when nothing is ready.
  virtual WaitAnswer wait(std::vector<pollfd>& fds, int timeout_ms) = 0;
  // The call's hang-up (a carrier-loss signal that came, a link that found the line gone):
  // up until cleared. A signal that arrived since the last wait counts at once.
  virtual bool hung_up() = 0;
  virtual void raise_hang_up() = 0;
  // Serves `source` in every wait and sleep from now on (the attachable console); a source
  // leaves when it is destroyed.
  virtual void add_source(WaitSource& source) = 0;
  // Milliseconds on a monotonic scale (for waits measured below one second).
  virtual int64_t monotonic_ms() = 0;
  // Milliseconds since the current second of now() began (0..999).
  virtual int ms_into_second() = 0;
};

class RealClock : public Clock {
 public:
  LocalTime now() override;
  void sleep_ms(int ms) override;
  WaitAnswer wait(std::vector<pollfd>& fds, int timeout_ms) override;
  bool hung_up() override;
  void raise_hang_up() override;
  void add_source(WaitSource& source) override;
  int64_t monotonic_ms() override;
  int ms_into_second() override;
};

// Waits n whole seconds by sleeping (returns at once for 0).
void delay_seconds(Clock& clock, unsigned n);

}  // namespace tallix
