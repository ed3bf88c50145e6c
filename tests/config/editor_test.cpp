// The TLXCFG form and its editing loop, driven with PC key codes on a headless console.
#include "config/editor.h"
#include "tests/support/doubles/fake_clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "platform/clock.h"
#include "platform/console.h"
#include "term/keys.h"
#include "tests/support/doubles/queued_console.h"

namespace tallix {
namespace {

// Drives the form with settings built in memory and reads no settings file. The fields are made
// from the settings, the keys are queued, and edit_form runs until a key ends it or the input
// closes; the tests then compare values, cursor, beeps, the way it ended and the screen. A table
// covers single keys and short sequences, and a random test feeds FormEditor directly. The rule
// behind much of it is that the screen shows the first width characters of a value, which may be
// longer or shorter than its field once the clipboard was used.
Key ch(char c) { return Key::character(c); }
Key ex(uint8_t scan_code) { return extended_key(scan_code); }

const Key ENTER = ch('\r'), ESC = ch('\x1b'), BACKSPACE = ch('\x08');
// These have the effect of the arrows: X down, E up, D right, S left. The codes are places in the
// alphabet, so X, the 24th letter, is 0x18.
const Key CTRL_X = ch('\x18'), CTRL_E = ch('\x05'), CTRL_D = ch('\x04'), CTRL_S = ch('\x13');

// n must not be negative, as it is turned into an unsigned size; zero gives an empty list.
std::vector<Key> repeat(const Key& k, int n) { return std::vector<Key>(size_t(n), k); }
std::vector<Key> join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// From field 1 to field n (1-based) with Down arrows.
std::vector<Key> to_field(int n) { return repeat(ex(scan::DOWN), n - 1); }

EditorSettings sample_settings(const std::map<int, std::string>& overrides = {}) {
  EditorSettings s;
  s.lines = {"C:\\PCB\\USERS.SYS",
             "Hot Spot BBS",
             "John",
             "Smith",
             "reserved",
             "CALLER",
             "5",
             "100000",
             "10/20",
             "STRICT",
             "Y"};
  for (const auto& [line, text] : overrides) s.lines[size_t(line - 1)] = text;
  return s;
}

// A form on a headless console: edit_form runs until the queued keys are used up
// (INPUT_CLOSED) or editing ends.
struct Form {
  QueuedConsole console;
  FakeClock clock;
  std::vector<FormField> fields;
  FormCursor cursor;
  FormEnd end = FormEnd::INPUT_CLOSED;

