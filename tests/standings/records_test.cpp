/*
 * Checks how a session log with one JSON object to a line is read. parse_session_line() either
 * fills a SessionRow or refuses the line, and RecordReader applies that to a stream while counting
 * what it kept and what it skipped. The day functions turn dates into day numbers and back,
 * refusing dates that are not in the calendar.
 */
#include "standings/records.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallix::standings {
namespace {

// The raw string passes the backslashes on, so the parser itself has to undo the \" in the name.
// The ratios are downloads over uploads: 9 / 4 = 2.25 files and 3145728 / 5242880 = 0.6 bytes.
const std::string GOOD =
    R"({"time":"2026-12-03T10:20:30","node":2,"name":"PAT \"P\" SAMPLE","level":20,)"
    R"("req_level":20,"req_file_ratio":5,"req_byte_ratio":10,"files_up":4,"files_down":9,)"
    R"("bytes_up":5242880,"bytes_down":3145728,"kbytes_up":5120,"kbytes_down":3072,)"
    R"("file_ratio":2.25,"byte_ratio":0.6,"verdict":"ok","over_ratio":false,"ended":"hangup"})";

TEST(SessionLine, ReadsEveryFieldTheDoorWrites) {
  SessionRow r;
  ASSERT_TRUE(parse_session_line(GOOD, r));
  EXPECT_EQ(r.time, "2026-12-03T10:20:30");
  // The line has no "day" key: the value is the date part of "time". `judged` below is likewise
  // set without a key of that name.
  EXPECT_EQ(r.day, "2026-12-03");
  EXPECT_EQ(r.node, 2);
  EXPECT_EQ(r.name, "PAT \"P\" SAMPLE");
  EXPECT_EQ(r.level, 20);
  EXPECT_EQ(r.files_up, 4);
  EXPECT_EQ(r.files_down, 9);
  EXPECT_EQ(r.bytes_up, 5242880);
  EXPECT_EQ(r.bytes_down, 3145728);
  EXPECT_TRUE(r.judged);
  EXPECT_DOUBLE_EQ(r.file_ratio, 2.25);
  EXPECT_DOUBLE_EQ(r.byte_ratio, 0.6);
  EXPECT_EQ(r.req_file_ratio, 5);
  EXPECT_EQ(r.req_byte_ratio, 10);
  EXPECT_EQ(r.verdict, "ok");
  EXPECT_FALSE(r.over_ratio);
  EXPECT_EQ(r.ended, "hangup");
}

TEST(SessionLine, ForeignAndBrokenLinesAreNoRecords) {
  struct Row {
    const char* name;
    std::string line;
    bool record;
  };
  // Unknown fields must be passed over whole, whatever their type. The first row hides a "}"
  // inside a nested string, which would mislead a reader that only counted braces.
  const Row rows[] = {
      {"fields of a newer door, nested",
       R"({"time":"2026-12-03T10:20:30","name":"A","x":{"y":[1,{"z":"}"}]},"w":null})", true},
      {"unknown scalar fields", R"({"name":"A","extra":-1.5e3,"time":"2026-12-03T00:00:00"})",
       true},
      {"no time", R"({"name":"A","node":1})", false},
      {"no name", R"({"time":"2026-12-03T10:20:30"})", false},
      {"a time that is no date", R"({"time":"2026-02-30T10:20:30","name":"A"})", false},
      {"torn in a string", R"({"time":"2026-12-03T10:20:30","name":"PAT SA)", false},
      {"torn after a comma", R"({"time":"2026-12-03T10:20:30","name":"A",)", false},
      {"text after the object", R"({"time":"2026-12-03T10:20:30","name":"A"} x)", false},
      {"an array", R"([1,2])", false},
      {"a text log line", "PAT SAMPLE (20/1) 03-15-24: Status= FILE:OK / BYTE:OK", false},
      {"a raw control byte in a string", "{\"time\":\"2026-12-03T10:20:30\",\"name\":\"A\x1b\"}",
       false},
      {"a bad escape", R"({"time":"2026-12-03T10:20:30","name":"A\q"})", false},
      {"a number that is none", R"({"time":"2026-12-03T10:20:30","name":"A","node":-})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh row each time, so that no field from an earlier line can make a later one look
    // complete.
    SessionRow r;
    EXPECT_EQ(parse_session_line(row.line, r), row.record);
  }
}

TEST(SessionLine, EscapedControlCharactersBecomeQuestionMarks) {
  SessionRow r;
  ASSERT_TRUE(
      parse_session_line(R"({"time":"2026-12-03T10:20:30","name":"A\u001b[2J\nB\u00c5"})", r));
  EXPECT_EQ(r.name, "A?[2J?B\xC3\x85");
}

TEST(RecordReader, SkipsAndCountsBadLinesAndATornLastLine) {
  // The last line is complete JSON but has no newline, so it counts as torn and its record is not
  // returned. The empty line in the middle counts neither as a record nor as skipped.
  std::istringstream in(GOOD + "\n" + "garbage\n" + "\n" + GOOD + "\n" +
                        R"({"time":"2026-12-04T00:00:00","name":"B"})");
  RecordReader reader(in);
  SessionRow r;
  int read = 0;
  while (reader.next(r)) ++read;
  EXPECT_EQ(read, 2);
  EXPECT_EQ(reader.records(), 2u);
  EXPECT_EQ(reader.skipped(), 2u);  // the garbage and the last line, which has no end
}

TEST(Days, NumbersRoundTripAndRejectNonDates) {
  int64_t n = 0;
  ASSERT_TRUE(day_number("1970-01-01", n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(day_number("2024-02-29", n));
  // 2024 is a leap year, so the day after 29 February is 1 March. 2023 is not, and the same date
  // is refused below.
  EXPECT_EQ(day_of_number(n), "2024-02-29");
  EXPECT_EQ(day_of_number(n + 1), "2024-03-01");
  for (const char* bad : {"2023-02-29", "2026-13-01", "2026-00-10", "26-12-01", "2026-12-1x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(day_number(bad, n));
  }
}

}  // namespace
}  // namespace tallix::standings
