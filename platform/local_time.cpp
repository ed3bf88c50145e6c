#include "platform/local_time.h"

#include "platform/text.h"

namespace tallix {

namespace {
std::string two(int v) { return zero_padded(v, 2); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int y, int m, int d) {
  // The year is counted from March, so a leap day is its last day; January and February belong to
  // the year before. 1970-01-01 becomes year 1969, day 306, and comes out as 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. On an era's last day, 146096, this is 145999 / 365 =
  // 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (m <= 2);
}
}  // namespace

LocalTime add_seconds(const LocalTime& t, int64_t seconds) {
  const int64_t total_s = seconds_since_midnight(t) + seconds;
  int64_t days = total_s / 86400;
  int64_t sod = total_s % 86400;
  // Division rounds toward zero, so a negative rest borrows a day: 00:00:10 less 20 seconds gives
  // -10, then 86390, which is 23:59:50 the day before.
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  LocalTime r;
  civil_from_days(days_from_civil(t.year, t.month, t.day) + days, r.year, r.month, r.day);
  r.hour = static_cast<int>(sod / 3600);
  r.minute = static_cast<int>(sod / 60 % 60);
  r.second = static_cast<int>(sod % 60);
  return r;
}

std::string date_mmddyyyy(const LocalTime& t) {
  return two(t.month) + "-" + two(t.day) + "-" + zero_padded(t.year, 4);
}

std::string time_hhmmss(const LocalTime& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}

std::string time_hhmm(const LocalTime& t) { return two(t.hour) + ":" + two(t.minute); }

int minute_of_day(const LocalTime& t) { return t.hour * 60 + t.minute; }

int32_t seconds_since_midnight(const LocalTime& t) {
  return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace tallix