  // draw_form is given no fields, so it cannot draw values; they appear once run calls edit_form.
  explicit Form(const EditorSettings& s = sample_settings()) : fields(fields_from_settings(s)) {
    draw_form(console.screen());
  }
  void run(const std::vector<Key>& keys) {
    for (const Key& k : keys) console.queue_key(k);
    // The null pointer stands for no stop flag, so a run ends by a key or when the queue is empty.
    // The final cursor is copied into the member for the tests to read.
    end = edit_form(console, clock, fields, nullptr, &cursor);
  }
  // What the screen shows in a field's cells.
  std::string shown(size_t index) const {
    const FormField& f = fields[index];
    // f.col counts from 1 and the string from 0, hence the minus one.
    return console.screen().row_text(f.row).substr(size_t(f.col - 1), size_t(f.width));
  }
};

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// An 80-column row of blanks with texts placed at their columns.
std::string row(std::initializer_list<std::pair<int, std::string_view>> texts) {
  std::string r(80, ' ');
  for (const auto& [col, text] : texts) r.replace(size_t(col - 1), text.size(), text);
  return r;
}

TEST(FormLayout, LabelsFrameAndTitleStandWhereTheyBelong) {
  Form form;
  // A run without keys is needed to put the values on the screen before the rows are read.
  form.run({});
  const Screen& s = form.console.screen();
  const std::string frame(80, '\xCD');
  // The title has 54 characters, from column 13, which is index 12, to column 66; the colour test
  // probes the same two ends.
  EXPECT_EQ(s.row_text(1).substr(12, 54), "TALLIX Configuration File Editor v1.1 For TALLIX v1.4+");
  EXPECT_EQ(s.row_text(2), frame);
  EXPECT_EQ(s.row_text(21), frame);
  // The row is compared whole, so a stray character between the label and the value or behind it
  // fails too.
  EXPECT_EQ(s.row_text(3),
            row({{2, "Path/filename of USERS.SYS file:"}, {35, "C:\\PCB\\USERS.SYS"}}));
  EXPECT_EQ(s.row_text(5), row({{2, "BBS Name:"}, {12, "Hot Spot BBS"}}));
  EXPECT_EQ(s.row_text(7),
            row({{2, "Sysop FIRST name:"}, {20, "John"}, {42, "Sysop LAST name:"}, {59, "Smith"}}));
  EXPECT_EQ(s.row_text(11), row({{2, "Log file name:"}, {19, "CALLER"}}));
  EXPECT_EQ(s.row_text(13), row({{2, "Number free FILE credits:"},
                                 {28, "5"},
                                 {42, "Number free BYTE credits:"},
                                 {68, "100000"}}));
  EXPECT_EQ(s.row_text(15), row({{2, "Security levels to EXCLUDE"}}));
  EXPECT_EQ(s.row_text(16), row({{2, "    or enter the word NONE:"}, {30, "10/20"}}));
  EXPECT_EQ(s.row_text(18), row({{2, "Enter STRICT or NOSTRICT:"}, {30, "STRICT"}}));
  EXPECT_EQ(s.row_text(20),
            row({{2, "Discrete option enabled:"}, {30, "Y"}, {35, "(Enter 'Y' or 'N')"}}));
  EXPECT_EQ(s.row_text(22), row({{25, "Press ARROW KEYS to move cursor"}}));
  // Two texts that touch: the first has 27 characters, from column 25 to 51, and the second starts
  // in column 52.
  EXPECT_EQ(s.row_text(23),
            row({{25, "   Press ESC to end editing"}, {52, ", Ctrl-Q quits without saving"}}));
  // Notices and questions go to row 24, so a form with nothing to report must leave it blank.
  EXPECT_EQ(s.row_text(24), std::string(80, ' '));
}

// The field on row 3 shows both edges: it starts in column 35 and is 40 wide, so column 74 is its
// last cell in the value colour and 75 is back to the label colour. The padding is probed because
// blanks carry a colour as well.
TEST(FormLayout, ColoursOfLabelsTitleFrameAndValues) {
  Form form;
  form.run({});
  const Screen& s = form.console.screen();
  struct Probe {
    const char* name;
    int row, col;
    uint8_t attr;
  } probes[] = {
      {"title first", 1, 13, FORM_VALUE_ATTR},   {"title last", 1, 66, FORM_VALUE_ATTR},
      {"before title", 1, 12, FORM_LABEL_ATTR},  {"after title", 1, 67, FORM_LABEL_ATTR},
      {"frame 2", 2, 1, FORM_LABEL_ATTR},        {"frame 21", 21, 80, FORM_LABEL_ATTR},
      {"label", 3, 2, FORM_LABEL_ATTR},          {"field start", 3, 35, FORM_VALUE_ATTR},
      {"field padding", 3, 74, FORM_VALUE_ATTR}, {"after field", 3, 75, FORM_LABEL_ATTR},
      {"byte credits", 13, 74, FORM_VALUE_ATTR}, {"discrete", 20, 30, FORM_VALUE_ATTR},
      {"help", 22, 25, FORM_LABEL_ATTR},         {"empty row", 24, 40, FORM_LABEL_ATTR},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(s.at(p.row, p.col).attr, p.attr);
  }
  // In the PC palette 15 on 1 is bright white on blue and 14 on 0 is yellow on black. The probes
  // above compare with the constants themselves and would follow a change to them; these two lines
  // would not.
  EXPECT_EQ(FORM_LABEL_ATTR, make_attribute(15, 1));
  EXPECT_EQ(FORM_VALUE_ATTR, make_attribute(14, 0));
}

TEST(FormLoad, ValuesAreFilledOrCutToTheFieldWidth) {
  const std::string long_levels(60, '1');
  std::vector<FormField> fields =
      fields_from_settings(sample_settings({{9, long_levels}, {11, "YES"}, {7, ""}}));
  for (const FormField& f : fields) {
    SCOPED_TRACE(f.line);
    EXPECT_EQ(f.value.size(), size_t(f.width));
  }
  EXPECT_EQ(fields[7].value, std::string(45, '1'));
  EXPECT_EQ(fields[9].value, "Y");
  EXPECT_EQ(fields[5].value, "  ");
}

// The rows give their values by position, so one that sets insert must also write out beeps and
// end, although these have defaults.
struct KeyCase {
  const char* name;
  std::map<int, std::string> lines;  // settings lines replacing the sample's
  std::vector<Key> keys;
  size_t field;       // the field to check (index in editing order)
  std::string value;  // its value afterwards
  size_t cur_field;   // where the cursor stands afterwards
  // A screen column, not an offset in the value: the BBS name starts in column 12, so after one
  // typed character 13 is expected.
  int cur_col;
  int beeps = 0;
  FormEnd end = FormEnd::INPUT_CLOSED;
  bool insert = false;
};

// Exactly 40 characters, the width of the BBS name field, so an insert finds no blank to use up
// and pushes out the last character.
const std::string NAME40 = "The Forty Character Bulletin Board Syst.";
// Ten short of the field's width, so an insert can shift it without losing a character.
const std::string NAME30 = "A Thirty Character BBS Name Ok";

// The rows with a longer clipboard put the 40 characters of NAME40 into a field 2 wide. The value
// then holds 40 while the screen shows Th. Typing 4 on the second column gives T4 and keeps the
// hidden rest, and Del pulls in from it, but an insert cuts the value to the width: 1 before T
// leaves 1T. Rows that end FINISHED expect trimmed values. The name with a NUL is built with its
// length, 5, since a C string would end at the NUL, which comes out as a blank.
const KeyCase KEY_CASES[] = {
    {"letter in FILE credits beeps and changes nothing",
     {},
     join({to_field(6), {ch('a')}}),
     5,
     "5 ",
     5,
     28,
     1},
    {"digit in FILE credits overwrites and moves right",
     {},
     join({to_field(6), {ch('7')}}),
     5,
     "7 ",
     5,
     29},
    {"blank is accepted in BYTE credits", {}, join({to_field(7), {ch(' ')}}), 6, " 00000 ", 6, 69},
    {"typing on the last column stays there",
     {},
     join({to_field(6), {ex(scan::CTRL_END), ch('9'), ch('8')}}),
     5,
     "58",
     5,
     29},
    {"overwrite replaces under the cursor",
     {},
     {ex(scan::RIGHT), ch('X')},
     0,
     padded("CX\\PCB\\USERS.SYS", 40),
     0,
     37},
    {"insert in a full BBS Name pushes the last character out",
     {{2, NAME40}},
     {ex(scan::DOWN), ex(scan::INS), ch('X')},
     1,
     "X" + NAME40.substr(0, 39),
     1,
     13,
     0,
     FormEnd::INPUT_CLOSED,
     true},
    {"insert before a 30-character name keeps the whole name",
     {{2, NAME30}},
     {ex(scan::DOWN), ex(scan::INS), ch('X')},
     1,
     padded("X" + NAME30, 40),
     1,
     13,
     0,
     FormEnd::INPUT_CLOSED,
     true},
    {"insert on the last column replaces nothing beyond the width",
     {},
     {ex(scan::INS), ex(scan::CTRL_END), ch('Z')},
     0,
     padded("C:\\PCB\\USERS.SYS", 39) + "Z",
     0,
     74,
     0,
     FormEnd::INPUT_CLOSED,
     true},
    {"Ins twice is overwrite again",
     {},
     {ex(scan::INS), ex(scan::INS), ch('D')},
     0,
     padded("D:\\PCB\\USERS.SYS", 40),
     0,
     36},
    {"Home on a value with leading blanks",
     {{3, "   John"}},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::CTRL_END), ex(scan::HOME)},
     2,
     padded("   John", 20),
     2,
     23},
    {"End just after the last non-blank",
     {{3, "   John"}},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::END)},
     2,
     padded("   John", 20),
     2,
     27},
    {"End on a full value stays on the last column",
     {{2, NAME40}},
     {ex(scan::DOWN), ex(scan::END)},
     1,
     NAME40,
     1,
     51},
    {"Home on an all-blank value goes to the field start",
     {{3, ""}},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::CTRL_END), ex(scan::HOME)},
     2,
     std::string(20, ' '),
     2,
     20},
    {"End on an all-blank value goes to the last column",
     {{3, ""}},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::END)},
     2,
     std::string(20, ' '),
     2,
     39},
    {"Ctrl-Home and Ctrl-End",
     {},
     {ex(scan::CTRL_END), ex(scan::CTRL_HOME), ex(scan::RIGHT)},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     36},
    {"Backspace at the field start does nothing",
     {},
     {ex(scan::DOWN), BACKSPACE},
     1,
     padded("Hot Spot BBS", 40),
     1,
     12},
    {"Backspace removes the character left of the cursor",
     {},
     join({{ex(scan::DOWN)}, repeat(ex(scan::RIGHT), 4), {BACKSPACE}}),
     1,
     padded("HotSpot BBS", 40),
     1,
     15},
    {"Del pulls the rest left and a blank enters at the end",
     {{2, NAME40}},
     {ex(scan::DOWN), ex(scan::DEL)},
     1,
     NAME40.substr(1) + " ",
     1,
     12},
    {"Ctrl-F3 blanks the value and goes to the start",
     {},
     {ex(scan::CTRL_END), ex(scan::CTRL_F3)},
     0,
     std::string(40, ' '),
     0,
     35},
    {"Ctrl-F5 puts a longer clipboard unchanged",
     {{2, NAME40}},
     join({{ex(scan::DOWN), ex(scan::CTRL_F4)}, to_field(5), {ex(scan::CTRL_F5)}}),
     5,
     NAME40,
     5,
     28},
    {"edits after a longer clipboard stay inside the value",
     {{2, NAME40}},
     join({{ex(scan::DOWN), ex(scan::CTRL_F4)},
           to_field(5),
           {ex(scan::CTRL_F5), ex(scan::END), ex(scan::DEL), ch('7'), ex(scan::HOME), BACKSPACE,
            ex(scan::INS), ch('1')}}),
     5,
     "1T",
     5,
     29,
     0,
     FormEnd::INPUT_CLOSED,
     true},
    {"overwrite after a longer clipboard keeps the hidden rest",
     {{2, NAME40}},
     join({{ex(scan::DOWN), ex(scan::CTRL_F4)},
           to_field(5),
           {ex(scan::CTRL_F5), ex(scan::RIGHT), ch('4')}}),
     5,
     "T4" + NAME40.substr(2),
     5,
     29},
    {"Del after a longer clipboard pulls in the hidden rest",
     {{2, NAME40}},
     join({{ex(scan::DOWN), ex(scan::CTRL_F4)}, to_field(5), {ex(scan::CTRL_F5), ex(scan::DEL)}}),
     5,
     NAME40.substr(1) + " ",
     5,
     28},
    {"an empty clipboard gives an empty value, and typing past it fills with blanks",
     {},
     {ex(scan::CTRL_F5), ex(scan::DEL), BACKSPACE, ex(scan::CTRL_END), ch('x')},
     0,
     std::string(39, ' ') + "x",
     0,
     74},
    {"the clipboard is shared between fields",
     {},
     {ex(scan::CTRL_F4), ex(scan::DOWN), ex(scan::CTRL_F5)},
     1,
     padded("C:\\PCB\\USERS.SYS", 40),
     1,
     12},
    {"Esc in the LAST name field beeps and editing goes on",
     {},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::DOWN), ESC, ch('J')},
     3,
     padded("Jmith", 20),
     3,
     60,
     1},
    {"Ctrl-Q ends editing where Esc is refused, values and cursor as they stand",
     {},
     {ex(scan::DOWN), ex(scan::DOWN), ex(scan::DOWN), ch('J'), ch('\x11'), ch('K')},
     3,
     padded("Jmith", 20),
     3,
     60,
     0,
     FormEnd::QUIT},
    {"Ctrl-C ends editing as Ctrl-Q does",
     {},
     {ex(scan::DOWN), ch('\x03'), ch('K')},
     1,
     padded("Hot Spot BBS", 40),
     1,
     12,
     0,
     FormEnd::QUIT},
    {"Esc elsewhere ends editing with the values padded",
     {},
     {ex(scan::DOWN), ESC, ch('J')},
     1,
     padded("Hot Spot BBS", 40),
     1,
     12,
     0,
     FormEnd::ESCAPED},
    {"Up on the first field and Ctrl-E stay there",
     {},
     {ex(scan::UP), CTRL_E},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     35},
    {"Down and Ctrl-X on the last field stay there",
     {},
     {ex(scan::PGDN), ex(scan::DOWN), CTRL_X},
     9,
     "Y",
     9,
     30},
    {"Left at the field start and Ctrl-S stay there",
     {},
     {ex(scan::LEFT), CTRL_S},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     35},
    {"Right at the last column and Ctrl-D stay there",
     {},
     join({to_field(6), {ex(scan::RIGHT), CTRL_D, ex(scan::RIGHT)}}),
     5,
     "5 ",
     5,
     29},
    {"moving to another field puts the cursor at its start",
     {},
     {ex(scan::CTRL_END), CTRL_X, ex(scan::CTRL_END), CTRL_E, ex(scan::PGDN), ex(scan::PGUP)},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     35},
    {"Enter goes to the next field", {}, {ENTER, ENTER}, 2, padded("John", 20), 2, 20},
    {"Enter on the last field finishes",
     {{3, std::string("Jo\0hn", 5)}},
     {ex(scan::PGDN), ENTER},
     2,
     "Jo hn",
     9,
     30,
     0,
     FormEnd::FINISHED},
    {"Ctrl-F10 finishes from any field",
     {},
     {ex(scan::DOWN), ex(scan::CTRL_F10)},
     1,
     "Hot Spot BBS",
     1,
     12,
     0,
     FormEnd::FINISHED},
    {"control and unknown extended keys are ignored",
     {},
     {ch('\x01'), ch('\x7f'), ex(scan::F1), ex(scan::ALT_X), ch('\t')},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     35},
    {"a character above 126 beeps",
     {},
     {ch('\xe9')},
     0,
     padded("C:\\PCB\\USERS.SYS", 40),
     0,
     35,
     1},
};

