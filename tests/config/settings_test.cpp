/*
 * Builds settings files in a temporary directory, parses them, and checks both the door's reading
 * rules and the faults reported for the editor. The reading tests go through SettingsFile::read
 * and read_door_settings, so line splitting and field parsing are tested together. The fault tests
 * skip the disk and hand settings_faults a vector of lines. Both halves depend on the same layout:
 * four frame lines, then the door's seven, shifted two down for GTUSER.BBS. Tests share no state
 * beyond constants, and tables carry the single-field cases.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::TempDir;

// The door's seven lines: reserved, log, file credits, byte credits, excluded, strict, discrete.
using DoorLines = std::array<std::string, 7>;
const DoorLines TYPICAL = {"reserved", "C:\\LOGS\\TALLIX.LOG", "5", "1000", "10/20", "STRICT",
                           "YES"};

// The frame's four lines, which come before the door's.
const char* const FRAME_LINES = "C:\\PCB\\PCBOARD.SYS\r\nMy BBS\r\nSam\r\nSysop\r\n";

DoorConfig read_lines(const TempDir& dir, const DoorLines& lines, const char* line_end = "\r\n") {
  std::string text = FRAME_LINES;
  // line_end applies to the door's lines alone; the frame keeps its CR LF.
  for (const auto& l : lines) text += l + line_end;
  return read_door_settings(SettingsFile::read(dir.write("TALLIX.CFG", text)), PCBOARD_SYS);
}

TEST(ReadDoorSettings, TypicalFileFillsEveryField) {
  TempDir dir;
  DoorConfig c = read_lines(dir, TYPICAL);
  EXPECT_EQ(c.log_file_name, "C:\\LOGS\\TALLIX.LOG");
  EXPECT_EQ(c.free_file_credits, 5);
  EXPECT_EQ(c.free_byte_credits, 1000);
  // The file says 10/20 without a leading slash; the reader adds it.
  EXPECT_EQ(c.excluded_levels, "/10/20");
  EXPECT_TRUE(c.strict_mode);
  EXPECT_TRUE(c.discrete_mode);
}

TEST(ReadDoorSettings, LoneLineFeedsReadAsWell) {
  TempDir dir;
  // The result is a mixed file, four CR LF lines followed by seven LF lines, so the line ending
  // has to be recognised line by line.
  DoorConfig c = read_lines(dir, TYPICAL, "\n");
  EXPECT_EQ(c.free_byte_credits, 1000);
  EXPECT_EQ(c.excluded_levels, "/10/20");
  EXPECT_TRUE(c.discrete_mode);
}

// Each row replaces one line of TYPICAL and checks one field, so a failure points to a single
// rule.
TEST(ReadDoorSettings, ReadingRules) {
  struct Row {
    const char* name;
    size_t line;  // index into DoorLines
    std::string text;
    // The rows pass generic lambdas; through this signature their auto& becomes const DoorConfig&.
    std::function<void(const DoorConfig&)> check;
  };
  // Halves round to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Blanks inside a number
  // are skipped, so "1 000" is 1000, but other text ends it, so " 7 files" is 7. Values outside 32
  // bits stop at the limit instead of wrapping. STRICT must match as a whole word after trimming,
  // in either case.
  const Row rows[] = {
      {"reserved line is ignored", 0, "STRICT",
       [](auto& c) { EXPECT_EQ(c.log_file_name, "C:\\LOGS\\TALLIX.LOG"); }},
      {"log name trimmed", 1, "  CALLER  ", [](auto& c) { EXPECT_EQ(c.log_file_name, "CALLER"); }},
      {"lower-case caller is a file name", 1, "caller",
       [](auto& c) { EXPECT_EQ(c.log_file_name, "caller"); }},
      {"empty log name stays empty", 1, "", [](auto& c) { EXPECT_EQ(c.log_file_name, ""); }},
      {"file credits plain", 2, "5", [](auto& c) { EXPECT_EQ(c.free_file_credits, 5); }},
      {"2.5 rounds to even 2", 2, "2.5", [](auto& c) { EXPECT_EQ(c.free_file_credits, 2); }},
      {"3.5 rounds to even 4", 2, "3.5", [](auto& c) { EXPECT_EQ(c.free_file_credits, 4); }},
      {"number then words", 2, " 7 files", [](auto& c) { EXPECT_EQ(c.free_file_credits, 7); }},
      {"no leading number gives 0", 3, "lots", [](auto& c) { EXPECT_EQ(c.free_byte_credits, 0); }},
      {"empty line gives 0", 3, "", [](auto& c) { EXPECT_EQ(c.free_byte_credits, 0); }},
      {"blanks inside the number ignored", 3, "1 000",
       [](auto& c) { EXPECT_EQ(c.free_byte_credits, 1000); }},
      {"beyond 32 bits saturates high", 3, "99999999999",
       [](auto& c) { EXPECT_EQ(c.free_byte_credits, INT32_MAX); }},
      {"beyond 32 bits saturates low", 3, "-99999999999",
       [](auto& c) { EXPECT_EQ(c.free_byte_credits, INT32_MIN); }},
      {"10/20 gets its slash", 4, "10/20", [](auto& c) { EXPECT_EQ(c.excluded_levels, "/10/20"); }},
      {"leading slash kept", 4, " /10/20 ",
       [](auto& c) { EXPECT_EQ(c.excluded_levels, "/10/20"); }},
      {"NONE", 4, "NONE", [](auto& c) { EXPECT_EQ(c.excluded_levels, "/NONE"); }},
      {"empty excluded line is a lone slash", 4, "",
       [](auto& c) { EXPECT_EQ(c.excluded_levels, "/"); }},
      {"blank excluded line is a lone slash", 4, "   ",
       [](auto& c) { EXPECT_EQ(c.excluded_levels, "/"); }},
      {"strict lower case with blanks", 5, "  strict ",
       [](auto& c) { EXPECT_TRUE(c.strict_mode); }},
      {"NOSTRICT is off", 5, "NOSTRICT", [](auto& c) { EXPECT_FALSE(c.strict_mode); }},
      {"STRICTLY is off", 5, "STRICTLY", [](auto& c) { EXPECT_FALSE(c.strict_mode); }},
      {"empty strict line is off", 5, "", [](auto& c) { EXPECT_FALSE(c.strict_mode); }},
      {"YES is discrete", 6, "YES", [](auto& c) { EXPECT_TRUE(c.discrete_mode); }},
      {"lower-case y is discrete", 6, "y", [](auto& c) { EXPECT_TRUE(c.discrete_mode); }},
      {"NO is not", 6, "NO", [](auto& c) { EXPECT_FALSE(c.discrete_mode); }},
      {"lower-case no is not", 6, "no", [](auto& c) { EXPECT_FALSE(c.discrete_mode); }},
      {"empty discrete line is not", 6, "", [](auto& c) { EXPECT_FALSE(c.discrete_mode); }},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row keeps one row's change out of the next.
    DoorLines lines = TYPICAL;
    lines[row.line] = row.text;
    row.check(read_lines(dir, lines));
  }
}

TEST(ReadDoorSettings, StartAfterTheFrameAndAGtuserSessionsPortAndNode) {
  TempDir dir;
  std::string text = FRAME_LINES;
  text += "2\r\n7\r\n";  // a GTUSER.BBS session's COM port and node
  for (const auto& l : TYPICAL) text += l + "\r\n";
  // One parsed file serves both reads below, so the first must not use up its lines.
  const SettingsFile settings = SettingsFile::read(dir.write("TALLIX.CFG", text));
  const DoorConfig gtuser = read_door_settings(settings, GTUSER_BBS);
  EXPECT_EQ(gtuser.log_file_name, "C:\\LOGS\\TALLIX.LOG");
  EXPECT_EQ(gtuser.free_file_credits, 5);
  EXPECT_TRUE(gtuser.discrete_mode);
  // Any other session takes the port and node lines for the door's first two.
  const DoorConfig other = read_door_settings(settings, DOOR_SYS);
  EXPECT_EQ(other.log_file_name, "7");
}

// A missing line differs from an empty one: an empty discrete line reads as off, but a file that
// stops before it is an error. The loop cuts the file after 0 to 6 door lines, so the last round
// lacks just the discrete line.
TEST(ReadDoorSettings, AMissingLineIsInputPastEnd) {
  TempDir dir;
  for (size_t present = 0; present < 7; ++present) {
    SCOPED_TRACE("lines present: " + std::to_string(present));
    std::string text = FRAME_LINES;
    for (size_t i = 0; i < present; ++i) text += TYPICAL[i] + "\r\n";
    // Reading the short file stays outside the try, since the error is expected from
    // read_door_settings and not from loading.
    const SettingsFile settings = SettingsFile::read(dir.write("SHORT.CFG", text));
    try {
      read_door_settings(settings, PCBOARD_SYS);
      ADD_FAILURE() << "no error for a file of " << present << " lines";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, ERR_INPUT_PAST_END);
    }
  }
}

// What the editor checks before saving: the faults that stop every session, found by the
// door's own reading rules.
TEST(SettingsFaults, NameWhatStopsEverySession) {
  const std::vector<std::string> GOOD = {"C:\\PCB\\USERS.SYS",
                                         "BBS",
                                         "John",
                                         "Smith",
                                         "",
                                         "CALLER",
                                         "5",
                                         "100",
                                         "/10",
                                         "STRICT",
                                         "YES"};
  // Takes the lines by value, so GOOD stays unchanged for the next row. Line numbers in changes
  // start at 1, as in the faults.
  auto with = [](std::vector<std::string> lines,
                 std::initializer_list<std::pair<int, std::string>> changes) {
    for (const auto& [line, text] : changes) {
      if (lines.size() < size_t(line)) lines.resize(size_t(line));
      lines[size_t(line - 1)] = text;
    }
    return lines;
  };
  const std::string NO_DROP =
      "Line 1 names no drop file the door knows (unless the BBS passes DROP=)";
  const std::string NO_LOG = "No log file name: every session would end with error 64";
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    // Faults are expected in rising line order. When lines are missing, the fault carries the
    // number of the last line present, 10 for a ten-line file.
    std::vector<std::pair<int, std::string>> faults;  // line and text, in order
  } rows[] = {
      {"a file the door runs with", GOOD, {}},
      {"a log file named in lower case", with(GOOD, {{6, "caller"}}), {}},
      {"a drop file in lower case with blanks around it",
       with(GOOD, {{1, "  /bbs/door.sys "}}),
       {}},
      {"every kind is known", with(GOOD, {{1, "/bbs/DORINFO1.DEF"}}), {}},
      {"a marker is expanded only when the door starts", with(GOOD, {{1, "%DROPFILE%"}}), {}},
      {"no log file name", with(GOOD, {{6, ""}}), {{6, NO_LOG}}},
      {"a log file name of blanks, which the door trims away",
       with(GOOD, {{6, "    "}}),
       {{6, NO_LOG}}},
      {"no drop file", with(GOOD, {{1, ""}}), {{1, NO_DROP}}},
      {"a drop file of a kind the door does not know",
       with(GOOD, {{1, "C:\\BBS\\EXITINFO.BBS"}}),
       {{1, NO_DROP}}},
      {"both", with(GOOD, {{1, "x"}, {6, ""}}), {{1, NO_DROP}, {6, NO_LOG}}},
      {"a line missing",
       {GOOD.begin(), GOOD.end() - 1},
       {{10, "The door reads 11 lines, the file has 10: error 62 at each start"}}},
      // For GTUSER.BBS the COM port and the node come after line 4: the door's lines move
      // two down, so the eleven lines TLXCFG writes are two too few.
      {"GTUSER.BBS in eleven lines",
       with(GOOD, {{1, "C:\\GT\\GTUSER.BBS"}}),
       {{11, "The door reads 13 lines for GTUSER.BBS, the file has 11: error 62 at each start"}}},
      {"GTUSER.BBS in thirteen lines", with(GOOD, {{1, "C:\\GT\\GTUSER.BBS"}, {13, "NO"}}), {}},
      {"GTUSER.BBS with its log line empty",
       with(GOOD, {{1, "C:\\GT\\GTUSER.BBS"}, {8, ""}, {13, "NO"}}),
       {{8, NO_LOG}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<SettingsFault> faults = settings_faults(r.lines);
    // Must be an ASSERT, because the loop indexes r.faults by the size of faults. A mismatch ends
    // the test, and the remaining rows do not run.
    ASSERT_EQ(faults.size(), r.faults.size());
    for (size_t i = 0; i < faults.size(); ++i) {
      EXPECT_EQ(faults[i].line, r.faults[i].first);
      EXPECT_EQ(faults[i].text, r.faults[i].second);
      // The longest text in the table, the GTUSER.BBS line count, is 79 characters, so rewording
      // it leaves room for one more.
      EXPECT_LE(faults[i].text.size(), 80u) << "the message line is 80 columns";
    }
  }
}

}  // namespace
}  // namespace tallix
