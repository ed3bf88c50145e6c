/*
 * Checks how read_chain_txt fills the caller record from CHAIN.TXT, and that the end of a session
 * does not touch that file. The reading tests place a fixture, whole or with single lines changed,
 * and compare named fields. The last test goes through the dispatcher write_drop_file instead of a
 * writer of its own, and compares the file's content before and after.
 */
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using test::Fields;
using test::LineEdits;

class ChainTxtTest : public test::LineDropTest {};

TEST_F(ChainTxtTest, FullFileFillsTheRecord) {
  place("CHAIN.TXT", fixture_lines("chain", "CHAIN.TXT"));
  read_chain_txt(caller, now);
  // Times in this file are in seconds and the record holds whole minutes, rounded down: 3599 / 60
  // gives 59 and 125 / 60 gives 2. The date keeps its slashes, and the logon fields stay at their
  // empty values instead of taking the current time.
  test::expect_fields(caller, {
                                  {"drop_kind", "5"},
                                  {"user_record", "17"},
                                  {"full_name", "JOHN SMITH"},
                                  {"last_call_date", "03/14/94"},  // as read
                                  {"page_length", "24"},
                                  {"security_level", "100"},
                                  {"color_graphics", "-1"},
                                  {"start_minutes_left", "59"},  // 3599 seconds
                                  {"connect_speed", "2400"},
                                  {"com_port", "2"},
                                  {"minutes_used", "2"},  // 125 seconds
                                  {"upload_kbytes", "300"},
                                  {"uploads", "5"},
                                  {"download_kbytes", "900"},
                                  {"downloads", "12"},
                                  {"node", "1"},
                                  {"screen_display", "-1"},
                                  {"logon_time", ""},
                                  {"logon_minute", "0"},
                                  {"city", ""},  // line 7 is not used
                              });
  // The reader stores no lines for a later write-back, in keeping with the dispatcher leaving the
  // file alone.
  EXPECT_TRUE(caller.kept_lines.empty());
}

TEST_F(ChainTxtTest, LineEdgeCases) {
  struct Row {
    const char* name;
    LineEdits edits;
    Fields expected;
  };
  // 1966020 seconds is 32767 * 60, the largest minute count a signed 16-bit field can hold, so the
  // seconds need a wider type before the division. An empty speed stays empty; it is the text KB
  // that means LOCAL.
  const Row rows[] = {
      {"3600 seconds is 60 minutes", {{16, "3600"}}, {{"start_minutes_left", "60"}}},
      {"59 seconds is 0 minutes", {{16, "59"}}, {{"start_minutes_left", "0"}}},
      {"large second counts are 32-bit", {{16, "1966020"}}, {{"start_minutes_left", "32767"}}},
      {"speed in KB is local", {{20, "KB"}}, {{"connect_speed", "LOCAL"}}},
      {"no colour without a 1", {{14, "0"}}, {{"color_graphics", "0"}}},
      {"empty speed", {{20, ""}}, {{"connect_speed", ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the previous row read. It must stay ahead of place_edited, which sets the path
    // the reader opens.
    caller = CallerRecord{};
    place_edited("chain", "CHAIN.TXT", "CHAIN.TXT", row.edits);
    read_chain_txt(caller, now);
    test::expect_fields(caller, row.expected);
  }
}

// Nothing is written back for CHAIN.TXT: the dispatcher leaves the file alone.
TEST_F(ChainTxtTest, SessionEndLeavesTheFileAlone) {
  place("CHAIN.TXT", fixture_lines("chain", "CHAIN.TXT"));
  std::string before = dir.read("CHAIN.TXT");
  read_chain_txt(caller, now);
  // Changes two values that a write-back would show, so that an unchanged file proves nothing was
  // written. The dispatcher must still report success.
  caller.minutes_left = 1;
  caller.security_level = 5;
  EXPECT_TRUE(write_drop_file(caller, now));
  EXPECT_EQ(dir.read("CHAIN.TXT"), before);
}

}  // namespace
}  // namespace tallix