// Keys that do the same give one action; everything the form does not use is ignored.
TEST(FormAction, AliasedKeysGiveOneAction) {
  const struct {
    Key key;
    FormAction action;
  } rows[] = {
      {ex(scan::DOWN), FormAction::NEXT_FIELD},
      {CTRL_X, FormAction::NEXT_FIELD},
      {ex(scan::UP), FormAction::PREVIOUS_FIELD},
      {CTRL_E, FormAction::PREVIOUS_FIELD},
      {ex(scan::RIGHT), FormAction::RIGHT},
      {CTRL_D, FormAction::RIGHT},
      {ex(scan::LEFT), FormAction::LEFT},
      {CTRL_S, FormAction::LEFT},
      {ENTER, FormAction::ENTER},
      {ex(scan::CTRL_F10), FormAction::FINISH},
      {ESC, FormAction::ESCAPE},
      {BACKSPACE, FormAction::BACKSPACE},
      {ch('\x11'), FormAction::QUIT},  // Ctrl-Q
      {ch('\x03'), FormAction::QUIT},  // Ctrl-C, a key in the raw terminal
      {ch('a'), FormAction::TYPE},
      {ch(' '), FormAction::TYPE},
      {ch('\xe9'), FormAction::TYPE},
      {ch('\x7f'), FormAction::IGNORE},
      {ch('\t'), FormAction::IGNORE},
      {ex(scan::F1), FormAction::IGNORE},
      {ex(scan::ALT_X), FormAction::IGNORE},
      {Key::character('\0'), FormAction::IGNORE},
      {Key(), FormAction::IGNORE},
  };
  for (const auto& row : rows) {
    // The rows have no names, so the key itself is printed to tell which one failed.
    SCOPED_TRACE(::testing::PrintToString(row.key));
    EXPECT_EQ(form_action(row.key), row.action);
  }
}

