/*
 * Checks how CALLINFO.BBS is turned into a caller record and how the record goes back to the file.
 * A test places a fixture file in a temporary node directory, which also points the record at it,
 * then calls read_callinfo_bbs with a fixed time of 13:45 and compares named fields. The two
 * write-back tests go on to change the record, call write_callinfo_bbs and look at the lines on
 * disk. The order place, read, write matters because the steps share one record.
 */
#include <cerrno>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

class CallinfoBbsTest : public test::LineDropTest {};

// The unedited fixture is the baseline for the edge cases below, which change single lines of it.
// Derived values are checked beside their sources: 12:30 gives logon_minute 12 * 60 + 30 = 750,
// and COM1 gives com_port 1.
TEST_F(CallinfoBbsTest, FullFileFillsTheRecord) {
  place("CALLINFO.BBS", fixture_lines("callinfo", "CALLINFO.BBS"));
  read_callinfo_bbs(caller, now);
  test::expect_fields(caller, {
                                  {"drop_kind", "4"},
                                  {"full_name", "JOHN SMITH"},
                                  {"connect_speed", "2400"},
                                  {"city", "ANYTOWN"},
                                  {"security_level", "100"},
                                  {"start_minutes_left", "60"},
                                  {"graphics_mode", "COLOR"},
                                  {"color_graphics", "-1"},
                                  {"password", "SECRET"},
                                  {"user_record", "17"},
                                  {"minutes_used", "5"},
                                  {"logon_time", "12:30"},
                                  {"logon_minute", "750"},
                                  {"today_downloads", "2"},
                                  {"daily_download_kbytes", "2048"},
                                  {"today_download_kbytes", "100"},
                                  {"home_phone", "555-123-4567"},
                                  {"last_call_date", "03-14-94"},
                                  {"expert_mode", "N"},
                                  {"protocol", "Z"},
                                  {"last_scan_date", "03-14-94"},
                                  {"times_on", "42"},
                                  {"page_length", "24"},
                                  {"uploads", "5"},
                                  {"downloads", "12"},
                                  {"com_port_name", "COM1"},
                                  {"com_port", "1"},
                                  {"birth_date", "01/02/70"},
                                  {"port_speed", "38400"},
                                  {"error_correcting", "-1"},
                                  {"node", "3"},
                                  {"screen_display", "-1"},
                              });
}

TEST_F(CallinfoBbsTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    // Only the fields named in a row are compared, so a row says nothing about the rest of the
    // record.
    Fields expected;
  };
  const Row rows[] = {
      {"speed code 1", {{2, "1"}}, {{"connect_speed", "300"}}},
      {"speed code 4", {{2, "4"}}, {{"connect_speed", "19200"}}},
      {"speed code 5 is local", {{2, "5"}}, {{"connect_speed", "LOCAL"}}},
      {"unknown code 7 stays 7", {{2, "7"}}, {{"connect_speed", "7"}}},
      {"a real speed stays", {{2, "38400"}}, {{"connect_speed", "38400"}}},
      {"COM1 without colon is port 1",
       {{29, "COM1"}},
       {{"com_port", "1"}, {"connect_speed", "2400"}}},
      {"COM4: with colon is port 4", {{29, "COM4:"}}, {{"com_port", "4"}}},
      {"COM5 is local", {{29, "COM5"}}, {{"com_port", "0"}, {"connect_speed", "LOCAL"}}},
      {"no port is local", {{29, ""}}, {{"com_port", "0"}, {"connect_speed", "LOCAL"}}},
      {"line 28 local in any case",
       {{28, "Local"}},
       {{"connect_speed", "LOCAL"}, {"com_port", "1"}}},
      {"lower-case color is no colour", {{6, "color"}}, {{"color_graphics", "0"}}},
      {"node empty is 1", {{35, ""}}, {{"node", "1"}}},
      {"node 0 is 1", {{35, "0"}}, {{"node", "1"}}},
      {"negative node is 1", {{35, "-4"}}, {{"node", "1"}}},
      {"empty port speed is not taken", {{31, ""}}, {{"port_speed", ""}}},
      {"no MNP, no error correction", {{33, "V42"}}, {{"error_correcting", "0"}}},
      {"no logon time is now", {{11, ""}}, {{"logon_time", "13:45"}, {"logon_minute", "825"}}},
      {"logon with seconds",
       {{11, "08:05:59"}},
       {{"logon_time", "08:05"}, {"logon_minute", "485"}}},
      {"last call date cut to 8", {{18, "03/14/1994"}}, {{"last_call_date", "03-14-19"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The reset has to come before place_edited, which stores the file's path in the record.
    // Without it, a value left by the previous row could satisfy this one.
    caller = CallerRecord{};
    place_edited("callinfo", "CALLINFO.BBS", "CALLINFO.BBS", row.edits);
    read_callinfo_bbs(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

TEST_F(CallinfoBbsTest, SpeedIsWrittenAsItsCode) {
  struct Row {
    const char* speed;
    const char* line2;
  };
  const Row rows[] = {{"2400", "0"},  {"300", "1"},   {"1200", "2"},      {"9600", "3"},
                      {"19200", "4"}, {"LOCAL", "5"}, {"38400", "38400"}, {"7", "7"}};
  place("CALLINFO.BBS", fixture_lines("callinfo", "CALLINFO.BBS"));
  read_callinfo_bbs(caller, now);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.speed);
    caller.connect_speed = row.speed;
    write_callinfo_bbs(caller);
    EXPECT_EQ(written("CALLINFO.BBS").at(1), row.line2);
  }
}

TEST_F(CallinfoBbsTest, ShortFileComesBackWithAll36Lines) {
  auto lines = fixture_lines("callinfo", "CALLINFO.BBS");
  lines.resize(20);
  place("CALLINFO.BBS", lines);
  read_callinfo_bbs(caller, now);
  EXPECT_EQ(caller.connect_speed, "LOCAL");  // no line 29: no port
  EXPECT_EQ(caller.node, 1);
  // No session runs here to set minutes_left. The 60 equals the fixture's start_minutes_left, in
  // keeping with the unchanged lines expected below.
  caller.minutes_left = 60;
  write_callinfo_bbs(caller);
  auto out = written("CALLINFO.BBS");
  // Stops the test on a wrong line count, which keeps the fixed indexes below inside the vector.
  ASSERT_EQ(out.size(), 36u);
  for (size_t i = 2; i < 20; ++i) EXPECT_EQ(out[i], lines[i]) << "line " << i + 1;
  EXPECT_EQ(out[1], "5");
  EXPECT_EQ(out[34], "1");
}

}  // namespace
}  // namespace tallix
