// A local date and time as the door shows and stores it, and the calendar rules on it:
// plain values, no clock behind them.
#pragma once
#include <cstdint>
#include <string>

namespace tallix {

struct LocalTime {
  int year = 1994, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// "MM-DD-YYYY"
std::string date_mmddyyyy(const LocalTime& t);
// "HH:MM:SS"
std::string time_hhmmss(const LocalTime& t);
// "HH:MM"
std::string time_hhmm(const LocalTime& t);
int minute_of_day(const LocalTime& t);
int32_t seconds_since_midnight(const LocalTime& t);
// The time `seconds` later (earlier when negative), across days, months and years.
LocalTime add_seconds(const LocalTime& t, int64_t seconds);

}  // namespace tallix