TEST(EditForm, KeysLeaveTheValuesAndCursorTheyMust) {
  for (const KeyCase& c : KEY_CASES) {
    SCOPED_TRACE(c.name);
    // A new form per row starts in the first field, in overwrite mode and with an empty clipboard,
    // so no row depends on the one before.
    Form form(sample_settings(c.lines));
    form.run(c.keys);
    EXPECT_EQ(form.end, c.end);
    EXPECT_EQ(form.fields[c.field].value, c.value);
    EXPECT_EQ(form.cursor.field, c.cur_field);
    EXPECT_EQ(form.cursor.col, c.cur_col);
    EXPECT_EQ(form.cursor.insert, c.insert);
    EXPECT_EQ(form.console.beeps, c.beeps);
    // The screen shows what the value holds: its first width characters.
    std::string expect_shown = c.value.substr(0, size_t(form.fields[c.field].width));
    // A value is shorter than its field after an empty clipboard was put into it, and the cells
    // behind it must then show blanks.
    expect_shown.resize(size_t(form.fields[c.field].width), ' ');
    // Rows ended by a key are checked for values and cursor but not for the cells on the screen.
    if (c.end == FormEnd::INPUT_CLOSED) {
      EXPECT_EQ(form.shown(c.field), expect_shown);
    }
  }
}

