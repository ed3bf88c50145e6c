/*
 * Checks the reading of TRIBBS.SYS into the caller record and the writing of its speed and yes/no
 * lines. The tests place the 18-line sample, whole, edited or cut short, read it over the
 * fixture's record and compare the fields. Two of them fill in the sysop name beforehand, as the
 * settings would, to show when the file replaces it and when it does not.
 */
#include <cerrno>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

class TribbsSysTest : public test::LineDropTest {};

TEST_F(TribbsSysTest, FullFileFillsTheRecord) {
  // Set before the read so that JANE SYSOP in the result proves that the file's name wins over one
  // already in the record.
  caller.sysop_full_name = "FROM SETTINGS";
  place("TRIBBS.SYS", fixture_lines("tribbs", "TRIBBS.SYS"));
  read_tribbs_sys(caller, now);
  test::expect_fields(caller, {
                                  {"drop_kind", "10"},
                                  {"user_record", "17"},
                                  {"full_name", "JOHN SMITH"},
                                  {"first_name", "JOHN"},
                                  {"password", "SECRET"},
                                  {"security_level", "100"},
                                  {"expert_mode", "N"},
                                  {"ansi_detected", "-1"},
                                  {"start_minutes_left", "60"},
                                  {"home_phone", "555-123-4567"},
                                  {"city", "ANYTOWN"},
                                  {"birth_date", "01/02/70"},
                                  {"node", "2"},
                                  {"com_port", "1"},
                                  {"connect_speed", "2400"},
                                  {"port_speed", "38400"},
                                  {"error_correcting", "-1"},
                                  {"system_name", "TALLIX TEST BBS"},
                                  {"sysop_full_name", "JANE SYSOP"},
                                  {"screen_display", "-1"},
                                  {"logon_time", "13:45"},
                                  {"times_on", "1"},
                                  {"last_call_date", "01-01-80"},
                              });
}

TEST_F(TribbsSysTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    Fields expected;
  };
  // The two speeds depend on each other: a port speed of 0 takes over the connect speed, so 9600
  // and 0 give 9600 twice, while 0 and 0 give LOCAL twice. City and full name keep their blanks,
  // but the flags and the sysop name are trimmed. Only a capital Y counts as yes.
  const Row rows[] = {
      {"0 and 0 are local",
       {{13, "0"}, {14, "0"}},
       {{"connect_speed", "LOCAL"}, {"port_speed", "LOCAL"}}},
      {"port 0 is the connect speed",
       {{13, "9600"}, {14, "0"}},
       {{"connect_speed", "9600"}, {"port_speed", "9600"}}},
      {"0 with a stray blank is still local", {{13, "0 "}}, {{"connect_speed", "LOCAL"}}},
      {"text lines are taken as read",
       {{9, "  ANYTOWN "}, {2, "JOHN SMITH "}},
       {{"city", "  ANYTOWN "}, {"full_name", "JOHN SMITH "}, {"first_name", "JOHN"}}},
      {"a name without a blank leaves first_name",
       {{2, "SYSOP"}},
       {{"full_name", "SYSOP"}, {"first_name", ""}}},
      {"trimmed lines",
       {{5, " Y "}, {6, " Y"}, {16, "N  "}, {18, "  BOB SYSOP  "}},
       {{"expert_mode", "Y"},
        {"ansi_detected", "-1"},
        {"error_correcting", "0"},
        {"sysop_full_name", "BOB SYSOP"}}},
      {"lower-case y is no", {{6, "y"}}, {{"ansi_detected", "0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row with the name SYSOP relies on this: the read leaves first_name alone when the name
    // has no blank, so JOHN from the row before would still be there.
    caller = CallerRecord{};
    place_edited("tribbs", "TRIBBS.SYS", "TRIBBS.SYS", row.edits);
    read_tribbs_sys(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

TEST_F(TribbsSysTest, ShortFileKeepsTheSysopNameFromTheSettings) {
  caller.sysop_full_name = "FROM SETTINGS";
  auto lines = fixture_lines("tribbs", "TRIBBS.SYS");
  lines.resize(17);
  place("TRIBBS.SYS", lines);
  read_tribbs_sys(caller, now);
  EXPECT_EQ(caller.sysop_full_name, "FROM SETTINGS");
  EXPECT_EQ(caller.system_name, "TALLIX TEST BBS");
}

TEST_F(TribbsSysTest, LocalSpeedsAreWrittenAsZero) {
  // Both speeds become LOCAL in the record, so the writer has to turn that word back into the
  // number 0. The two flags are set to N to check the no side of the write-back.
  place_edited("tribbs", "TRIBBS.SYS", "TRIBBS.SYS", {{13, "0"}, {14, "0"}, {6, "N"}, {16, "N"}});
  read_tribbs_sys(caller, now);
  write_tribbs_sys(caller);
  auto out = written("TRIBBS.SYS");
  ASSERT_EQ(out.size(), 18u);
  EXPECT_EQ(out[12], "0");
  EXPECT_EQ(out[13], "0");
  EXPECT_EQ(out[5], "N");
  EXPECT_EQ(out[15], "N");
}

}  // namespace
}  // namespace tallix
