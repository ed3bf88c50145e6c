/*
 * Places variants of one 52-line DOOR.SYS fixture in a temporary directory, reads each into the
 * caller record and compares named fields; the write tests then send the record back and compare
 * the lines. Placing a file also stores its path in the record, so a row clears the record first,
 * then places, then reads. The reader fills start_minutes_left while the writer takes the time
 * from minutes_left, so the tests set minutes_left between the two. The clock stands at 13:45:10,
 * which shows wherever a logon time is absent.
 */
#include <cerrno>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

// GoogleTest builds a new fixture object for each TEST_F, but the rows of a table inside one test
// share it. That is why the loops below reset the record themselves.
class DoorSysTest : public test::LineDropTest {};

TEST_F(DoorSysTest, FullFileFillsTheRecord) {
  place("DOOR.SYS", fixture_lines("doorsys", "DOOR.SYS"));
  read_door_sys(caller, now);
  test::expect_fields(caller, {
                                  {"drop_kind", "3"},
                                  {"com_port_name", "COM2:"},
                                  {"com_port", "2"},
                                  {"connect_speed", "14400"},
                                  {"node", "3"},
                                  {"port_speed", "38400"},
                                  {"screen_display", "-1"},
                                  {"printer_on", "0"},
                                  {"page_bell", "-1"},
                                  {"caller_alarm", "0"},
                                  {"full_name", "JOHN SMITH"},
                                  {"city", "ANYTOWN, USA"},
                                  {"home_phone", "555-123-4567"},
                                  {"data_phone", "555-765-4321"},
                                  {"password", "SECRET"},
                                  {"security_level", "110"},
                                  {"times_on", "42"},
                                  {"last_call_date", "03-14-94"},
                                  {"start_minutes_left", "60"},
                                  {"graphics_mode", "GR"},
                                  {"color_graphics", "-1"},
                                  {"page_length", "24"},
                                  {"expert_mode", "N"},
                                  {"expiration_date", "12-31-99"},
                                  {"user_record", "17"},
                                  {"protocol", "Z"},
                                  {"uploads", "5"},
                                  {"downloads", "12"},
                                  {"today_download_kbytes", "100"},
                                  {"daily_download_kbytes", "2048"},
                                  {"birth_date", "01-02-70"},
                                  {"alias_name", "JSMITH"},
                                  {"error_correcting", "1"},
                                  {"last_scan_date", "03-14-94"},
                                  {"logon_time", "12:30"},
                                  {"logon_minute", "750"},
                                  {"today_downloads", "2"},
                                  {"upload_kbytes", "300"},
                                  {"download_kbytes", "900"},
                                  {"comment", "LIKES DOORS"},
                              });
  EXPECT_EQ(caller.kept(2), "14400");
  EXPECT_EQ(caller.kept(33), "C:\\BBS\\MSGS");
  EXPECT_EQ(caller.kept(39), "Y");
}

