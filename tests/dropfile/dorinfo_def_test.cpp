/*
 * Checks the DORINFO files, where the node number comes from the file name and not from a line.
 * Reading tests compare record fields after read_dorinfo_def; the write-back test then sets the
 * values a session would change, calls write_dorinfo_def and inspects chosen lines. The writer
 * gets no path, so it depends on the one set in the record when the file was placed.
 */
#include <cerrno>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

class DorinfoDefTest : public test::LineDropTest {};

TEST_F(DorinfoDefTest, FullFileFillsTheRecord) {
  place("DORINFO1.DEF", fixture_lines("dorinfo", "DORINFO1.DEF"));
  read_dorinfo_def(caller, now);
  // One line supplies both connect_speed and port_speed, and full_name is joined from the first
  // and last names. The file gives no logon time, so the time handed in is used: 13 * 60 + 45 =
  // 825.
  test::expect_fields(caller, {
                                  {"drop_kind", "6"},
                                  {"system_name", "TALLIX TEST BBS"},
                                  {"com_port_name", "COM1"},
                                  {"com_port", "1"},
                                  {"connect_speed", "2400"},
                                  {"port_speed", "2400"},
                                  {"first_name", "JOHN"},
                                  {"last_name", "SMITH"},
                                  {"full_name", "JOHN SMITH"},
                                  {"city", "ANYTOWN"},
                                  {"graphics_mode", "1"},
                                  {"color_graphics", "-1"},
                                  {"security_level", "100"},
                                  {"start_minutes_left", "60"},
                                  {"node", "1"},
                                  {"screen_display", "-1"},
                                  {"logon_time", "13:45"},
                                  {"logon_minute", "825"},
                                  {"times_on", "1"},
                                  {"last_call_date", "01-01-80"},
                              });
}

TEST_F(DorinfoDefTest, LineEdgeCases) {
  struct Row {
    const char* name;
    const char* file_name;
    LineEdits edits;
    Fields expected;
  };
  // A port the reader does not recognise becomes port 1, and here the colon in COM4: is enough for
  // that, while DOOR.SYS requires it. COM0 means a local session, so LOCAL replaces the 2400 from
  // the baud line in both speed fields. The speed is the text before the first blank, so 9600 with
  // no blank after it leaves the speed empty.
  const Row rows[] = {
      {"COM0 with a baud line is local",
       "DORINFO1.DEF",
       {{4, "COM0"}, {5, "2400 BAUD,N,8,1"}},
       {{"connect_speed", "LOCAL"}, {"com_port", "1"}, {"node", "1"}, {"port_speed", "LOCAL"}}},
      {"node from the file name", "DORINFO3.DEF", {}, {{"node", "3"}}},
      {"no node digit is node 1", "DORINFO.DEF", {}, {{"node", "1"}}},
      {"node letter is node 1", "DORINFOA.DEF", {}, {{"node", "1"}}},
      {"COM4 is port 4", "DORINFO1.DEF", {{4, "COM4"}}, {{"com_port", "4"}}},
      {"unknown port is port 1", "DORINFO1.DEF", {{4, "COM4:"}}, {{"com_port", "1"}}},
      {"speed line without a blank leaves the speed",
       "DORINFO1.DEF",
       {{5, "9600"}},
       {{"connect_speed", ""}}},
      {"graphics 0 is no colour", "DORINFO1.DEF", {{10, "0"}}, {{"color_graphics", "0"}}},
      {"graphics 2 is colour", "DORINFO1.DEF", {{10, "2"}}, {{"color_graphics", "-1"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // File names differ between rows, so each row gets its own directory and sets the path itself
    // instead of using place_edited.
    test::TempDir node;
    caller = CallerRecord{};
    std::vector<std::string> lines = fixture_lines("dorinfo", "DORINFO1.DEF");
    // Unlike place_edited this does not add lines, so an edit must name a line the fixture already
    // has.
    for (const auto& [n, text] : row.edits) lines[n - 1] = text;
    node.write(row.file_name, test::join_crlf(lines));
    caller.drop_file_path = node.path() + "/" + row.file_name;
    read_dorinfo_def(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

TEST_F(DorinfoDefTest, WriteBackRules) {
  struct Row {
    const char* name;
    LineEdits edits;
    size_t file_lines;  // the fixture cut to this many lines
    int16_t local_mode;
    int32_t level;
    int16_t minutes_left;
    size_t lines;
    LineEdits expected;  // lines of the written file
  };
  const Row rows[] = {
      {"local session is COM0", {{4, "COM1"}, {5, "0 BAUD"}}, 13, 1, 10, 30, 13, {{4, "COM0"}}},
      {"negative numbers keep their sign", {}, 13, 0, -1, -5, 13, {{11, "-1"}, {12, "-5"}}},
      {"empty line 13 is left out", {{13, ""}}, 13, 0, 100, 60, 12, {{11, " 100"}, {12, " 60"}}},
      {"12-line file comes back with 12", {}, 12, 0, 100, 60, 12, {{4, "COM1"}, {12, " 60"}}},
      {"9-line file grows to 12", {}, 9, 0, 0, 0, 12, {{9, "ANYTOWN"}, {10, ""}, {11, " 0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caller = CallerRecord{};
    std::vector<std::string> lines = fixture_lines("dorinfo", "DORINFO1.DEF");
    for (const auto& [n, text] : row.edits) lines[n - 1] = text;
    // The cut comes after the edits, so an edit past file_lines would be lost.
    lines.resize(row.file_lines);
    place("DORINFO1.DEF", lines);
    read_dorinfo_def(caller, now);
    // These are set after the read, which fills the level itself and would overwrite the one given
    // here.
    caller.local_mode = row.local_mode;
    caller.security_level = row.level;
    caller.minutes_left = row.minutes_left;
    write_dorinfo_def(caller);
    auto out = written("DORINFO1.DEF");
    ASSERT_EQ(out.size(), row.lines);
    for (const auto& [n, text] : row.expected) EXPECT_EQ(out.at(n - 1), text) << "line " << n;
  }
}

}  // namespace
}  // namespace tallix
