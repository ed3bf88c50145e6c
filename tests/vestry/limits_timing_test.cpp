// When the input loop acts on its limits: the time limit at the minute the minutes left run
// out, and the port re-initialisation on every pass inside an idle window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "term/keys.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/vestry/harness.h"
#include "vestry/input.h"

namespace tallix::test {
namespace {

TEST(TimeLimit, ExpiryIsShownWithinASecondOfTheMinuteThatUsesTheTimeUp) {
  struct Row {
    const char* name;
    bool chat;  // the sysop opens chat at once; else the 20-second pause after the verdict
  };
  for (const Row row : {Row{"20-second pause", false}, Row{"sysop chat", true}}) {
    SCOPED_TRACE(row.name);
    // 10:00:45 with two minutes left of a door started at 10:00: the refresh at 10:01:00
    // leaves one minute, below the limit.
    Harness h({2026, 12, 20, 10, 0, 45});
    h.remote();
    h.s.caller.drop_kind = CHAIN_TXT;  // no write-back: only the timing is looked at
    h.s.caller.start_minutes_left = h.s.caller.minutes_left = 2;
    h.s.door_start_minute = 10 * 60;
    if (row.chat) h.console.at(200, extended_key(scan::F10));
    InputRequest pause;
    pause.max_len = 1;
    pause.timeout_seconds = 20;
    EXPECT_THROW(get_input(h.s, pause), ProgramExit) << "the input ended without the expiry";
    const int64_t ended_ms = h.clock.monotonic_ms();
    EXPECT_GE(ended_ms, 15'000);
    EXPECT_LT(ended_ms, 16'000) << "the expiry came " << ended_ms - 15'000
                                << " ms after the minute boundary";
    EXPECT_NE(h.link.sent.find("Sorry, but your time has expired!"), std::string::npos);
  }
}

// Records when the frame closes and opens the caller's port.
class TimedLink : public ScriptedLink {
 public:
  explicit TimedLink(FakeClock& clock) : ScriptedLink(clock), clock_(clock) {}
  void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
            int fossil) override {
    ScriptedLink::open(port, status_word, data_bits, parity, speed, flow, fossil);
    opened_s.push_back(clock_.monotonic_ms() / 1000);
  }
  void close() override {
    ScriptedLink::close();
    closed_s.push_back(clock_.monotonic_ms() / 1000);
  }
  std::vector<int64_t> opened_s, closed_s;

 private:
  FakeClock& clock_;
};

TEST(PortReinitialisation, EveryPassInsideAWindowReinitialisesThePort) {
  Harness h;
  TimedLink link(h.clock);
  Session s(h.clock, h.console, link);
  s.console_chosen = true;
  s.console->screen().set_window(1, 23);
  s.caller.start_minutes_left = s.caller.minutes_left = 100;
  s.door_start_minute = static_cast<int16_t>(minute_of_day(h.clock.now()));
  s.caller.local_mode = 0;
  s.caller.screen_display = -1;
  s.caller.ansi_detected = -1;
  s.caller.drop_kind = CHAIN_TXT;
  int16_t status = 0;
  link.open(1, status, 8, 0, 0, 3, 0);
  link.opened_s.clear();
  s.carrier_watch = true;
  h.clock.next_input_ms = [&] { return link.next_ms(); };
  link.at(130'000, "x");  // the caller answers the press-Enter prompt after both windows

  InputRequest press_enter;
  press_enter.max_len = 1;
  EXPECT_EQ(get_input(s, press_enter).text, "x");
  // Closed at 50, 52 and 54 seconds idle, each reopened 2 seconds later; the same from 110.
  EXPECT_EQ(link.closed_s, (std::vector<int64_t>{50, 52, 54, 110, 112, 114}));
  EXPECT_EQ(link.opened_s, (std::vector<int64_t>{52, 54, 56, 112, 114, 116}));
  EXPECT_TRUE(link.is_open());
}

}  // namespace
}  // namespace tallix::test