// Each row edits the full fixture by line number, counted from 1, and names only the fields the
// edit should affect. Fields not listed are not compared.
TEST_F(DoorSysTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    Fields expected;
  };
  const Row rows[] = {
      {"line 1 local overrides a speed on line 2",
       {{1, "LOCAL"}, {2, "38400"}},
       {{"connect_speed", "LOCAL"}}},
      {"empty logon time is now", {{44, ""}}, {{"logon_time", "13:45"}, {"logon_minute", "825"}}},
      {"logon time as given", {{44, "08:05"}}, {{"logon_time", "08:05"}, {"logon_minute", "485"}}},
      {"graphics other than GR", {{20, "NG"}}, {{"graphics_mode", "NG"}, {"color_graphics", "0"}}},
      {"lower-case y is no", {{6, "y"}}, {{"screen_display", "0"}}},
      {"no error correction", {{38, "N"}}, {{"error_correcting", "0"}}},
      {"number with trailing word", {{15, "45 points"}}, {{"security_level", "45"}}},
      {"number rounded", {{19, "45.6"}}, {{"start_minutes_left", "46"}}},
      {"letters give 0", {{16, "many"}}, {{"times_on", "0"}}},
      {"DOS path kept as read", {{33, "C:\\PCB\\MAIN\\"}}, {{"full_name", "JOHN SMITH"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clear before placing, not after: placing puts the path in drop_file_path, and a later reset
    // would wipe it. Without any reset, values from the previous row could hide a field the reader
    // failed to fill.
    caller = CallerRecord{};
    place_edited("doorsys", "DOOR.SYS", "DOOR.SYS", row.edits);
    read_door_sys(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

// Line 1 names the caller's port with or without the colon (some BBSes write "COM1" for
// every remote caller); any other text is a local session. The name goes back as read.
TEST_F(DoorSysTest, PortForms) {
  struct Row {
    const char* line1;
    const char* com_port;
    const char* connect_speed;  // line 2 holds 14400
  };
  const Row rows[] = {
      {"COM1:", "1", "14400"}, {"COM1", "1", "14400"},  {"COM2", "2", "14400"},
      {"COM3", "3", "14400"},  {"COM4:", "4", "14400"}, {"COM4", "4", "14400"},
      {"COM5", "0", "LOCAL"},  {"COM0:", "0", "LOCAL"}, {"COM0", "0", "LOCAL"},
      {"com1:", "0", "LOCAL"}, {"com1", "0", "LOCAL"},  {"COM1::", "0", "LOCAL"},
      {"COM", "0", "LOCAL"},   {"COM12", "0", "LOCAL"}, {"LOCAL", "0", "LOCAL"},
      {"", "0", "LOCAL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("line 1 \"") + row.line1 + "\"");
    caller = CallerRecord{};
    place_edited("doorsys", "DOOR.SYS", "DOOR.SYS", {{1, row.line1}});
    read_door_sys(caller, now);
    test::expect_fields(caller, {{"com_port", row.com_port},
                                 {"com_port_name", row.line1},
                                 {"connect_speed", row.connect_speed}});
    caller.minutes_left = caller.start_minutes_left;
    write_door_sys(caller, dir.path() + "/DOOR.SYS");
    EXPECT_EQ(written("DOOR.SYS").at(0), row.line1);
  }
}

// Line 17 is converted to MM-DD-YY only when it holds a date; any other text (a BBS writes
// "Never." for a caller's first call) is shown and written back as read.
TEST_F(DoorSysTest, LastCallDateForms) {
  struct Row {
    const char* line17;
    const char* shown;
  };
  // A date needs two digits in each of month and day, a year of two or four digits, and the same
  // separator twice, either slash or hyphen. "03/15/1994" drops its century and becomes
  // "03-15-94". "3/15/94" is a digit short, "03/15-94" mixes separators and "03/15/941" has a
  // three-digit year, so all three stay as they are.
  const Row rows[] = {
      {"03/15/94", "03-15-94"},   {"03-15-94", "03-15-94"},   {"03/15/1994", "03-15-94"},
      {"03-15-1994", "03-15-94"}, {"Never.", "Never."},       {"", ""},
      {"NEVER", "NEVER"},         {"3/15/94", "3/15/94"},     {"03.15.94", "03.15.94"},
      {"03/15-94", "03/15-94"},   {"03/15/941", "03/15/941"}, {"ab/cd/ef", "ab/cd/ef"},
      {"None", "None"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("line 17 \"") + row.line17 + "\"");
    caller = CallerRecord{};
    place_edited("doorsys", "DOOR.SYS", "DOOR.SYS", {{17, row.line17}});
    read_door_sys(caller, now);
    EXPECT_EQ(caller.last_call_date, row.shown);
    caller.minutes_left = caller.start_minutes_left;
    write_door_sys(caller, dir.path() + "/DOOR.SYS");
    EXPECT_EQ(written("DOOR.SYS").at(16), row.shown);
  }
}

TEST_F(DoorSysTest, ShortFileLeavesLaterFieldsEmpty) {
  place("DOOR.SYS", fixture_lines("doorsys", "DOOR31.SYS"));
  read_door_sys(caller, now);
  test::expect_fields(caller, {
                                  {"daily_download_kbytes", "2048"},  // line 31, the last one
                                  {"birth_date", ""},
                                  {"alias_name", ""},
                                  {"error_correcting", "0"},
                                  {"last_scan_date", ""},
                                  {"logon_time", "13:45"},  // line 44 absent: now
                                  {"today_downloads", "0"},
                                  {"comment", ""},
                              });
}

TEST_F(DoorSysTest, RealWorldLayouts) {
  std::vector<std::string> full = fixture_lines("doorsys", "DOOR.SYS");
  std::string lf;
  for (const auto& l : full) lf += l + "\n";
  struct Row {
    const char* name;
    const char* file_name;  // as the BBS wrote it; the record names DOOR.SYS
    std::string bytes;
  };
  const Row rows[] = {
      {"LF line ends", "DOOR.SYS", lf},
      {"lower-case file name", "door.sys", test::join_crlf(full)},
      {"trailing blank lines and Ctrl-Z", "DOOR.SYS", test::join_crlf(full) + "\r\n\r\n\x1a"},
      {"blanks around values", "DOOR.SYS",
       "  COM2:  \r\n 14400\r\n" + test::join_crlf({full.begin() + 2, full.end()})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a directory of its own. In a shared one, "DOOR.SYS" from an earlier row could
    // be found in place of the lower-case file and the name test would prove nothing.
    test::TempDir node;
    caller = CallerRecord{};
    node.write(row.file_name, row.bytes);
    // The path is set by hand in capitals, whatever name the file was written under, so the reader
    // has to find "door.sys" regardless of case.
    caller.drop_file_path = node.path() + "/DOOR.SYS";
    read_door_sys(caller, now);
    test::expect_fields(caller, {{"com_port", "2"},
                                 {"connect_speed", "14400"},
                                 {"full_name", "JOHN SMITH"},
                                 {"comment", "LIKES DOORS"},
                                 {"logon_time", "12:30"}});
  }
}

// A session changes the time left, the level and the sysop toggles; everything else goes
// back as it was read.

TEST_F(DoorSysTest, WriteBackNormalisesWhatTheTableSays) {
  // The lines returned are those placed, edits included, so the expected file below starts from
  // what the reader saw. Kept numbers go back as numbers, not as text: "8.4" becomes 8, "0014"
  // becomes 14, and 70000 stops at 32767, the largest 16-bit value, without wrapping.
  std::vector<std::string> lines = place_edited(
      "doorsys", "DOOR.SYS", "DOOR.SYS",
      {{3, "8.4"}, {17, "03/15/94"}, {24, "  1"}, {41, "0014"}, {46, "x"}, {52, "70000"}});
  read_door_sys(caller, now);
  caller.minutes_left = 60;
  write_door_sys(caller, dir.path() + "/DOOR.SYS");
  test::expect_same_lines(written("DOOR.SYS"),
                          test::with_changes(lines, {{3, "8"},          // kept number
                                                     {17, "03-15-94"},  // recomputed date
                                                     {24, "1"},         // leading blanks gone
                                                     {41, "14"},        // kept number
                                                     {46, "0"},         // kept number of letters
                                                     {52, "32767"}}));  // 16-bit kept number
}

TEST_F(DoorSysTest, ConditionalTailComesBackAsFarAsTheFileHadIt) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    size_t expected_lines;
  };
  std::vector<std::string> full = fixture_lines("doorsys", "DOOR.SYS");
  // Works on a copy of the full fixture, so one row's edit does not reach the next. The line
  // number counts from 1.
  auto edited = [&](int n, std::string text) {
    auto l = full;
    l[n - 1] = std::move(text);
    return l;
  };
  const Row rows[] = {
      {"full file", full, 52},
      {"31 lines", {full.begin(), full.begin() + 31}, 32},
      {"33 lines", {full.begin(), full.begin() + 33}, 33},
      {"line 35 empty", edited(35, ""), 34},
      {"line 33 empty", edited(33, ""), 32},
      {"line 37 empty", edited(37, ""), 36},
      {"line 38 empty still writes the tail", edited(38, ""), 52},
      {"40 lines", {full.begin(), full.begin() + 40}, 52},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caller = CallerRecord{};
    std::string path = place("DOOR.SYS", row.lines);
    read_door_sys(caller, now);
    caller.minutes_left = caller.start_minutes_left;
    write_door_sys(caller, path);
    std::vector<std::string> out = written("DOOR.SYS");
    // A wrong count ends the test here, before the line comparison could report misleading
    // differences.
    ASSERT_EQ(out.size(), row.expected_lines);
    // Only lines present on both sides are compared. Lines the writer adds, such as 32 for the
    // 31-line file or 41 to 52 for the 40-line one, are checked by the count alone.
    for (size_t i = 0; i < out.size() && i < row.lines.size(); ++i) {
      if (i + 1 == 38 || i + 1 == 44) continue;  // recomputed: error correction, logon time
      EXPECT_EQ(out[i], row.lines[i]) << "line " << i + 1;
    }
  }
}

}  // namespace
}  // namespace tallix
