/*
 * Checks how the text of a drop file is cut into lines, how a line table moves lines into a caller
 * record and back out, and how COM port names become numbers. The reading tests start from raw
 * bytes or from ready-made lines; the writing tests look at rendered lines and at the bytes of the
 * finished file. The fixture tests share the caller record, directory and time that their base
 * fixture supplies. The port name test needs none of these and calls com_port_number directly.
 */
#include "dropfile/linefiles.h"

#include "dropfile/getsys.h"
#include "tests/dropfile/line_drop_fixture.h"

namespace tallix {
namespace {

using Lines = std::vector<std::string>;

class LineFilesTest : public test::LineDropTest {};

TEST_F(LineFilesTest, ReadsWhatBbsesWrite) {
  struct Row {
    const char* name;
    std::string bytes;
    size_t max_lines;
    bool trim_lines;
    Lines expected;
  };
  const Row rows[] = {
      {"CR LF", "A\r\nB\r\n", 5, true, {"A", "B"}},
      {"LF alone", "A\nB\n", 5, true, {"A", "B"}},
      {"CR alone as the line end", "A\rB\rC\r", 5, true, {"A", "B", "C"}},
      {"CR alone, cut to the maximum", "A\rB\rC\r", 2, true, {"A", "B"}},
      {"stray CR inside a line is dropped", "CO\rM1:\r\nB\r\n", 5, true, {"COM1:", "B"}},
      {"CR CR LF", "A\r\r\nB\r\r\n", 5, true, {"A", "B"}},
      {"Ctrl-Z ends the file", "A\r\nB\r\n\x1aJUNK\r\n", 5, true, {"A", "B"}},
      {"trimmed", "  A  \r\n\tB \r\n", 5, true, {"A", "\tB"}},
      {"not trimmed", "  A  \r\n", 5, false, {"  A  "}},
      {"at most max_lines", "1\r\n2\r\n3\r\n4\r\n", 3, true, {"1", "2", "3"}},
      {"empty file", "", 5, true, {}},
      {"last line without line end", "A\r\nB", 5, true, {"A", "B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    place_bytes("DROP.TXT", row.bytes);
    EXPECT_EQ(
        split_drop_lines(read_whole_file(caller.drop_file_path), row.max_lines, row.trim_lines),
        row.expected);
  }
}

TEST_F(LineFilesTest, WritesCrLfAndNeverSplitsAValue) {
  std::string path = dir.path() + "/OUT.TXT";
  // Each CR or LF inside a value becomes one blank, so a value cannot add a line: "TWO\r\nLINES"
  // holds two such bytes and gets two blanks.
  write_line_file(path, {"ONE", "", "TWO\r\nLINES", "THREE\n"});
  EXPECT_EQ(dir.read("OUT.TXT"), "ONE\r\n\r\nTWO  LINES\r\nTHREE \r\n");
}

// Rows apply in table order; a row's reading and writing halves are separate.
TEST_F(LineFilesTest, TableAppliesInItsOrderAndWritesByLine) {
  const LineTable table = {
      {2, text(&CallerRecord::connect_speed)},
      {1,
       {[](CallerRecord& c, const LineIn& in) {
          if (in.text == "LOCAL") c.connect_speed = "LOCAL";
        },
        [](const CallerRecord&, int) { return std::string("FIRST"); }}},
      {3,
       read_write(number(&CallerRecord::start_minutes_left), number(&CallerRecord::minutes_left))},
      {4, kept_number16()},
      {5, kept(), WriteWhen::NOT_EMPTY},
      {6, kept()},
  };
  apply_lines(table, {"LOCAL", "2400", "60", "99999"}, caller, now);
  EXPECT_EQ(caller.connect_speed, "LOCAL");
  EXPECT_EQ(caller.start_minutes_left, 60);
  caller.minutes_left = 7;
  // Line 5 is empty and NOT_EMPTY: it and the lines after it are left out.
  EXPECT_EQ(render_lines(table, caller, 6), (Lines{"FIRST", "LOCAL", "7", "32767"}));
}

TEST_F(LineFilesTest, WhenPresentLeavesFieldsOfMissingLines) {
  const LineTable table = {
      {1, when_present(text(&CallerRecord::full_name))},
      {2, when_present(text(&CallerRecord::alias_name))},
  };
  caller.full_name = "OLD";
  caller.alias_name = "OLD ALIAS";
  apply_lines(table, {""}, caller, now);
  EXPECT_EQ(caller.full_name, "");            // present, empty: replaced
  EXPECT_EQ(caller.alias_name, "OLD ALIAS");  // absent: left
}

TEST(ComPortNumber, ExactNamesOnly) {
  struct Row {
    const char* text;
    Colon colon;
    int16_t expected;
  };
  // Ports 1 to 4 in capitals are accepted, with the colon as the row's mode asks; the other names
  // tried here give 0.
  const Row rows[] = {
      {"COM1:", Colon::REQUIRED, 1}, {"COM1", Colon::REQUIRED, 0},   {"COM4:", Colon::REQUIRED, 4},
      {"COM5:", Colon::REQUIRED, 0}, {"com1:", Colon::REQUIRED, 0},  {"COM1", Colon::OPTIONAL, 1},
      {"COM3:", Colon::OPTIONAL, 3}, {"COM1::", Colon::OPTIONAL, 0}, {"COM2", Colon::NONE, 2},
      {"COM2:", Colon::NONE, 0},     {"COM0", Colon::NONE, 0},       {"", Colon::OPTIONAL, 0},
      {"COM12", Colon::NONE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(com_port_number(row.text, row.colon), row.expected);
  }
}

}  // namespace
}  // namespace tallix
