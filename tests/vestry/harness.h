// An in-process door session on a fake clock, a scripted console and a scripted caller link.
#pragma once
#include <unistd.h>

#include <deque>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"
#include "tests/support/tempdir.h"
#include "vestry/session.h"

namespace tallix::test {

// Keys that arrive on the console at given seconds of the fake clock (since the start).
class ScriptedConsole : public HeadlessConsole {
 public:
  ScriptedConsole(FakeClock& clock, bool sysop) : HeadlessConsole(sysop), clock_(clock) {}
  void at(int64_t ms, Key key) { keys_.emplace_back(ms, key); }
  void at(int64_t ms, char c) { at(ms, Key::character(c)); }
  int64_t next_ms() const { return keys_.empty() ? -1 : keys_.front().first; }
  Key read_key() override {
    if (!keys_.empty() && clock_.monotonic_ms() >= keys_.front().first) {
      Key k = keys_.front().second;
      keys_.pop_front();
      return k;
    }
    return {};
  }

 private:
  FakeClock& clock_;
  std::deque<std::pair<int64_t, Key>> keys_;
};

// Bytes from the caller that arrive at given milliseconds of the fake clock.
class ScriptedLink : public FakeLink {
 public:
  explicit ScriptedLink(FakeClock& clock) : clock_(clock) {}
  void at(int64_t ms, std::string bytes) {
    for (char b : bytes) bytes_.emplace_back(ms, static_cast<uint8_t>(b));
  }
  int64_t next_ms() const {
    int64_t n = bytes_.empty() ? -1 : bytes_.front().first;
    if (hang_up_ms_ >= 0 && (n < 0 || hang_up_ms_ < n)) n = hang_up_ms_;
    return n;
  }
  // The carrier drops at this time.
  void hang_up_at(int64_t ms) { hang_up_ms_ = ms; }
  uint8_t get_char() override {
    if (!is_open()) return 0;
    if (!bytes_.empty() && clock_.monotonic_ms() >= bytes_.front().first) {
      uint8_t b = bytes_.front().second;
      bytes_.pop_front();
      return b;
    }
    return 0;
  }
  bool char_waiting() override {
    return is_open() && !bytes_.empty() && clock_.monotonic_ms() >= bytes_.front().first;
  }
  bool carrier_lost() override {
    return is_open() && hang_up_ms_ >= 0 && clock_.monotonic_ms() >= hang_up_ms_;
  }

 private:
  FakeClock& clock_;
  std::deque<std::pair<int64_t, uint8_t>> bytes_;
  int64_t hang_up_ms_ = -1;
};

// Runs in a fresh temporary directory that is the current directory for the test.
class InTempDir {
 public:
  InTempDir() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(dir.path().c_str()) != 0) throw std::runtime_error("chdir");
  }
  ~InTempDir() {
    if (chdir(old_.c_str()) != 0) {
    }
  }
  TempDir dir;

 private:
  std::string old_;
};

struct Harness : InTempDir {
  explicit Harness(LocalTime start = {2026, 12, 20, 10, 0, 0}, bool sysop = true)
      : clock(start), console(clock, sysop), link(clock), s(clock, console, link) {
    s.console_chosen = true;
    s.console->screen().set_window(1, 23);
    clock.next_input_ms = [this] {
      int64_t a = console.next_ms(), b = link.next_ms();
      if (a < 0) return b;
      if (b < 0) return a;
      return std::min(a, b);
    };
    // Plenty of time left, counted from now.
    s.caller.start_minutes_left = s.caller.minutes_left = 100;
    s.door_start_minute = static_cast<int16_t>(minute_of_day(start));
  }
  // A remote caller on an open link, ANSI with colour.
  void remote() {
    s.caller.local_mode = 0;
    s.caller.connect_speed = "2400";
    s.caller.screen_display = -1;
    s.caller.ansi_detected = -1;
    s.caller.color_graphics = -1;
    int16_t status = 0;
    link.open(1, status, 8, 0, 0, 3, 0);
    s.carrier_watch = true;
  }
  // A local caller (no link).
  void local() {
    s.caller.local_mode = 1;
    s.caller.connect_speed = "LOCAL";
    s.caller.screen_display = -1;
    s.caller.ansi_detected = -1;
    s.caller.color_graphics = -1;
  }
  int64_t elapsed_s() { return clock.monotonic_ms() / 1000; }
  FakeClock clock;
  ScriptedConsole console;
  ScriptedLink link;
  Session s;
};

}  // namespace tallix::test
