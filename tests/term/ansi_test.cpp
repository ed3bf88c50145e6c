/*
 * Feeds byte strings to an AnsiInterpreter and checks the Screen it draws on, along with the
 * sequences and bells that reach its unhandled and bell hooks. Table rows and split points get a
 * screen and interpreter of their own, so nothing carries over between them. Other tests share the
 * fixture's pair and set up the screen with direct calls first, so the order of calls is part of
 * the case. The last test writes out no expected screen: it compares two interpreters fed the same
 * bytes in different pieces.
 */
#include "term/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallix {
namespace {

// Rows and columns count from 1. The cell's second value is the PC attribute: foreground in the
// low four bits, background in the next three, blink in the top bit, so 0x84 is blinking dark red
// on black.
struct Probe {
  int row, col;
  Cell cell;
};

// An empty cells list means that only the cursor, the attribute and the absence of dropped
// sequences are checked.
struct Case {
  const char* name;
  std::string input;
  std::vector<Probe> cells;
  int cursor_row, cursor_col;
  uint8_t attr;  // the current attribute afterwards
};

class Ansi : public ::testing::Test {
 protected:
  Ansi() : ansi(screen) {
    // The hook gets a view, which owns no bytes, so the text is copied into a string to be
    // compared after the feed.
    ansi.unhandled = [this](std::string_view seq) { dropped.emplace_back(seq); };
    ansi.bell = [this] { ++bells; };
  }
  // Declared before ansi, because members are built in this order and ansi is constructed on the
  // screen.
  Screen screen;
  AnsiInterpreter ansi;
  std::vector<std::string> dropped;
  int bells = 0;
};

// The rows rely on a delayed wrap: a character in column 80 leaves the cursor at 80, and only the
// next character moves on. From 22;80, "ab" puts a in the last column and b at 23,1, while a CR LF
// after a full row just goes to the next row.
TEST_F(Ansi, SequencesLeaveCellsAndCursor) {
  // SGR colours count red as 1 and blue as 4, the PC attribute the other way round. So 33 becomes
  // 6 and with bright 0x0E, and 1;37;44 gives 0x0F on background 1, which is 0x1F. A 5 without a 0
  // before it adds blink to what is set: 1;31 and then 5;31 give 0x8C, not 0x84.
  const Case cases[] = {
      {"plain text", "Hi", {{1, 1, {'H', 0x07}}, {1, 2, {'i', 0x07}}}, 1, 3, 0x07},
      {"CUP", "\x1b[10;25HX", {{10, 25, {'X', 0x07}}}, 10, 26, 0x07},
      {"HVP as the door positions", "\x1b[23;80fZ", {{23, 80, {'Z', 0x07}}}, 23, 80, 0x07},
      {"full row then a line end leaves no empty row",
       "\x1b[22;1H" + std::string(80, 'x') + "\r\nY",
       {{22, 80, {'x', 0x07}}, {23, 1, {'Y', 0x07}}},
       23,
       2,
       0x07},
      {"character after the last column wraps",
       "\x1b[22;80fab",
       {{23, 1, {'b', 0x07}}},
       23,
       2,
       0x07},
      {"CUP defaults home", "\x1b[5;5H\x1b[H*", {{1, 1, {'*', 0x07}}}, 1, 2, 0x07},
      {"CUP zero is one", "\x1b[0;0H*", {{1, 1, {'*', 0x07}}}, 1, 2, 0x07},
      {"CUP clamped to the screen", "\x1b[99;200H", {}, 25, 80, 0x07},
      {"huge parameter clamped", "\x1b[99999999999999999999;3H", {}, 25, 3, 0x07},
      {"colour prefix bright yellow on black", "\x1b[1;33;40mY", {{1, 1, {'Y', 0x0E}}}, 1, 2, 0x0E},
      {"dark cyan", "\x1b[0;36;40mc", {{1, 1, {'c', 0x03}}}, 1, 2, 0x03},
      {"bright white on blue", "\x1b[1;37;44m", {}, 1, 1, 0x1F},
      {"blinking dark red", "\x1b[5;31;40mr", {{1, 1, {'r', 0x84}}}, 1, 2, 0x84},
      {"blink after bright keeps bright", "\x1b[1;31;40m\x1b[5;31;40m", {}, 1, 1, 0x8C},
      {"reset", "\x1b[1;5;33;41m\x1b[0m", {}, 1, 1, 0x07},
      {"empty SGR resets", "\x1b[1;33m\x1b[m", {}, 1, 1, 0x07},
      {"reverse", "\x1b[0;7m", {}, 1, 1, 0x70},
      {"CUU CUD CUF CUB", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[5D", {}, 9, 8, 0x07},
      {"cursor moves stop at the edges", "\x1b[2;2H\x1b[9A\x1b[99D", {}, 1, 1, 0x07},
      {"CR LF BS", "ab\r\ncd\b", {{2, 1, {'c', 0x07}}, {2, 2, {'d', 0x07}}}, 2, 2, 0x07},
      {"save and restore", "\x1b[3;4H\x1b[s\x1b[20;1Hx\x1b[u", {{20, 1, {'x', 0x07}}}, 3, 4, 0x07},
      {"CPR request ignored", "\x1b[6n", {}, 1, 1, 0x07},
      {"control glyph", "\x18", {{1, 1, {0x18, 0x07}}}, 1, 2, 0x07},
      {"CP437 byte", "\xcd", {{1, 1, {0xCD, 0x07}}}, 1, 2, 0x07},
      {"tab", "a\tb", {{1, 9, {'b', 0x07}}}, 1, 10, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor and the attribute survive a feed, so a screen shared between rows would start
    // each case where the last one ended.
    Screen fresh;
    AnsiInterpreter a(fresh);
    std::vector<std::string> drops;
    a.unhandled = [&drops](std::string_view s) { drops.emplace_back(s); };
    a.feed(c.input);
    for (const auto& p : c.cells) {
      SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.col));
      EXPECT_EQ(fresh.at(p.row, p.col), p.cell);
    }
    EXPECT_EQ(fresh.cursor_row(), c.cursor_row);
    EXPECT_EQ(fresh.cursor_col(), c.cursor_col);
    EXPECT_EQ(fresh.attr(), c.attr);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(drops.empty()) << drops.front();
  }
}

// With the window at rows 1 to 23, the erase fills those rows with blanks in the current colour
// (bright white on red, 0x4F) and leaves row 24 alone. It also moves the cursor from 5,5 to 1,1.
TEST_F(Ansi, ClearScreenOfTheDoorClearsTheWindowOnly) {
  screen.write_at(24, 1, "status", 0x70);
  screen.write_at(10, 1, "text", 0x07);
  screen.set_window(1, 23);
  ansi.feed("\x1b[5;5H\x1b[1;37;41m\x1b[2J");
  EXPECT_EQ(screen.at(10, 1), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.at(23, 80), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.at(24, 1), (Cell{'s', 0x70}));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
}

// The erase includes the cursor's own cell: from column 41 it blanks 41 to 80 in 0x17, keeps
// column 40 and does not move the cursor.
TEST_F(Ansi, EraseToEndOfLineInTheCurrentColour) {
  screen.write_at(7, 1, std::string(80, 'x'), 0x07);
  ansi.feed("\x1b[7;41H\x1b[0;37;44m\x1b[0K");
  EXPECT_EQ(screen.at(7, 40), (Cell{'x', 0x07}));
  EXPECT_EQ(screen.at(7, 41), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.at(7, 80), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.cursor_col(), 41);
  ansi.feed("\x1b[K");  // no parameter is 0K
  EXPECT_EQ(screen.at(7, 41), (Cell{' ', 0x17}));
}

TEST_F(Ansi, FormFeedClearsAndBellRingsTheHook) {
  screen.write_at(3, 3, "old", 0x07);
  ansi.feed("\x1b[0;32;40m\f\a\a");
  EXPECT_EQ(screen.at(3, 3), (Cell{' ', 0x02}));
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(screen.cursor_row(), 1);
}

TEST_F(Ansi, SequencesSplitAcrossFeeds) {
  const std::string whole =
      "\x1b[12;34H\x1b[1;33;40m"
      "AB";
  // The text is 20 bytes long, so the 19 cuts leave neither piece empty. They fall inside both
  // sequences, between them and between the two letters, and the interpreter has to keep an
  // unfinished sequence until the next feed.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Screen s;
    AnsiInterpreter a(s);
    a.feed(whole.substr(0, cut));
    a.feed(whole.substr(cut));
    EXPECT_EQ(s.at(12, 34), (Cell{'A', 0x0E}));
    EXPECT_EQ(s.at(12, 35), (Cell{'B', 0x0E}));
  }
}

TEST_F(Ansi, UnknownSequencesGoToTheHookAndLeaveNoTrace) {
  ansi.feed("\x1b[?25l");  // private marker
  ansi.feed("\x1b[3g");    // unknown final byte
  // Split in two literals because a hex escape takes in every hex digit that follows: "\x1b7"
  // would be read as one number.
  ansi.feed(
      "\x1b"
      "7");                                    // two-byte escape
  // The second ESC ends the first sequence, which is reported without that ESC, and then starts a
  // sequence of its own that moves the cursor to 2,2.
  ansi.feed("\x1b[1;2\x1b[2;2H");              // cut short by a new sequence
  // No final byte ever comes; the sequence is given up for its length and counts as one drop.
  ansi.feed("\x1b[" + std::string(100, '1'));  // runaway
  EXPECT_EQ(dropped.size(), 5u);
  // The exact count above lets the test go on when it fails, so this one stops it before
  // dropped[3] could be read past the end.
  ASSERT_GE(dropped.size(), 4u);
  EXPECT_EQ(dropped[0], "\x1b[?25l");
  EXPECT_EQ(dropped[1], "\x1b[3g");
  EXPECT_EQ(dropped[2],
            "\x1b"
            "7");
  EXPECT_EQ(dropped[3], "\x1b[1;2");
  EXPECT_EQ(screen.cursor_row(), 2) << "the sequence after the cut one still works";
  EXPECT_EQ(screen.cursor_col(), 2);
  Screen blank;
  blank.set_cursor(2, 2);
  EXPECT_EQ(screen.text(), blank.text()) << "no sequence byte was printed";
}

TEST_F(Ansi, ColourSetDirectlyOnTheScreenIsTheStartingPoint) {
  // The output layer sets white on black directly after each text.
  ansi.feed("\x1b[0;31;44m");
  // Replaces the 0x14 that the sequence has just set. Blink must then be added to 0x0F, giving
  // 0x8F; an interpreter with a colour record of its own would give 0x94.
  screen.set_attr(0x0F);
  ansi.feed("\x1b[5m*");
  EXPECT_EQ(screen.at(1, 1), (Cell{'*', 0x8F}));
}

TEST_F(Ansi, ScrollInsideTheWindowOnLineFeedAtItsBottom) {
  screen.write_at(24, 1, "keep24", 0x70);
  screen.write_at(25, 1, "keep25", 0x70);
  screen.write_at(1, 1, "first", 0x07);
  screen.write_at(2, 1, "second", 0x07);
  screen.set_window(1, 23);
  // The line feed on row 23, the window's last, moves rows 1 to 23 up by one: "first" is lost,
  // "second" reaches row 1 and "last" row 22. Rows 24 and 25 lie outside the window and stay.
  ansi.feed("\x1b[23;1Hlast\r\n");
  EXPECT_EQ(screen.row_text(1).substr(0, 6), "second");
  EXPECT_EQ(screen.row_text(22).substr(0, 4), "last");
  EXPECT_EQ(screen.row_text(24).substr(0, 6), "keep24");
  EXPECT_EQ(screen.row_text(25).substr(0, 6), "keep25");
}

// Bytes fed in one piece and the same bytes one at a time (where no sequence is ever whole
// in a piece) give the same screen, the same dropped sequences and the same bells: near
// the longest sequence kept, with control characters, ESC and DEL inside sequences, with
// every parameter a sequence can hold.
TEST(AnsiPieces, OnePieceAndOneByteAtATimeDoTheSame) {
  // The length counts ESC, [ and the final byte, so it must be at least 3. For 6 and 'm' the loop
  // adds 1, ; and 1 and the result is ESC [1;1m.
  auto sequence_of = [](size_t length, char final_byte) {
    // ESC [ then digits and semicolons up to `length` bytes with the final byte.
    std::string s = "\x1b[";
    while (s.size() + 1 < length) s += s.size() % 3 == 0 ? ';' : '1';
    return s + final_byte;
  };
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"colour changes around text", "\x1b[0m\x1b[1;36;40mab\x1b[0m\x1b[0;33;40mc\x1b[5;33;40md"},
      {"the longest sequence kept", sequence_of(AnsiInterpreter::kMaxSequence, 'm') + "x"},
      {"one byte longer", sequence_of(AnsiInterpreter::kMaxSequence + 1, 'm') + "x"},
      {"two bytes longer", sequence_of(AnsiInterpreter::kMaxSequence + 2, 'm') + "x"},
      {"overlong, then a sequence", sequence_of(200, 'H') + "\x1b[5;5Hy"},
      {"every parameter empty", "\x1b[" + std::string(62, ';') + "m" + "z"},
      {"a control character inside", "\x1b[1\r;33\x07mA\x1b[3\n;4HB"},
      {"ESC inside", "\x1b[1;3\x1b[2;2HC"},
      {"DEL and a CSI byte inside", "\x1b[1\x7f;2HD\x1b[4\x9b;4HE"},
      {"a private marker and an unknown final", "\x1b[?25l\x1b[3gF"},
      {"a two-byte escape and ESC at the end", "\x1b" "7G\x1b[2;3H\x1b"},
      {"a sequence cut at the end", "H\x1b[12;3"},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    // The hooks capture this, so a Fed must stay where it was built; a copy's hooks would still
    // write to the first object. The screen comes before ansi, which is constructed on it.
    struct Fed {
      Screen screen;
      AnsiInterpreter ansi{screen};
      std::vector<std::string> dropped;
      int bells = 0;
      Fed() {
        ansi.unhandled = [this](std::string_view seq) { dropped.emplace_back(seq); };
        ansi.bell = [this] { ++bells; };
      }
    };
    Fed whole, bytewise;
    whole.ansi.feed(bytes);
    // The view points at the loop variable and holds only during the call, so whatever the
    // interpreter needs later it must have stored itself.
    for (char c : bytes) bytewise.ansi.feed(std::string_view(&c, 1));
    EXPECT_TRUE(whole.screen == bytewise.screen) << whole.screen.text() << "\n---\n"
                                                 << bytewise.screen.text();
    EXPECT_EQ(whole.dropped, bytewise.dropped);
    EXPECT_EQ(whole.bells, bytewise.bells);
    // And the interpreter goes on the same way after them.
    whole.ansi.feed("m\x1b[1;31mK");
    // The leading m shows a difference in the state left behind: after the unfinished ESC [12;3 it
    // completes the sequence, and after finished text it is printed.
    bytewise.ansi.feed("m\x1b[1;31mK");
    EXPECT_TRUE(whole.screen == bytewise.screen);
  }
}

}  // namespace
}  // namespace tallix
