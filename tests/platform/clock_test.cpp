/*
 * Checks the clocks the program runs on, mostly through the fake one, whose time moves only when a
 * test advances it, sleeps on it or waits in vain. Dates, sleeps and delays are therefore compared
 * to the exact millisecond or second. The real clock is held only to loose limits, because other
 * processes can delay it. The last test covers state that outlives a single clock: the hang-up
 * kept by the process-wide wait, which has to be cleared around each use.
 */
#include "platform/clock.h"
#include "tests/support/doubles/fake_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace tallix {
namespace {

// Joins date and time so that one comparison catches a carry that reached the one but not the
// other.
std::string stamp(const LocalTime& t) { return date_mmddyyyy(t) + " " + time_hhmmss(t); }

TEST(FakeClock, CarriesOverMidnightMonthAndYearEnds) {
  struct Row {
    const char* name;
    LocalTime start;
    // Needs 64 bits: the leap-year row advances 366 * 86'400'000 = 31'622'400'000 ms, which is
    // also why its first factor is written as LL.
    int64_t advance_ms;
    std::string expected;
  } rows[] = {
      {"no time passed", {1994, 1, 2, 13, 45, 10}, 0, "01-02-1994 13:45:10"},
      {"less than a second", {1994, 1, 2, 13, 45, 10}, 999, "01-02-1994 13:45:10"},
      {"a whole second", {1994, 1, 2, 13, 45, 10}, 1000, "01-02-1994 13:45:11"},
      {"over midnight", {1994, 1, 2, 23, 59, 59}, 1000, "01-03-1994 00:00:00"},
      {"end of a 30-day month", {1994, 4, 30, 23, 59, 0}, 90'000, "05-01-1994 00:00:30"},
      {"end of January", {1994, 1, 31, 23, 0, 0}, 3'600'000, "02-01-1994 00:00:00"},
      {"February of a common year", {1994, 2, 28, 23, 59, 59}, 1000, "03-01-1994 00:00:00"},
      {"February of a leap year", {1996, 2, 28, 23, 59, 59}, 1000, "02-29-1996 00:00:00"},
      {"leap day to March", {1996, 2, 29, 23, 59, 59}, 1000, "03-01-1996 00:00:00"},
      {"2000 is a leap year", {2000, 2, 28, 12, 0, 0}, 86'400'000, "02-29-2000 12:00:00"},
      {"2100 is not", {2100, 2, 28, 12, 0, 0}, 86'400'000, "03-01-2100 12:00:00"},
      {"over the year end", {1999, 12, 31, 23, 59, 30}, 45'000, "01-01-2000 00:00:15"},
      {"a whole leap year", {1996, 1, 1, 0, 0, 0}, 366LL * 86'400'000, "01-01-1997 00:00:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new clock for each row, so that no row's advance adds to the next one's start.
    FakeClock clock(row.start);
    clock.advance_ms(row.advance_ms);
    EXPECT_EQ(stamp(clock.now()), row.expected);
  }
}

TEST(FakeClock, SleepingAdvancesTimeAndIsCounted) {
  FakeClock clock({1994, 3, 1, 10, 0, 0});
  const int64_t start = clock.monotonic_ms();
  clock.sleep_ms(1500);
  clock.sleep_ms(0);
  // Zero and negative sleeps count as nothing; if -5 were added, the total below would be 1495.
  clock.sleep_ms(-5);
  EXPECT_EQ(clock.slept_ms(), 1500);
  EXPECT_EQ(clock.monotonic_ms() - start, 1500);
  // The calendar time shows whole seconds only: 1500 ms after 10:00:00 still reads 10:00:01.
  EXPECT_EQ(time_hhmmss(clock.now()), "10:00:01");
  clock.advance_seconds(59);
  EXPECT_EQ(time_hhmmss(clock.now()), "10:01:00");
  EXPECT_EQ(clock.slept_ms(), 1500) << "advancing is not sleeping";
  clock.set({1994, 3, 2, 8, 0, 0});
  EXPECT_EQ(stamp(clock.now()), "03-02-1994 08:00:00");
}

TEST(FakeClock, WaitingForDescriptorsAdvancesOnlyWhenNothingIsReady) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  FakeClock clock;
  std::vector<pollfd> fds{{p[0], POLLIN, 0}};
  EXPECT_TRUE(clock.wait(fds, 250).timed_out());
  // Compared without a start value, so this also holds the default clock to a monotonic time that
  // begins at 0.
  EXPECT_EQ(clock.monotonic_ms(), 250);
  // The byte is never read, so the pipe stays readable and the next wait finds it ready.
  ASSERT_EQ(::write(p[1], "k", 1), 1);
  const WaitAnswer ready = clock.wait(fds, 250);
  EXPECT_EQ(ready.ready, 1);
  EXPECT_FALSE(ready.timed_out());
  EXPECT_TRUE(fds[0].revents & POLLIN);
  EXPECT_EQ(clock.monotonic_ms(), 250) << "a ready descriptor ends the wait at once";
  // With no descriptors nothing can become ready, so the whole 100 ms pass: 250 + 100 = 350.
  std::vector<pollfd> none;
  EXPECT_TRUE(clock.wait(none, 100).timed_out());
  EXPECT_EQ(clock.monotonic_ms(), 350);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(TimeFormats, DateTimeAndMinuteOfTheDay) {
  struct Row {
    const char* name;
    LocalTime t;
    std::string date, hhmmss, hhmm;
    // Hours and minutes only, seconds dropped: 13:45:10 gives 13 * 60 + 45 = 825.
    int minute;
    // 13:45:10 gives 13 * 3600 + 45 * 60 + 10 = 49510. The largest value, 86399, would not fit in
    // 16 bits.
    int32_t seconds;
  } rows[] = {
      {"midnight", {1994, 1, 2, 0, 0, 0}, "01-02-1994", "00:00:00", "00:00", 0, 0},
      {"afternoon", {1994, 1, 2, 13, 45, 10}, "01-02-1994", "13:45:10", "13:45", 825, 49510},
      {"last second of the day",
       {2023, 12, 31, 23, 59, 59},
       "12-31-2023",
       "23:59:59",
       "23:59",
       1439,
       86399},
      {"two-digit month and day",
       {2024, 10, 15, 9, 5, 3},
       "10-15-2024",
       "09:05:03",
       "09:05",
       545,
       32703},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(date_mmddyyyy(row.t), row.date);
    EXPECT_EQ(time_hhmmss(row.t), row.hhmmss);
    EXPECT_EQ(time_hhmm(row.t), row.hhmm);
    EXPECT_EQ(minute_of_day(row.t), row.minute);
    EXPECT_EQ(seconds_since_midnight(row.t), row.seconds);
  }
}

TEST(DelaySeconds, SleepsWholeSecondsOnTheClock) {
  struct Row {
    const char* name;
    unsigned n;
    // The last row sleeps 65535 s, or 18 h 12 min 15 s, which takes 23:59:58 to 18:12:13 the next
    // day. Its count would turn negative in a signed 16-bit integer.
    int64_t slept_ms;
    std::string after;
  } rows[] = {
      {"zero returns at once", 0, 0, "12-31-1999 23:59:58"},
      {"one second", 1, 1000, "12-31-1999 23:59:59"},
      {"over midnight and the year end", 4, 4000, "01-01-2000 00:00:02"},
      {"the largest count", 65535, 65'535'000, "01-01-2000 18:12:13"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock({1999, 12, 31, 23, 59, 58});
    delay_seconds(clock, row.n);
    EXPECT_EQ(clock.slept_ms(), row.slept_ms);
    EXPECT_EQ(stamp(clock.now()), row.after);
  }
}

TEST(RealClock, TellsTheSystemTimeAndReturnsAtOnceForZero) {
  RealClock clock;
  // Read before the clock, so a second may tick over between the two; the check below allows a
  // difference of 2 s.
  const std::time_t before = std::time(nullptr);
  const LocalTime t = clock.now();
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, while LocalTime holds both as written in a
  // date.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value makes mktime work out itself whether daylight saving time applies; 0 would
  // put the result an hour off while it does.
  tm.tm_isdst = -1;
  EXPECT_LE(std::abs(static_cast<long>(std::mktime(&tm) - before)), 2L) << stamp(t);

  // A sleep is never cut short; a zero count that slept its one second (or a sleep of
  // seconds for milliseconds) would run past the limit, which stays just under 1020 ms.
  const int64_t start = clock.monotonic_ms();
  delay_seconds(clock, 0);
  clock.sleep_ms(20);
  const int64_t took = clock.monotonic_ms() - start;
  EXPECT_GE(took, 20);
  EXPECT_LT(took, 1000);
}

TEST(RealClock, WaitEndsWhenADescriptorIsReady) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Written before the wait starts, so a correct wait has nothing to wait for.
  ASSERT_EQ(::write(p[1], "k", 1), 1);
  RealClock clock;
  std::vector<pollfd> fds{{p[0], POLLIN, 0}};
  const int64_t start = clock.monotonic_ms();
  EXPECT_EQ(clock.wait(fds, 2000).ready, 1);
  // A wait that ran its whole time first would take 2 s.
  EXPECT_LT(clock.monotonic_ms() - start, 1800);
  ::close(p[0]);
  ::close(p[1]);
}

// A link raises the hang-up through its clock and the frame reads it through its own: for
// every clock it is the program's wait's one hang-up, up until the wait clears it, and every
// wait's answer tells it.
TEST(Clocks, ShareTheProgramWaitsHangUp) {
  RealClock real;
  FakeClock fake;
  struct Row {
    const char* name;
    // References, so that the rows share the same two clocks and none is copied.
    Clock& raiser;
    Clock& reader;
  };
  const Row rows[] = {
      {"real clock to real clock", real, real},
      {"fake clock to real clock", fake, real},
      {"real clock to fake clock", real, fake},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The hang-up belongs to the process, not to a clock, so one left raised earlier would fail
    // the first check of the row.
    EventWait::process().clear_hang_up();
    EXPECT_FALSE(row.reader.hung_up());
    row.raiser.raise_hang_up();
    EXPECT_TRUE(row.reader.hung_up());
    EXPECT_TRUE(row.reader.hung_up()) << "reading it does not lower it";
    // No descriptors and a zero time-out: the wait returns at once, and the hang-up is all it can
    // have to tell.
    std::vector<pollfd> none;
    EXPECT_TRUE(row.reader.wait(none, 0).hang_up);
    // Cleared through the process's wait, not through the reader, which must see the change all
    // the same. This also leaves nothing raised for later tests in the same process.
    EventWait::process().clear_hang_up();
    EXPECT_FALSE(row.reader.hung_up());
    EXPECT_FALSE(row.reader.wait(none, 0).hang_up);
  }
}

}  // namespace
}  // namespace tallix