TEST(EditForm, CursorShowsTheModeAndStandsInTheField) {
  Form form;
  // Down reaches the BBS name on row 5, which starts in column 12, and Right moves on to 13.
  form.run({ex(scan::DOWN), ex(scan::RIGHT)});
  const Screen& s = form.console.screen();
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_row(), 5);
  EXPECT_EQ(s.cursor_col(), 13);
  EXPECT_EQ(s.cursor_shape(), CursorShape::UNDERLINE);

  Form insert;
  // Ins changes the shape but must not move the cursor from its starting cell, row 3, column 35.
  insert.run({ex(scan::INS)});
  EXPECT_EQ(insert.console.screen().cursor_shape(), CursorShape::HALF_BLOCK);
  EXPECT_EQ(insert.console.screen().cursor_row(), 3);
  EXPECT_EQ(insert.console.screen().cursor_col(), 35);
}

TEST(EditForm, TypedCharactersAppearInTheValueColour) {
  Form form;
  // Q replaces the H, Ins switches the mode, and R goes in before the o: Hot becomes Qot and then
  // QRot.
  form.run({ex(scan::DOWN), ch('Q'), ex(scan::INS), ch('R')});
  const Screen& s = form.console.screen();
  EXPECT_EQ(s.at(5, 12).ch, 'Q');
  EXPECT_EQ(s.at(5, 13).ch, 'R');
  EXPECT_EQ(s.at(5, 14).ch, 'o');
  // Columns 12 to 51 are the whole 40-wide field, so the blanks that fill it are checked for
  // colour too.
  for (int col = 12; col <= 51; ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(s.at(5, col).attr, FORM_VALUE_ATTR);
  }
  EXPECT_EQ(form.fields[1].value, padded("QRot Spot BBS", 40));
}

