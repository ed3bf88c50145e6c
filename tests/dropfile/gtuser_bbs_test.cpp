/*
 * Checks GTUSER.BBS, which holds the caller as words on a single line. Its tests cover how
 * read_gtuser_bbs splits that line, turns the first character into a security level and works out
 * the minutes left from two limits and the logon time. Others check the errors for incomplete
 * files, the port and node set before the read, and that write_drop_file leaves the file as it
 * was.
 */
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;

// Adds a helper that reads one line into a new record. It clears the record first, so a test that
// sets fields before the read has to place the file itself.
class GtuserBbsTest : public test::LineDropTest {
 protected:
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
  // The words after the level character. The leading blank makes the character put in front a word
  // of its own.
  const std::string rest = " JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 120 90 12:30";
  // Levels run downwards through the characters: z to a give 1 to 26, Z to A give 27 to 52, 9 to 0
  // give 53 to 62, and the # gives 63. In the speed word, text before a comma is the port speed
  // and text after it the connect speed; without a comma the port speed stays empty. A semicolon
  // stands for a last name of one blank, so the full name ends in two. In the last row the limit
  // is min(30, 90), less 5 minutes since 13:40, which leaves 25.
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

// Now 00:10, logon 23:50 the evening before: 20 minutes used, not minus 1420.
TEST_F(GtuserBbsTest, LogonBeforeMidnightCountsTwentyMinutes) {
  // Minute 10 less minute 1430 is -1420, and adding a day of 1440 minutes gives 20. The smaller
  // limit of 60 less 20 leaves 40. The changed time lasts for this test only, as gtest builds a
  // new fixture object for each one.
  now = {1994, 3, 16, 0, 10, 0};
  read_line("A JOHN SMITH ANYTOWN 2400 ANSI 03/15/94 60 90 23:50");
  EXPECT_EQ(caller.start_minutes_left, 40);
}

TEST_F(GtuserBbsTest, BrokenFilesAreErrorsAtLocation45) {
  struct Row {
    const char* name;
    std::string bytes;
    int16_t code;
  };
  // A file with no words on its first line counts as ended, even if a second line has some, so
  // only the first line is looked at. A line with words but too few of them is a subscript error.
  // A complete line has ten words; the fourth row lacks one of the two limits and has nine.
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
    // read_error also fails the test if no DoorError is thrown, so a reader that accepts one of
    // these files is noticed.
    DoorError e = read_error([&] { read_gtuser_bbs(caller, now); });
    EXPECT_EQ(e.code, row.code);
    EXPECT_EQ(e.step, 45);
  }
}

// Start-up took the port and node from the settings file; the reader leaves them.
TEST_F(GtuserBbsTest, PortAndNodeFromTheSettingsStay) {
  // Set before the read and without a reset afterwards, because the point is that these values
  // survive it. Placing the file changes only the path in the record.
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
  // A value the file would show if it were rewritten; the comparison below then covers its whole
  // content.
  caller.minutes_left = 1;
  EXPECT_TRUE(write_drop_file(caller, now));
  EXPECT_EQ(dir.read("GTUSER.BBS"), before);
}

}  // namespace
}  // namespace tallix
