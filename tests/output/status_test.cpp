// The sysop status lines and the key-help page, cell by cell, and the time accounting.
#include "output/status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/output/screen_fixture.h"

namespace tallix::test {
namespace {

// An 80-column row of blanks with texts placed at their columns.
std::string picture(const std::vector<std::pair<int, std::string>>& pieces) {
  // Columns count from 1 and must lie within the row, since replace throws for a position behind
  // the end of the string. A later piece overwrites an earlier one.
  std::string row(80, ' ');
  for (const auto& [col, text] : pieces) row.replace(col - 1, text.size(), text);
  // A piece that runs past column 80 makes the string longer, so the row is cut back to its width.
  return row.substr(0, 80);
}

class StatusTest : public ScreenTest {
 protected:
  // With the clock at 14:25, these values give 10 minutes used since the logon at 14:15 and 5
  // minutes in the door since 14:20. Of the 60 minutes at the start, 60 - 5 = 55 are left.
  StatusTest() {
    CallerRecord& c = s.caller;
    c.node = 3;
    c.connect_speed = "14400";
    c.error_correcting = 1;
    c.full_name = "JOHN DOE";
    c.drop_kind = PCBOARD_SYS;
    c.pcb_sysop_flag = "S";
    c.logon_time = "14:15";
    c.logon_minute = 14 * 60 + 15;
    c.last_call_date = "02-27-94";
    c.security_level = 110;
    c.times_on = 7;
    c.uploads = 3;
    c.downloads = 4;
    c.start_minutes_left = 60;
    s.door_start_minute = 14 * 60 + 20;  // the clock shows 14:25
    s.door_title = "TALLIX";
    // The leading blank separates title and version, which are shown joined as "TALLIX 1.4".
    s.door_version = " 1.4";
    // A position away from the top left corner shows whether drawing the status rows puts the
    // cursor back.
    s.cursor_row = 7;
    s.cursor_col = 12;
  }

  // Drawing on rows 24 and 25 has to leave the console ready for the next caller text: the window
  // on rows 1 to 23, white on black, and the cursor visible at the session's tracked position.
  void expect_text_area_restored() {
    EXPECT_EQ(screen().window_top(), 1);
    EXPECT_EQ(screen().window_bottom(), 23);
    EXPECT_EQ(screen().attr(), 0x0F);
    EXPECT_TRUE(screen().cursor_visible());
    EXPECT_EQ(screen().cursor_row(), s.cursor_row);
    EXPECT_EQ(screen().cursor_col(), s.cursor_col);
  }