TEST(EditForm, FinishingHidesTheCursorAndTrimsEveryValue) {
  // The replaced lines try the limits of trimming: an all-blank value becomes empty, while the two
  // blanks before CALLER stay, since blanks are taken from the right end and not from the left.
  Form form(sample_settings({{1, ""}, {6, "  CALLER"}}));
  form.run({ex(scan::CTRL_F10)});
  EXPECT_EQ(form.end, FormEnd::FINISHED);
  EXPECT_FALSE(form.console.screen().cursor_visible());
  const char* expected[] = {"",  "Hot Spot BBS", "John",  "Smith",  "  CALLER",
                            "5", "100000",       "10/20", "STRICT", "Y"};
  for (size_t i = 0; i < form.fields.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form.fields[i].value, expected[i]);
  }
}

// Any sequence of keys, with clipboards longer and shorter than the fields, keeps the
// cursor inside its field and the screen showing each value's first width characters.
TEST(EditForm, RandomKeysKeepCursorAndScreenSound) {
  // Esc, Ctrl-Q, Ctrl-C and Ctrl-F10 are not in the list, so what can end a round early is Enter
  // on the last field.
  const std::vector<Key> keys = {ch('a'),
                                 ch('7'),
                                 ch(' '),
                                 BACKSPACE,
                                 CTRL_X,
                                 CTRL_E,
                                 CTRL_D,
                                 CTRL_S,
                                 ENTER,
                                 ex(scan::UP),
                                 ex(scan::DOWN),
                                 ex(scan::LEFT),
                                 ex(scan::RIGHT),
                                 ex(scan::HOME),
                                 ex(scan::END),
                                 ex(scan::CTRL_HOME),
                                 ex(scan::CTRL_END),
                                 ex(scan::PGUP),
                                 ex(scan::PGDN),
                                 ex(scan::DEL),
                                 ex(scan::INS),
                                 ex(scan::CTRL_F3),
                                 ex(scan::CTRL_F4),
                                 ex(scan::CTRL_F5)};
  // A fixed seed gives the same keys in every run, so a failing round can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator, whose unsigned arithmetic wraps modulo 2^32. The low bits of
  // such a generator repeat quickly, so bits 16 to 30 are taken, a number from 0 to 32767.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  // Rounds start from the same form, but the generator runs on between them, so they get different
  // keys.
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    QueuedConsole console;
    std::vector<FormField> fields = fields_from_settings(sample_settings({{2, NAME40}}));
    draw_form(console.screen());
    // FormEditor is used here without edit_form, so the values have to be drawn before the first
    // key; the comparison below also covers fields that were not touched yet.
    for (const FormField& f : fields) draw_field(console.screen(), f);
    // The editor changes fields in place, which lets the checks read the values from the vector
    // after each key.
    FormEditor editor(console, fields);
    for (int step = 0; step < 300; ++step) {
      FormEnd end{};
      // True means that the key ended editing. Finishing trims the values, so the round stops
      // before the comparison.
      if (editor.handle_key(keys[next() % keys.size()], end)) break;
      const FormCursor& c = editor.cursor();
      // Must come before the next line, which uses the index. ASSERT leaves the test at once, so a
      // bad index is not used.
      ASSERT_LT(c.field, fields.size());
      const FormField& f = fields[c.field];
      ASSERT_GE(c.col, f.col);
      // The cursor may stand on the last column but not beyond it: FILE credits start in column 28
      // and are 2 wide, so 29 is the limit there.
      ASSERT_LE(c.col, f.last_col());
      // Goes through the whole form and not just the field being edited, so text written over
      // another field's cells is found, as between the FIRST and LAST name on one row.
      for (const FormField& g : fields) {
        std::string shown = g.value.substr(0, size_t(g.width));
        shown.resize(size_t(g.width), ' ');
        ASSERT_EQ(console.screen().row_text(g.row).substr(size_t(g.col - 1), size_t(g.width)),
                  shown)
            << "field " << g.line;
      }
    }
  }
}

