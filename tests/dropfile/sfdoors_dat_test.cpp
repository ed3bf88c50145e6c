/*
 * Checks how SFDOORS.DAT is turned into the caller record and how the record is written back as a
 * file. Each test places a sample file in the fixture's directory, reads it into the shared caller
 * record together with the fixture's current time, and compares the result as text. The table
 * tests change a few lines of the same sample and start each row with a new record. The write-back
 * test has to read first, because write_sfdoors_dat gets nothing but the record to work from.
 */
#include <cerrno>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

class SfdoorsDatTest : public test::LineDropTest {};

// The logon value of 33300 seconds is 9 whole hours with 900 seconds over, hence 9:15. It reaches
// logon_time only: logon_minute holds 825, which is 13 * 60 + 45, so the current time is 13:45.
TEST_F(SfdoorsDatTest, FullFileFillsTheRecord) {
  place("SFDOORS.DAT", fixture_lines("sfdoors", "SFDOORS.DAT"));
  read_sfdoors_dat(caller, now);
  test::expect_fields(caller, {
                                  {"drop_kind", "7"},
                                  {"user_record", "17"},
                                  {"full_name", "JOHN SMITH"},
                                  {"password", "SECRET"},
                                  {"first_name", "JOHN"},
                                  {"connect_speed", "2400"},
                                  {"com_port", "1"},
                                  {"start_minutes_left", "60"},
                                  {"ansi_detected", "-1"},
                                  {"color_graphics", "-1"},
                                  {"security_level", "100"},
                                  {"uploads", "5"},
                                  {"downloads", "12"},
                                  {"logon_time", "9:15"},   // 33300 seconds
                                  {"logon_minute", "825"},  // stays the current time
                                  {"error_correcting", "1"},
                                  {"node", "2"},
                                  {"today_downloads", "2"},
                                  {"daily_download_kbytes", "2048"},
                                  {"today_download_kbytes", "100"},
                                  {"upload_kbytes", "300"},
                                  {"download_kbytes", "900"},
                                  {"home_phone", "555-123-4567"},
                                  {"city", "ANYTOWN"},
                                  {"screen_display", "-1"},
                                  {"last_call_date", "03-15-94"},  // today
                                  {"times_on", "1"},
                              });
}

TEST_F(SfdoorsDatTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    Fields expected;
  };
  // An edit is a line number, counted from 1, and the text put there. Logon seconds are cut to
  // whole minutes and shown without leading zeros: 32700 is 9 hours and 300 seconds, so 9:5, and
  // 86399 loses its last 59 seconds to become 23:59.
  const Row rows[] = {
      {"speed 0 is local", {{5, "0"}}, {{"connect_speed", "LOCAL"}}},
      {"speed of letters is local", {{5, "FAST"}}, {{"connect_speed", "LOCAL"}}},
      {"logon 32700 is 9:5", {{15, "32700"}}, {{"logon_time", "9:5"}}},
      {"logon 0 is 0:0", {{15, "0"}}, {{"logon_time", "0:0"}}},
      {"logon just before midnight", {{15, "86399"}}, {{"logon_time", "23:59"}}},
      {"lower-case true is ANSI", {{10, "true"}}, {{"ansi_detected", "-1"}}},
      {"FALSE is no ANSI", {{10, "FALSE"}}, {{"ansi_detected", "0"}, {"color_graphics", "0"}}},
      {"no error correction unless TRUE", {{21, "FALSE"}}, {{"error_correcting", "0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a new record, a value left by the row before could satisfy this row's expectation.
    caller = CallerRecord{};
    place_edited("sfdoors", "SFDOORS.DAT", "SFDOORS.DAT", row.edits);
    read_sfdoors_dat(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

TEST_F(SfdoorsDatTest, WriteBackRules) {
  struct Row {
    const char* name;
    LineEdits edits;
    size_t lines;
    LineEdits expected;
  };
  const Row rows[] = {
      {"local speed is written 0", {{5, "0"}}, 33, {{5, "0"}}},
      {"error correction not TRUE is FALSE", {{21, "maybe"}}, 33, {{21, "FALSE"}}},
      {"empty line 33 is left out", {{33, ""}}, 32, {{32, "ANYTOWN"}}},
      {"kept numbers are written as numbers",
       {{8, "12abc"}, {14, "3.5"}, {25, " 7 "}},
       33,
       {{8, "12"}, {14, "4"}, {25, "7"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caller = CallerRecord{};
    place_edited("sfdoors", "SFDOORS.DAT", "SFDOORS.DAT", row.edits);
    read_sfdoors_dat(caller, now);
    write_sfdoors_dat(caller);
    auto out = written("SFDOORS.DAT");
    // The count must hold before single lines are looked up, and it tells a line that was left out
    // from one written empty.
    ASSERT_EQ(out.size(), row.lines);
    for (const auto& [n, text] : row.expected) EXPECT_EQ(out.at(n - 1), text) << "line " << n;
  }
}

}  // namespace
}  // namespace tallix