  // The minutes are placed by the status view itself: minutes_used from the logon. The
  // caller logged on as the door started, `used` minutes before the clock's 14:25.
  void set_minutes_used(int used) {
    // In C++ the remainder of a negative number is negative, so 1440 is added and the remainder
    // taken again. For 999 minutes, 865 - 999 = -134 becomes 1306, which is 21:46 on the day
    // before.
    const int start = ((14 * 60 + 25 - used) % 1440 + 1440) % 1440;
    s.door_start_minute = static_cast<int16_t>(start);
    // Logon and door start are the same minute, so the minutes used and the minutes in the door
    // are equal too.
    s.caller.logon_minute = static_cast<int16_t>(start);
  }
};

TEST_F(StatusTest, StatusViewLayout) {
  refresh_status_lines(s);
  EXPECT_EQ(screen().row_text(24), picture({{1, "3 "},
                                            {3, "(14400E) JOHN DOE"},
                                            {34, "TALLIX 1.4"},
                                            {71, " 10"},
                                            {74, "S"},
                                            {75, "14:15"}}));
  EXPECT_EQ(screen().row_text(25), picture({{1, "G"},
                                            {3, "(02-27-94)  "},
                                            {15, "Sec(0)=110"},
                                            {27, "Times On= 7   Up:Dn=3:4"},
                                            {60, "HOME=Help"},
                                            {71, " 55"},
                                            {75, "14:25"}}));
  for (int col = 1; col <= 80; ++col) {
    SCOPED_TRACE(col);
    // The node number in columns 1 and 2 is yellow on red. The sysop flag in column 74 is black on
    // grey with the blink bit set, and the rest is plain black on grey.
    const uint8_t top = col <= 2 ? 0x4E : col == 74 ? 0xF0 : 0x70;
    EXPECT_EQ(screen().at(24, col).attr, top);
    EXPECT_EQ(screen().at(25, col).attr, 0x70);
  }
  EXPECT_FALSE(s.key_help_shown);
  expect_text_area_restored();
}

TEST_F(StatusTest, StatusViewLeavesTheTextAreaAlone) {
  fill_rows();
  const std::string before = screen().text();
  refresh_status_lines(s);
  // The screen text is compared over 23 rows of 81 characters, the 80 columns and one separator,
  // so the status rows stay out of the comparison.
  EXPECT_EQ(screen().text().substr(0, 23 * 81), before.substr(0, 23 * 81));
}

TEST_F(StatusTest, NodeNumber) {
  struct Row {
    int16_t node;
    std::string shown;  // in yellow on red
  };
  // The number is padded to two places. With 100 it takes three, and the bracket behind it moves
  // one column to the right together with the end of the red field.
  for (const Row& row : std::vector<Row>{{3, "3 "}, {9, "9 "}, {12, "12"}, {100, "100"}}) {
    SCOPED_TRACE(row.node);
    s.caller.node = row.node;
    refresh_status_lines(s);
    const int width = static_cast<int>(row.shown.size());
    EXPECT_EQ(screen().row_text(24).substr(0, width + 1), row.shown + "(");
    for (int col = 1; col <= width; ++col) EXPECT_EQ(screen().at(24, col).attr, 0x4E);
    EXPECT_EQ(screen().at(24, width + 1).attr, 0x70);
  }
}

TEST_F(StatusTest, ConnectionAndTerminal) {
  struct Row {
    const char* name;
    int16_t local_mode, error_correcting, ansi;
    std::string top, bottom;
  };
  // The E needs both error correction and a remote call, so the second row keeps error_correcting
  // at 1 to show that local mode alone removes it. The first letter of row 25 is G with ANSI and A
  // without.
  const std::vector<Row> rows = {
      {"remote with error correction", 0, 1, -1, "3 (14400E) JOHN DOE", "G"},
      {"local call never shows E", 1, 1, -1, "3 (14400) JOHN DOE", "G"},
      {"no error correction", 0, 0, 0, "3 (14400) JOHN DOE", "A"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    s.caller.local_mode = row.local_mode;
    s.caller.error_correcting = row.error_correcting;
    s.caller.ansi_detected = row.ansi;
    refresh_status_lines(s);
    // The added blank makes sure that the name ends here and nothing is left behind it.
    EXPECT_EQ(screen().row_text(24).substr(0, row.top.size() + 1), row.top + " ");
    EXPECT_EQ(screen().row_text(25).substr(0, 2), row.bottom + " ");
  }
}

TEST_F(StatusTest, MinutesColumns) {
  struct Row {
    const char* name;
    int minutes;
    std::string shown;  // from column 70
    bool used_too;      // minutes_used can have the value (it stays below two days)
  };
  // The minutes are right-aligned in four places from column 70. A number that does not fit gets a
  // percent sign in front and runs over the field.
  const std::vector<Row> rows = {
      {"one digit", 5, "   5", true},
      {"three digits", 999, " 999", true},
      {"four digits", 1000, "1000", true},
      {"too wide", 10000, "%10000", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty logon time and a kind without a sysop flag leave the columns behind the minutes on
    // row 24 blank.
    s.caller.logon_time = "";
    s.caller.drop_kind = DOOR_SYS;
    const int used = row.used_too ? row.minutes : 0;
    set_minutes_used(used);
    // The minutes in the door equal the minutes used, so adding them to the start value makes
    // exactly row.minutes remain: 999 + 999 at the start leaves 999.
    s.caller.start_minutes_left = static_cast<int16_t>(row.minutes + used);
    refresh_status_lines(s);
    EXPECT_EQ(s.caller.minutes_used, used);
    EXPECT_EQ(s.caller.minutes_left, row.minutes);
    if (row.used_too) {
      EXPECT_EQ(screen().row_text(24).substr(69, row.shown.size()), row.shown);
    }
    // Row 25 has the time of day from column 75.
    const std::string bottom = (row.shown + "      ").substr(0, 5) + "14:25";
    EXPECT_EQ(screen().row_text(25).substr(69, 10), bottom);
  }
}

TEST_F(StatusTest, TimesOnFormats) {
  struct Row {
    int16_t times_on;
    std::string shown;
  };
  // One digit gets a blank on both sides, and a minus sign takes the place of the front one. From
  // 100 on the field grows, with a comma from 1,000, and the text behind it moves to the right.
  const std::vector<Row> rows = {
      {7, " 7 "},   {0, " 0 "},      {-3, "-3 "},     {10, "10"},        {99, "99"},
      {100, "100"}, {1234, "1,234"}, {9999, "9,999"}, {12345, "12,345"}, {32767, "32,767"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.times_on);
    s.caller.times_on = row.times_on;
    refresh_status_lines(s);
    const std::string expected = "Times On=" + row.shown + "  Up:Dn=3:4 ";
    EXPECT_EQ(screen().row_text(25).substr(26, expected.size()), expected);
  }
}

TEST_F(StatusTest, LongNamePushesTheTitle) {
  struct Row {
    size_t name_length;
    int title_col;
  };
  // The name starts in column 12; the centred title would start in column 34.
  for (const Row& row : std::vector<Row>{{8, 34}, {22, 34}, {23, 37}, {40, 54}}) {
    SCOPED_TRACE(row.name_length);
    s.caller.full_name = std::string(row.name_length, 'N');
    refresh_status_lines(s);
    const std::string top = screen().row_text(24);
    EXPECT_EQ(top.substr(row.title_col - 1, 10), "TALLIX 1.4");
    EXPECT_EQ(top.substr(11, row.name_length), s.caller.full_name);
    // The first character behind the name that is not a blank must be the start of the title, so
    // no remains of another text stand between them.
    EXPECT_EQ(top.find_first_not_of(' ', 11 + row.name_length),
              static_cast<size_t>(row.title_col - 1));
  }
}

TEST_F(StatusTest, NameTooLongForTheRowIsCut) {
  s.caller.full_name = std::string(120, 'N');
  fill_rows();
  refresh_status_lines(s);
  // The name is cut after column 69, just before the minutes: columns 12 to 69 hold 58 characters.
  // If the other 62 wrapped, they would overwrite row 25 or scroll the text area, which the next
  // two checks rule out.
  EXPECT_EQ(screen().row_text(24).substr(11, 58), std::string(58, 'N'));
  EXPECT_EQ(screen().row_text(25).substr(0, 3), "G (");
  EXPECT_EQ(screen().row_text(23).substr(0, 6), "row23 ");
}

TEST_F(StatusTest, SysopFlagOnlyForPcboardKinds) {
  struct Row {
    int16_t kind;
    char shown;
    uint8_t attr;
  };
  // The record keeps its flag "S" in all four cases, so the kind of drop file alone decides
  // whether it is shown. Without it the cell is a plain blank, and the logon time stays in column
  // 75.
  for (const Row& row : std::vector<Row>{{PCBOARD_SYS, 'S', 0xF0},
                                         {USERS_SYS, 'S', 0xF0},
                                         {DOOR_SYS, ' ', 0x70},
                                         {NO_DROP_FILE, ' ', 0x70}}) {
    SCOPED_TRACE(row.kind);
    s.caller.drop_kind = row.kind;
    refresh_status_lines(s);
    EXPECT_EQ(screen().at(24, 74).ch, row.shown);
    EXPECT_EQ(screen().at(24, 74).attr, row.attr);
    EXPECT_EQ(screen().row_text(24).substr(74, 5), "14:15");
  }
}

TEST_F(StatusTest, TimeAccounting) {
  struct Row {
    const char* name;
    int16_t door_start, logon;
    int hour, minute;
    int16_t start_left, adjustment;
    int16_t in_door, used, left;
  };
  // The time left is the start value minus the minutes in the door and the adjustment, but not
  // below 0: 60 - 5 - 10 = 45, and 60 - 61 gives 0. The minutes used are those in the door plus
  // the time from logon to door start. In the second row that is 5 + 25 = 30 across midnight; a
  // logon 13 hours ahead counts back to the day before, 1440 - 780 = 660.
  const std::vector<Row> rows = {
      {"door started before midnight", 23 * 60 + 50, 23 * 60 + 40, 0, 10, 60, 0, 20, 30, 40},
      {"logon before midnight, door after", 5, 23 * 60 + 40, 0, 10, 60, 0, 5, 30, 55},
      {"used up", 600, 590, 11, 1, 60, 0, 61, 71, 0},
      {"one minute left", 600, 590, 11, 1, 62, 0, 61, 71, 1},
      {"sysop took time", 600, 590, 10, 5, 60, 10, 5, 15, 45},
      {"sysop gave time", 600, 590, 10, 5, 60, -10, 5, 15, 65},
      {"nothing left to start with", 600, 590, 10, 0, -5, 0, 0, 10, 0},
      // A BBS clock ahead of the door's: a logon up to 12 hours ahead was just made.
      {"logon a minute ahead", 620, 621, 10, 20, 60, 0, 0, 0, 60},
      {"logon a minute ahead, later", 620, 621, 10, 50, 60, 0, 30, 30, 30},
      {"logon ahead across midnight", 23 * 60 + 58, 3, 23, 59, 60, 0, 1, 1, 59},
      {"logon 11 hours ahead", 600, 600 + 11 * 60, 10, 0, 60, 0, 0, 0, 60},
      {"logon 13 hours ahead is yesterday's", 600, 600 + 13 * 60, 10, 0, 60, 0, 0, 660, 60},
  };
  // The accounting has to work without any drawing, so the display is off for all rows.
  s.caller.screen_display = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The 30 seconds must not round a minute up: 10:05:30 still counts as 10:05.
    clock.set(LocalTime{1994, 3, 2, row.hour, row.minute, 30});
    s.door_start_minute = row.door_start;
    s.caller.logon_minute = row.logon;
    s.caller.start_minutes_left = row.start_left;
    s.caller.time_adjustment = row.adjustment;
    refresh_status_lines(s);
    EXPECT_EQ(s.minutes_in_door, row.in_door);
    EXPECT_EQ(s.caller.minutes_used, row.used);
    EXPECT_EQ(s.caller.minutes_left, row.left);
  }
}

TEST_F(StatusTest, TimeAccountingFollowsTheClock) {
  refresh_status_lines(s);
  EXPECT_EQ(s.caller.minutes_left, 55);
  // Half an hour later it is 14:55, which makes 35 minutes in the door, 40 since the logon and 60
  // - 35 = 25 left.
  clock.advance_seconds(30 * 60);
  refresh_status_lines(s);
  EXPECT_EQ(s.minutes_in_door, 35);
  EXPECT_EQ(s.caller.minutes_left, 25);
  EXPECT_EQ(screen().row_text(25).substr(69, 10), "  25 14:55");
  EXPECT_EQ(screen().row_text(24).substr(70, 3), " 40");
}

TEST_F(StatusTest, DisplayOffDrawsNothing) {
  s.caller.screen_display = 0;
  fill_rows();
  const std::string before = screen().text();
  refresh_status_lines(s);
  // HOME still switches the page flag while the display is off, although neither page is drawn.
  // The minutes left are worked out as well.
  toggle_key_help(s);
  EXPECT_TRUE(s.key_help_shown);
  toggle_key_help(s);
  EXPECT_FALSE(s.key_help_shown);
  EXPECT_EQ(screen().text(), before);
  EXPECT_EQ(s.caller.minutes_left, 55);
}

TEST_F(StatusTest, KeyHelpPageForPcboard) {
  s.caller.printer_on = -1;
  s.caller.page_bell = 0;
  s.caller.caller_alarm = -1;
  toggle_key_help(s);
  EXPECT_TRUE(s.key_help_shown);
  // The bytes 0x18 to 0x1B are the up, down, right and left arrows of the PC character set. They
  // must reach the cells as characters, even 0x1B, which would start an escape sequence on the
  // line.
  EXPECT_EQ(screen().row_text(24), std::string("3 ALT-N = NEXT   ALT-X = DOS    ") + '\x18' +
                                       " = Time+   " + '\x19' + " = Time-   " + '\x1a' +
                                       " = Level+   " + '\x1b' + " = Level- ");
  EXPECT_EQ(screen().row_text(25),
            "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat ");
  EXPECT_EQ(screen().at(24, 1).attr, 0x4E);
  EXPECT_EQ(screen().at(24, 2).attr, 0x4E);
  EXPECT_EQ(screen().at(24, 3).attr, 0x70);
  EXPECT_EQ(screen().at(25, 80).attr, 0x70);
  expect_text_area_restored();
}

TEST_F(StatusTest, KeyHelpPageForOtherKinds) {
  s.caller.drop_kind = DOOR_SYS;
  s.caller.node = 12;
  s.caller.printer_on = 0;
  s.caller.page_bell = -1;
  s.caller.caller_alarm = 1;  // only -1 is yes
  toggle_key_help(s);
  EXPECT_EQ(screen().row_text(24),
            picture({{1, std::string("12 ") + '\x18' + " = Add Time     " + '\x19' +
                             " = Subtract Time     " + '\x1a' + " = Add Level     " + '\x1b' +
                             " = Subtract Level "}}));
  // String positions are one less than the columns, so the three switches stand in columns 12, 24
  // and 47: printer off, page bell on, and the alarm, whose 1 counts as no.
  const std::string bottom = screen().row_text(25);
  EXPECT_EQ(bottom[11], 'N');
  EXPECT_EQ(bottom[23], 'Y');
  EXPECT_EQ(bottom[46], 'N');
}

TEST_F(StatusTest, HomeTwiceShowsHelpThenStatus) {
  refresh_status_lines(s);
  const std::string status_top = screen().row_text(24);
  toggle_key_help(s);
  EXPECT_NE(screen().row_text(24), status_top);
  EXPECT_EQ(screen().row_text(25).substr(0, 4), "  F3");
  toggle_key_help(s);
  EXPECT_FALSE(s.key_help_shown);
  EXPECT_EQ(screen().row_text(24), status_top);
  EXPECT_EQ(screen().row_text(25).substr(59, 9), "HOME=Help");
  expect_text_area_restored();
}

TEST_F(StatusTest, RefreshReplacesTheHelpPage) {
  toggle_key_help(s);
  // The refresh draws the status view and also resets the flag. If it stayed set, the next HOME
  // would draw the status view once more instead of the help page.
  refresh_status_lines(s);
  EXPECT_FALSE(s.key_help_shown);
  EXPECT_EQ(screen().row_text(25).substr(59, 9), "HOME=Help");
  // The next HOME shows the help page again.
  toggle_key_help(s);
  EXPECT_TRUE(s.key_help_shown);
  EXPECT_EQ(screen().row_text(25).substr(0, 4), "  F3");
}

}  // namespace
}  // namespace tallix::test
