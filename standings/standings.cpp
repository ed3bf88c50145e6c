/*
 * Reads session records once, in file order, and folds them into figures per day, per caller and
 * for the whole board, or into one caller's history. The records carry running totals, so
 * transfers are found as the difference between a caller's successive sessions. The functions that
 * pick callers return pointers into the board they are given, which must stay alive and unchanged
 * while those are used.
 */
#include "standings/standings.h"

#include <algorithm>

namespace tallix::standings {

namespace {

struct Totals {
  int64_t bytes_up = 0, bytes_down = 0;
};

// Growth of a running total; a total that fell (a reset account) counts as started anew.
int64_t growth(int64_t now, int64_t before) { return now >= before ? now - before : now; }

}  // namespace

BoardStandings gather(std::istream& in, const Period& period) {
  BoardStandings b;
  std::map<std::string, Totals> previous;  // every caller's totals at their last session
  RecordReader reader(in);
  SessionRow row;
  while (reader.next(row)) {
    int64_t day = 0;
    day_number(row.day, day);
    auto [it, first_seen] = previous.try_emplace(row.name, Totals{row.bytes_up, row.bytes_down});
    // A caller's first record has nothing to compare with and counts as 0. Totals of 1000, 1500
    // and 200 give 0, 500 and 200.
    const int64_t up = first_seen ? 0 : growth(row.bytes_up, it->second.bytes_up);
    const int64_t down = first_seen ? 0 : growth(row.bytes_down, it->second.bytes_down);
    // Comes before the period check: sessions outside the period must still move the baseline, or
    // the first one inside would be credited with transfers made before it.
    it->second = {row.bytes_up, row.bytes_down};
    if (!period.holds(day)) continue;
    DayTotals& d = b.days[day];
    // Day and board get the same additions, so the totals equal the sum of the days.
    for (DayTotals* t : {&d, &b.totals}) {
      t->bytes_up += up;
      t->bytes_down += down;
      t->sessions += 1;
      t->over_ratio += row.judged && row.over_ratio ? 1 : 0;
    }
    CallerStanding& c = b.callers[row.name];
    // Records are appended as sessions end; a later line is a later session.
    c.last = row;
    c.sessions += 1;
  }
  b.records = reader.records();
  b.skipped = reader.skipped();
  return b;
}

std::vector<CallerDay> caller_history(std::istream& in, const Period& period,
                                      const std::string& name, uint64_t& skipped) {
  std::vector<CallerDay> days;
  RecordReader reader(in);
  SessionRow row;
  while (reader.next(row)) {
    if (row.name != name || !row.judged) continue;
    int64_t day = 0;
    day_number(row.day, day);
    if (!period.holds(day)) continue;
    if (!days.empty() && days.back().day == day) {
      days.back().row = row;
    } else {
      days.push_back({day, row});
    }
  }
  // caller_picture takes its range from the first and last entries, so records written out of date
  // order are sorted here.
  std::stable_sort(days.begin(), days.end(),
                   [](const CallerDay& a, const CallerDay& b) { return a.day < b.day; });
  skipped = reader.skipped();
  return days;
}

std::vector<const CallerStanding*> top_uploaders(const BoardStandings& b, size_t count) {
  std::vector<const CallerStanding*> out;
  for (const auto& [name, c] : b.callers)
    if (c.last.bytes_up > 0) out.push_back(&c);
  // Equal bytes are settled by files, and a full tie keeps the order of the board's callers.
  std::stable_sort(out.begin(), out.end(), [](const CallerStanding* x, const CallerStanding* y) {
    if (x->last.bytes_up != y->last.bytes_up) return x->last.bytes_up > y->last.bytes_up;
    return x->last.files_up > y->last.files_up;
  });
  if (out.size() > count) out.resize(count);
  return out;
}

// The last session in the period decides alone: a caller who was over earlier but not then is left
// out.
std::vector<const CallerStanding*> over_ratio(const BoardStandings& b) {
  std::vector<const CallerStanding*> out;
  for (const auto& [name, c] : b.callers)
    if (c.last.judged && c.last.over_ratio) out.push_back(&c);
  return out;
}

std::string clean_name(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out += b < 0x20 || b == 0x7F ? '?' : static_cast<char>(b);
      ++i;
      continue;
    }
    size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // The length test comes first, so a sequence cut short by the end of the name is not read past
    // it.
    bool ok = len > 0 && i + len <= name.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      const auto b1 = static_cast<unsigned char>(name[i + 1]);
      // E0 with a second byte below A0 is an overlong form; ED with A0 or above is a surrogate.
      ok = !(b == 0xE0 && b1 < 0xA0) && !(b == 0xED && b1 >= 0xA0);
    }
    if (ok && len == 4) {
      const auto b1 = static_cast<unsigned char>(name[i + 1]);
      // F0 with a second byte below 90 is overlong; F4 with 90 or above lies beyond U+10FFFF.
      ok = !(b == 0xF0 && b1 < 0x90) && !(b == 0xF4 && b1 >= 0x90);
    }
    if (!ok) {
      // One byte is replaced, not the whole length, so what follows is examined afresh: C3
      // followed by the letter B gives "?B".
      out += '?';
      ++i;
      continue;
    }
    // C1 control characters (U+0080..U+009F) are terminal commands too.
    if (len == 2 && b == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      out += '?';
    } else {
      out.append(name, i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace tallix::standings
