/*
 * Feeds the reader a GTUSER.BBS whose first line holds the caller's data as words parted by
 * blanks, and checks the fields it yields. The time left is the one value worked out from several
 * sources: two limits, the logon time and the clock passed in, so tests that depend on it fix the
 * clock. Missing words raise errors that carry location 45. Unlike DOOR.SYS, the file is only
 * read, and the end of the session leaves it unchanged.
 */
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;

class GtuserBbsTest : public test::LineDropTest {
 protected:
  // Resets the record before placing the line, because placing stores the path the reader opens.
  // The clock comes from the fixture's now, so a test that needs another time sets it before
  // calling this.
  void read_line(const std::string& line) {
    caller = CallerRecord{};
    place("GTUSER.BBS", {line});
    read_gtuser_bbs(caller, now);
  }
};

TEST_F(GtuserBbsTest, FixtureFillsTheRecord) {
  place("GTUSER.BBS", fixture_lines("gtuser", "GTUSER.BBS"));
  read_gtuser_bbs(caller, now);
  test::expect_fields(caller,
                      {
                          {"drop_kind", "9"},
                          {"security_level", "52"},
                          {"first_name", "JOHN"},
                          {"last_name", "SMITH"},
                          {"full_name", "JOHN SMITH"},
                          {"port_speed", "2400"},
                          {"connect_speed", "9600"},
                          {"color_graphics", "-1"},
                          {"last_call_date", "03/15/94"},
                          {"logon_time", "12:30"},
                          {"logon_minute", "750"},
                          // min(120, 90) less the 75 minutes since the 12:30 logon (now 13:45)
                          {"start_minutes_left", "15"},
                          {"screen_display", "-1"},
                      });
}

