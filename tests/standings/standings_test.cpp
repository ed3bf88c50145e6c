/*
 * Checks how session records add up to standings for days, callers and the whole board. rec()
 * writes the log lines, gather() folds them in log order, and top_uploaders() and over_ratio()
 * pick callers from the result. Order matters, because a caller's transfers are measured against
 * their previous record. clean_name() is tested apart, on raw bytes.
 */
#include "standings/standings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallix::standings {
namespace {

// `up` and `down` are the account's running totals, not one session's transfers. The name goes in
// unescaped, so it must hold no quote or backslash.
std::string rec(const std::string& day, const std::string& name, int64_t up, int64_t down,
                bool over, bool judged = true) {
  std::string line = "{\"time\":\"" + day + "T12:00:00\",\"name\":\"" + name +
                     "\",\"level\":20,\"files_up\":1,\"bytes_up\":" + std::to_string(up) +
                     ",\"bytes_down\":" + std::to_string(down);
  // Leaving the ratio fields out is what makes a session unjudged. When present they are the same
  // whatever `over` says, so only the flag sets callers apart.
  if (judged) line += ",\"file_ratio\":1,\"byte_ratio\":2,\"req_file_ratio\":5";
  return line + ",\"over_ratio\":" + (over ? "true" : "false") + "}\n";
}

int64_t day(const char* d) {
  int64_t n = 0;
  day_number(d, n);
  return n;
}

TEST(Gather, ADaysTransfersAreEachCallersGrowthSinceTheirLastSession) {
  std::istringstream in(rec("2026-11-30", "A", 100, 1000, false) +  // before the period
                        rec("2026-12-01", "A", 150, 1600, true) +   // +50 / +600
                        rec("2026-12-01", "B", 10, 10, false) +     // first seen: no growth
                        rec("2026-12-02", "B", 40, 90, false) +     // +30 / +80
                        rec("2026-12-02", "A", 20, 30, false));     // reset account: 20 / 30
  // The November record adds no day and no session, but it is the baseline for A's first growth:
  // 150 - 100 = 50.
  const BoardStandings b = gather(in, {day("2026-12-01"), day("2026-12-31")});
  ASSERT_EQ(b.days.size(), 2u);
  EXPECT_EQ(b.days.at(day("2026-12-01")).bytes_up, 50);
  EXPECT_EQ(b.days.at(day("2026-12-01")).bytes_down, 600);
  EXPECT_EQ(b.days.at(day("2026-12-01")).over_ratio, 1);
  // B's 30 plus A's 20. A's total fell from 150 to 20, so the new total counts in full instead of
  // as -130.
  EXPECT_EQ(b.days.at(day("2026-12-02")).bytes_up, 50);
  EXPECT_EQ(b.days.at(day("2026-12-02")).bytes_down, 110);
  EXPECT_EQ(b.totals.sessions, 4);
  EXPECT_EQ(b.totals.bytes_up, 100);
  ASSERT_EQ(b.callers.size(), 2u);
  EXPECT_EQ(b.callers.at("A").sessions, 2);
  EXPECT_EQ(b.callers.at("A").last.bytes_up, 20);  // the last session's totals
}

TEST(Gather, RanksUploadersAndFindsCallersOverRatioByTheirLastJudgedSession) {
  std::istringstream in(
      rec("2026-12-01", "LOW", 10, 0, true) + rec("2026-12-01", "HIGH", 90, 0, false) +
      rec("2026-12-01", "MID", 50, 0, false) + rec("2026-12-02", "LOW", 10, 0, false) +
      rec("2026-12-02", "MID", 50, 0, true) + rec("2026-12-02", "EXEMPT", 5, 0, true, false));
  const BoardStandings b = gather(in, {});
  const auto top = top_uploaders(b, 2);
  ASSERT_EQ(top.size(), 2u);
  // Ranking goes by the last known total, not by growth, since HIGH has a single session and so no
  // growth. MID's two records of 50 are not summed, or 100 would beat HIGH's 90.
  EXPECT_EQ(top[0]->last.name, "HIGH");
  EXPECT_EQ(top[1]->last.name, "MID");
  const auto over = over_ratio(b);
  ASSERT_EQ(over.size(), 1u);  // LOW recovered; EXEMPT was never judged
  EXPECT_EQ(over[0]->last.name, "MID");
}

TEST(CleanName, KeepsWellFormedTextAndMarksTheRest) {
  struct Row {
    const char* name;
    std::string in, out;
  };
  // Malformed input costs one question mark for each byte, but the well-formed two-byte C1 control
  // costs only one in all. Its literal is split because a hex escape takes every hex digit that
  // follows, and "\x9B2J" would swallow the 2.
  const Row rows[] = {
      {"ascii", "PAT SAMPLE", "PAT SAMPLE"},
      {"two-byte letter", "\xC3\x85SA", "\xC3\x85SA"},
      {"box line", "\xE2\x94\x80", "\xE2\x94\x80"},
      {"control bytes", "A\x1b]52;c;x\x07", "A?]52;c;x?"},
      {"C1 control",
       "A\xC2\x9B"
       "2J",
       "A?2J"},
      {"a lone CP437 byte",
       "\x8F"
       "SA",
       "?SA"},
      {"an overlong form", "\xC0\xAF", "??"},
      {"a surrogate", "\xED\xA0\x80", "???"},
      {"cut short", "AB\xE2\x94", "AB??"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(clean_name(row.in), row.out);
  }
}

}  // namespace
}  // namespace tallix::standings
