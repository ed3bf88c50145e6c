// The board's picture from its session records: who carries the file base, who is over
// the ratio the sysop requires, what moved each day. Gathered in one pass over the
// records, in memory that grows with the callers and the days, not with the records.
#pragma once
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "standings/records.h"

namespace tallix::standings {

// The days counted, as day numbers (days since 1970-01-01), both ends included.
struct Period {
  int64_t first = std::numeric_limits<int64_t>::min();
  int64_t last = std::numeric_limits<int64_t>::max();
  bool holds(int64_t day) const { return day >= first && day <= last; }
};

// A caller as their last session in the period left them.
struct CallerStanding {
  SessionRow last;
  int sessions = 0;
};

struct DayTotals {
  int64_t bytes_up = 0, bytes_down = 0;  // what the board's callers moved that day
  int sessions = 0, over_ratio = 0;      // sessions, and those judged over their ratio
};

struct BoardStandings {
  std::map<std::string, CallerStanding> callers;  // seen in the period, by name
  std::map<int64_t, DayTotals> days;              // by day number
  DayTotals totals;
  uint64_t records = 0, skipped = 0;
};

// One pass over the records. A day's transfers are the growth of each caller's totals
// since their previous session (a session before the period counts as that start).
BoardStandings gather(std::istream& in, const Period& period);

// One caller's ratios, the last session of each day in the period.
struct CallerDay {
  int64_t day = 0;
  SessionRow row;
};
std::vector<CallerDay> caller_history(std::istream& in, const Period& period,
                                      const std::string& name, uint64_t& skipped);

// Callers who uploaded, by bytes uploaded (then files, then name), the first `count`.
std::vector<const CallerStanding*> top_uploaders(const BoardStandings& b, size_t count);
// Callers whose last judged session put them over their required ratio, by name.
std::vector<const CallerStanding*> over_ratio(const BoardStandings& b);

// A name as text a terminal may show: well-formed UTF-8, control characters as '?'.
std::string clean_name(const std::string& name);

}  // namespace tallix::standings
