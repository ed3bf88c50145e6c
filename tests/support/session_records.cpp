/*
 * Writes made-up session records, one JSON object a line, and returns the bytes written. Each
 * caller's totals carry over from session to session, and a line's ratios and verdict come from
 * the totals after that session. One seeded generator supplies every random value, so adding or
 * moving a draw changes the lines that follow.
 */
#include "tests/support/session_records.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace tallix::test {

uint64_t write_session_records(const std::string& path, uint64_t sessions, int callers, int days,
                               uint32_t seed) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  std::mt19937 rng(seed);
  struct Totals {
    // The uploads start above zero because both ratios divide by them.
    int64_t files_up = 1, files_down = 0, bytes_up = 1 << 20, bytes_down = 0;
  };
  std::vector<Totals> totals(static_cast<size_t>(callers));
  uint64_t size = 0;
  for (uint64_t i = 0; i < sessions; ++i) {
    // Sessions spread evenly over the days, in time order, as a board appends them.
    const int day = static_cast<int>(i * static_cast<uint64_t>(days) / sessions);
    // Maps a day number to a month and a day from 1 to 28, which every month has. With days 365,
    // day 100 gives 1200 / 365 = 3, so month 4, and the rest 105 * 28 / 365 = 8, so the 9th.
    const int month = 1 + day * 12 / days, mday = 1 + (day * 12 % days) * 28 / days;
    // Needs at least one caller, as the remainder by an empty list's size is undefined.
    const size_t who = rng() % totals.size();
    Totals& t = totals[who];
    if (rng() % 3 == 0) t.files_up += 1, t.bytes_up += rng() % (2 << 20);
    t.files_down += rng() % 4;
    t.bytes_down += rng() % (6 << 20);
    const double fr = double(t.files_down) / double(t.files_up);
    const double br = double(t.bytes_down) / double(t.bytes_up);
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "{\"time\":\"2026-%02d-%02dT%02d:%02d:00\",\"node\":%d,\"name\":\"CALLER %zu\","
        "\"level\":20,\"req_level\":20,\"req_file_ratio\":5,\"req_byte_ratio\":10,"
        "\"files_up\":%lld,\"files_down\":%lld,\"bytes_up\":%lld,\"bytes_down\":%lld,"
        "\"kbytes_up\":%lld,\"kbytes_down\":%lld,\"file_ratio\":%.4g,\"byte_ratio\":%.4g,"
        "\"verdict\":\"%s\",\"over_ratio\":%s,\"ended\":\"normal\"}\n",
        month, mday, static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
        static_cast<int>(1 + rng() % 8), who, static_cast<long long>(t.files_up),
        static_cast<long long>(t.files_down), static_cast<long long>(t.bytes_up),
        static_cast<long long>(t.bytes_down), static_cast<long long>(t.bytes_up / 1024),
        static_cast<long long>(t.bytes_down / 1024), fr, br,
        fr > 5 || br > 10 ? "file_ratio" : "ok", fr > 5 || br > 10 ? "true" : "false");
    std::fwrite(line, 1, static_cast<size_t>(n), f);
    size += static_cast<uint64_t>(n);
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
  return size;
}

}  // namespace tallix::test