TEST(EditForm, StopFlagEndsTheLoopWithoutFinishing) {
  Form form;
  // Already set before the loop starts. volatile sig_atomic_t is the type that a signal handler
  // may write while other code reads it.
  volatile std::sig_atomic_t stop = 1;
  // A console with a descriptor that never becomes ready: only the flag can end the wait.
  struct SilentConsole : QueuedConsole {
    int fds[2] = {-1, -1};
    // The writing end stays open and nothing is written to it, so the reading end reports neither
    // data nor a hang-up.
    SilentConsole() { EXPECT_EQ(pipe(fds), 0); }
    ~SilentConsole() override {
      close(fds[0]);
      close(fds[1]);
    }
    int poll_fd() const override { return fds[0]; }
  } console;
  console.queue_key(ch('Z'));
  FormCursor cursor;
  EXPECT_EQ(edit_form(console, form.clock, form.fields, &stop, &cursor), FormEnd::INPUT_CLOSED);
  // The key queued beforehand is still taken although the flag was set: Z replaces C. The flag
  // ends the wait for more input, not the handling of keys already there.
  EXPECT_EQ(form.fields[0].value, padded("Z:\\PCB\\USERS.SYS", 40));
}

TEST(EditForm, HangUpOfTheTerminalEndsTheLoop) {
  struct HungUpConsole : QueuedConsole {
    int fds[2] = {-1, -1};
    HungUpConsole() {
      EXPECT_EQ(pipe(fds), 0);
      close(fds[1]);  // the reading end now reports POLLHUP
    }
    // The writing end was closed in the constructor and must not be closed twice, since its number
    // may by then belong to another file.
    ~HungUpConsole() override { close(fds[0]); }
    int poll_fd() const override { return fds[0]; }
  } console;
  FakeClock clock;
  std::vector<FormField> fields = fields_from_settings(sample_settings());
  // No stop flag is passed, so the hang-up has to end the wait by itself; it is reported in the
  // same way as keys running out.
  EXPECT_EQ(edit_form(console, clock, fields), FormEnd::INPUT_CLOSED);
}

}  // namespace
}  // namespace tallix