TEST_F(GtuserBbsTest, LineEdgeCases) {
  struct Row {
    const char* name;
    std::string line;
    Fields expected;
  };
  const std::string rest = " JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 120 90 12:30";
  // The first character runs down a scale: "a" to "z" give 26 to 1, "A" to "Z" give 52 to 27, "0"
  // to "9" give 62 to 53, and "#" gives 63. A semicolon stands for a last name of one blank, so
  // the full name is JOHN, the joining blank and that blank. In the last row the limit is 30 and
  // the logon 5 minutes old, which leaves 25.
  const Row rows[] = {
      {"capital A", "A" + rest, {{"security_level", "52"}}},
      {"capital Z", "Z" + rest, {{"security_level", "27"}}},
      {"small a", "a" + rest, {{"security_level", "26"}}},
      {"small z", "z" + rest, {{"security_level", "1"}}},
      {"digit 0", "0" + rest, {{"security_level", "62"}}},
      {"digit 9", "9" + rest, {{"security_level", "53"}}},
      {"punctuation", "#" + rest, {{"security_level", "63"}}},
      {"speed without comma", "A" + rest, {{"connect_speed", "2400"}, {"port_speed", ""}}},
      {"local speed",
       "A JOHN SMITH ANYTOWN LOCAL ANSI 03/15/94 120 90 12:30",
       {{"connect_speed", "LOCAL"}}},
      {"local after a comma",
       "A JOHN SMITH ANYTOWN 0,LOCAL ANSI 03/15/94 120 90 12:30",
       {{"connect_speed", "LOCAL"}, {"port_speed", "0"}}},
      {"semicolon last name is one blank",
       "A JOHN ; ANYTOWN 2400 ANSI 03/15/94 120 90 12:30",
       {{"last_name", " "}, {"full_name", "JOHN  "}}},
      {"no ANSI",
       "A JOHN SMITH ANYTOWN 2400 MONO 03/15/94 120 90 12:30",
       {{"color_graphics", "0"}}},
      {"double blank after graphics is passed over",
       "A JOHN SMITH ANYTOWN 2400 ANSI  03/15/94 120 90 12:30",
       {{"last_call_date", "03/15/94"}, {"start_minutes_left", "15"}}},
      {"the smaller limit counts",
       "A JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 30 90 13:40",
       {{"start_minutes_left", "25"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    read_line(row.line);
    test::expect_fields(caller, row.expected);
  }
}

// The time left is the smaller limit (60 here) less the minutes since logon. A logon up
// to 12 hours ahead of the door's clock (a BBS on a clock of its own) was just made; only
// one further ahead is yesterday's, from before midnight.
TEST_F(GtuserBbsTest, LogonTimeAgainstTheDoorsClock) {
  struct Row {
    const char* name;
    int hour, minute, second;  // the door's clock
    const char* logon;
    int16_t left;
  };
  // Seconds do not count: a logon at 10:20 is no minutes old at 10:20:05. At 00:10 a logon of
  // 23:50 is 20 minutes old, leaving 40. At 10:00 a logon of 23:00 counts as 11 hours ago, and 60
  // - 660 = -600 is kept as a negative number, not raised to 0.
  const Row rows[] = {
      {"a minute ahead", 10, 20, 5, "10:21", 60},
      {"the same minute", 10, 20, 5, "10:20", 60},
      {"two hours ahead", 10, 20, 5, "12:20", 60},
      {"ahead across midnight", 23, 58, 0, "00:03", 60},
      {"eleven hours ahead", 10, 0, 0, "21:00", 60},
      {"half an hour ago", 10, 20, 5, "09:50", 30},
      {"before midnight", 0, 10, 0, "23:50", 40},
      {"thirteen hours ahead is eleven hours ago", 10, 0, 0, "23:00", 60 - 11 * 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    now = {1994, 3, 16, row.hour, row.minute, row.second};
    read_line(std::string("A JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 60 90 ") + row.logon);
    EXPECT_EQ(caller.start_minutes_left, row.left);
  }
}

TEST_F(GtuserBbsTest, BrokenFilesAreErrorsAtLocation45) {
  struct Row {
    const char* name;
    std::string bytes;
    int16_t code;
  };
  // A blank first line fails like an empty file, even with data on the second line, so the reader
  // does not search further down. A line that has text but too few words gives the subscript error
  // instead.
  const Row rows[] = {
      {"empty file", "", ERR_INPUT_PAST_END},
      {"blank first line", "   \r\nA JOHN SMITH\r\n", ERR_INPUT_PAST_END},
      {"one word", "A\r\n", ERR_SUBSCRIPT},
      {"too few words", "A JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 120 12:30\r\n", ERR_SUBSCRIPT},
      {"nothing after the graphics word", "A JOHN SMITH ANYTOWN 2400 ANSI \r\n", ERR_SUBSCRIPT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caller = CallerRecord{};
    place_bytes("GTUSER.BBS", row.bytes);
    // When the reader throws nothing, read_error records a failure and returns code 0, so the
    // checks below fail too.
    DoorError e = read_error([&] { read_gtuser_bbs(caller, now); });
    EXPECT_EQ(e.code, row.code);
    EXPECT_EQ(e.step, 45);
  }
}

// Start-up took the port and node from the settings file; the reader leaves them.
TEST_F(GtuserBbsTest, PortAndNodeFromTheSettingsStay) {
  // These are set before placing, and the record is not reset afterwards, or the settings under
  // test would be lost.
  caller.com_port_name = "2";
  caller.com_port = 2;
  caller.node = 4;
  place("GTUSER.BBS", fixture_lines("gtuser", "GTUSER.BBS"));
  read_gtuser_bbs(caller, now);
  test::expect_fields(caller, {{"com_port", "2"}, {"com_port_name", "2"}, {"node", "4"}});
}

TEST_F(GtuserBbsTest, SessionEndLeavesTheFileAlone) {
  place("GTUSER.BBS", fixture_lines("gtuser", "GTUSER.BBS"));
  std::string before = dir.read("GTUSER.BBS");
  read_gtuser_bbs(caller, now);
  // A changed time would show in the file if anything were written. The call still reports
  // success, and the bytes must match exactly.
  caller.minutes_left = 1;
  EXPECT_TRUE(write_drop_file(caller, now));
  EXPECT_EQ(dir.read("GTUSER.BBS"), before);
}

}  // namespace
}  // namespace tallix
