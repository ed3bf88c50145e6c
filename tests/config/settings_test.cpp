/*
 * Checks how read_door_settings turns seven lines of text into a DoorConfig, using files written
 * to a temporary directory. Three tests go through read_lines, which writes the lines, reads them
 * back and returns the config; the table test swaps a single line of TYPICAL at a time to show
 * each rule alone. The other two build their own text, one with four lines in front and one that
 * stops early. A line's meaning comes from its position, so the reader must stand at the reserved
 * line when the call is made.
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
// Both switches are on and both credits are nonzero, so a field that was never filled would not
// pass for one that was read. The levels have no leading slash, which makes the added one visible.
const DoorLines TYPICAL = {"reserved", "C:\\LOGS\\TALLIX.LOG", "5", "1000", "10/20", "STRICT",
                           "YES"};

// The line ending follows the last line too. The closed-file check sits in this helper, so each
// test that uses it also checks that a successful read closes the reader.
DoorConfig read_lines(const TempDir& dir, const DoorLines& lines, const char* line_end = "\r\n") {
  std::string text;
  for (const auto& l : lines) text += l + line_end;
  TextReader reader(dir.write("TALLIX.CFG", text));
  DoorConfig config;
  read_door_settings(reader, config);
  EXPECT_FALSE(reader.is_open());
  return config;
}

TEST(ReadDoorSettings, TypicalFileFillsEveryField) {
  TempDir dir;
  DoorConfig c = read_lines(dir, TYPICAL);
  EXPECT_EQ(c.log_file_name, "C:\\LOGS\\TALLIX.LOG");
  EXPECT_EQ(c.free_file_credits, 5);
  EXPECT_EQ(c.free_byte_credits, 1000);
  EXPECT_EQ(c.excluded_levels, "/10/20");
  EXPECT_TRUE(c.strict_mode);
  EXPECT_TRUE(c.discrete_mode);
}

TEST(ReadDoorSettings, LoneLineFeedsReadAsWell) {
  TempDir dir;
  DoorConfig c = read_lines(dir, TYPICAL, "\n");
  EXPECT_EQ(c.free_byte_credits, 1000);
  EXPECT_EQ(c.excluded_levels, "/10/20");
  EXPECT_TRUE(c.discrete_mode);
}

TEST(ReadDoorSettings, ReadingRules) {
  struct Row {
    const char* name;
    size_t line;  // index into DoorLines
    std::string text;
    // The generic lambdas in the table receive a const DoorConfig through this signature, so a
    // check can look at the result but not alter it.
    std::function<void(const DoorConfig&)> check;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Numbers beyond 32 bits stop
  // at the nearest limit instead of wrapping. The strict line must be the whole word, apart from
  // case and outer blanks, so "STRICTLY" is off, while the discrete line accepts both "y" and
  // "YES".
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
    // A fresh copy for each row; without it the text of earlier rows would stay in place and
    // disturb later checks.
    DoorLines lines = TYPICAL;
    lines[row.line] = row.text;
    row.check(read_lines(dir, lines));
  }
}

TEST(ReadDoorSettings, StartsWhereTheFrameLeftTheFile) {
  TempDir dir;
  std::string text = "C:\\PCB\\PCBOARD.SYS\r\nMy BBS\r\nSam\r\nSysop\r\n";
  for (const auto& l : TYPICAL) text += l + "\r\n";
  TextReader reader(dir.write("TALLIX.CFG", text));
  // Stands in for the frame, which has read its four lines already. If the read began again at the
  // top, "My BBS" would become the log name and "Sam" would give 0 file credits.
  for (int i = 0; i < 4; ++i) reader.read_line();
  DoorConfig config;
  read_door_settings(reader, config);
  EXPECT_EQ(config.log_file_name, "C:\\LOGS\\TALLIX.LOG");
  EXPECT_EQ(config.free_file_credits, 5);
  EXPECT_TRUE(config.discrete_mode);
}

TEST(ReadDoorSettings, AMissingLineIsInputPastEndAndClosesTheFile) {
  TempDir dir;
  // Runs from an empty file to six lines, so each of the seven lines is once the first one
  // missing. A missing line is an error, unlike an empty one, which gives 0, an empty name or a
  // switch that is off.
  for (size_t present = 0; present < 7; ++present) {
    SCOPED_TRACE("lines present: " + std::to_string(present));
    std::string text;
    for (size_t i = 0; i < present; ++i) text += TYPICAL[i] + "\r\n";
    TextReader reader(dir.write("SHORT.CFG", text));
    DoorConfig config;
    try {
      read_door_settings(reader, config);
      // ADD_FAILURE records the failure and carries on, so the check for a closed file and the
      // remaining lengths still run.
      ADD_FAILURE() << "no error for a file of " << present << " lines";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, ERR_INPUT_PAST_END);
    }
    // Placed after the catch so that it tests the state left behind by the error path.
    EXPECT_FALSE(reader.is_open());
  }
}

}  // namespace
}  // namespace tallix
