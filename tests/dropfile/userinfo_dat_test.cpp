/*
 * Checks how the USERINFO.DAT reader layers its values over a caller record already filled from
 * DOOR.SYS, and how the merged record goes back to disk. The tests share the fixture's caller
 * record: both readers fill it in turn, then its fields are compared with expected text or
 * write_door_sys turns it back into DOOR.SYS lines. The order matters, since a value USERINFO.DAT
 * does not supply has to be in the record from DOOR.SYS already.
 */
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

// A USERINFO.DAT session: the DOOR.SYS of the same directory first, then USERINFO.DAT
// over it, as start-up runs them.
class UserinfoDatTest : public test::LineDropTest {
 protected:
  // Kept as a member because it is both the input of read_session and the baseline the write-back
  // test compares the rewritten file with.
  std::vector<std::string> door = fixture_lines("userinfo", "DOOR.SYS");

  void read_session(const std::vector<std::string>& userinfo) {
    place("DOOR.SYS", door);
    read_door_sys(caller, now);
    place("USERINFO.DAT", userinfo);
    read_userinfo_dat(caller, now);
  }
  std::string door_path() const { return dir.path() + "/DOOR.SYS"; }
};

TEST_F(UserinfoDatTest, ReplacesTheDoorSysValues) {
  read_session(fixture_lines("userinfo", "USERINFO.DAT"));
  // The logon minute counts from midnight: 09:15 gives 9 * 60 + 15 = 555.
  test::expect_fields(caller, {
                                  {"drop_kind", "8"},
                                  {"full_name", "JANE DOE"},
                                  {"connect_speed", "28800"},
                                  {"error_correcting", "1"},
                                  {"logon_time", "09:15"},
                                  {"logon_minute", "555"},
                                  {"start_minutes_left", "75"},
                                  {"alias_name", "JDOE"},
                                  {"last_scan_date", "03-10-94"},
                                  // Not replaced: straight from DOOR.SYS.
                                  {"city", "ANYTOWN, USA"},
                                  {"security_level", "110"},
                                  {"com_port", "2"},
                                  {"screen_display", "-1"},
                              });
  EXPECT_EQ(caller.kept(39), "V.42BIS");
}

// Start-up's order with the session's drop file, USERINFO.DAT, named once: the DOOR.SYS
// reader takes the DOOR.SYS beside it, and neither reader changes the name.
TEST_F(UserinfoDatTest, SessionReadsTheDoorSysBesideWithoutRenamingTheDropFile) {
  place("DOOR.SYS", door);
  place("USERINFO.DAT", fixture_lines("userinfo", "USERINFO.DAT"));
  const std::string userinfo = caller.drop_file_path;
  read_drop_file(caller, DOOR_SYS, now);
  EXPECT_EQ(caller.drop_file_path, userinfo);
  EXPECT_EQ(caller.drop_kind, DOOR_SYS);
  read_drop_file(caller, USERINFO_DAT, now);
  EXPECT_EQ(caller.drop_file_path, userinfo);

  CallerRecord by_names;  // the readers pointed at each file in turn
  // After the swap by_names holds the record filled through read_drop_file, and caller is a
  // default record, so read_session starts with nothing left over from the first pass.
  std::swap(caller, by_names);
  read_session(fixture_lines("userinfo", "USERINFO.DAT"));
  EXPECT_EQ(test::record_fields(by_names), test::record_fields(caller));
  EXPECT_EQ(by_names.kept_lines, caller.kept_lines);
}

TEST_F(UserinfoDatTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    Fields expected;
  };
  // " 7:05 pm" is cut to " 7:05" and loses its blank, giving 7 * 60 + 5 = 425; the "pm" adds no
  // twelve hours. An empty time is treated as absent, while an empty alias counts as a value and
  // overwrites the one from DOOR.SYS.
  const Row rows[] = {
      {"error correction only for Y", {{5, "YES"}}, {{"error_correcting", "0"}}},
      {"logon time from the first five characters",
       {{6, " 7:05 pm"}},
       {{"logon_time", "7:05"}, {"logon_minute", "425"}}},
      {"empty logon time keeps the DOOR.SYS time",
       {{6, ""}},
       {{"logon_time", "12:30"}, {"logon_minute", "750"}}},
      {"present empty alias replaces", {{15, ""}}, {{"alias_name", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one fixture, so without a new record a value from the previous row could hide a
    // field the readers failed to set.
    caller = CallerRecord{};
    auto lines = fixture_lines("userinfo", "USERINFO.DAT");
    // Edits use line numbers counted from 1, so {5, "YES"} changes lines[4]. The index is not
    // checked: a row must name a line the fixture file has.
    for (const auto& [n, text] : row.edits) lines[n - 1] = text;
    read_session(lines);
    test::expect_fields(caller, row.expected);
  }
}

// A USERINFO.DAT that ends early must not blank the DOOR.SYS values of its missing lines:
// they are written back into DOOR.SYS.
TEST_F(UserinfoDatTest, ShortFileKeepsTheDoorSysValuesOfMissingLines) {
  auto lines = fixture_lines("userinfo", "USERINFO.DAT");
  lines.resize(8);
  read_session(lines);
  test::expect_fields(caller, {{"full_name", "JANE DOE"},
                               {"start_minutes_left", "75"},
                               {"alias_name", "JSMITH"},
                               {"last_scan_date", "03-14-94"}});
}

// The write-back goes into DOOR.SYS with the USERINFO.DAT values; USERINFO.DAT stays.
TEST_F(UserinfoDatTest, WriteBackPutsTheReplacedValuesIntoDoorSys) {
  auto userinfo = fixture_lines("userinfo", "USERINFO.DAT");
  read_session(userinfo);
  std::string userinfo_before = dir.read("USERINFO.DAT");
  caller.minutes_left = 70;
  caller.security_level = 90;
  caller.page_bell = 0;
  // The path is given explicitly because USERINFO.DAT was the last file placed.
  write_door_sys(caller, door_path());
  // Lines not listed here must match the original DOOR.SYS, so a stray change to another line
  // fails too.
  test::expect_same_lines(written("DOOR.SYS"), test::with_changes(door, {{8, "N"},
                                                                         {10, "JANE DOE"},
                                                                         {15, "90"},
                                                                         {19, "70"},
                                                                         {36, "JDOE"},
                                                                         {38, "Y"},
                                                                         {39, "V.42BIS"},
                                                                         {43, "03-10-94"},
                                                                         {44, "09:15"}}));
  EXPECT_EQ(dir.read("USERINFO.DAT"), userinfo_before);
}

}  // namespace
}  // namespace tallix
