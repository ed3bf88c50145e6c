// The line editor alone: keys in, what the loop is told to show and the line out, with the
// cursor column moved as the output layer moves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/edit_keys.h"
#include "vestry/line_editor.h"

namespace tallix::test {
namespace {

// What a key sequence did: a log of the shown edits ("<" erase, "^N" back to the row
// above at column N, "!" beep, echoed characters as they are, "W[word]" a wrap that moved
// `word` down, "$" the line complete), the line, and the last outcome.
struct Typed {
  // One edit can add several marks. They are written in the order erase, row above, beep, echo,
  // wrap, so the expected logs depend on the order of the steps in type_keys.
  std::string log;
  std::string line;
  EditOutcome last = EditOutcome::Continue;
  // Counts every W mark, including a wrap that moved an empty word.
  int wraps = 0;
};

// Plays the output layer for the editor. Each key is fed with the column the cursor has now, and
// the returned edit is logged and applied to that column before the next key. Wrapping depends on
// this column, so a wrong move here would change the results of later keys.
Typed type_keys(LineRules rules, int16_t start_col, const std::string& bytes) {
  LineEditor editor(rules, start_col);
  int16_t col = start_col;
  Typed t;
  for (char b : bytes) {
    // char may be signed, so the cast keeps a byte above 127 from arriving as a negative number. A
    // byte that is no key is skipped and never reaches the editor.
    const auto key = edit_key_of_byte(static_cast<uint8_t>(b));
    if (!key) continue;
    const Edit e = editor.feed(*key, col);
    if (e.erased) {
      t.log += '<';
      col = col > 1 ? static_cast<int16_t>(col - 1) : int16_t{80};
    }
    // Applied after the erase, so it wins when an edit has both: erasing the last letter of a
    // wrapped row moves the column from 2 to 1, and then to 78 on the row above.
    if (e.rejoined_col) {
      t.log += "^" + std::to_string(*e.rejoined_col);
      col = std::clamp<int16_t>(*e.rejoined_col, 1, 80);  // placed inside the row
    }
    if (e.outcome == EditOutcome::Beep) t.log += '!';
    if (!e.echo.empty()) {
      t.log += e.echo;
      // The cursor stops at the last column: an echo at 79 moves it to 80, and an echo at 80
      // leaves it there.
      col = static_cast<int16_t>(std::min(80, std::clamp<int>(col, 1, 80) + 1));
    }
    if (e.wrapped) {
      t.log += "W[" + *e.wrapped + "]";
      // The moved word stands at the start of the new row, so "wo" leaves the cursor at 3 and an
      // empty word leaves it at 1.
      col = static_cast<int16_t>(1 + e.wrapped->size());
      ++t.wraps;
    }
    t.last = e.outcome;
    // Keys after completion are not fed: with a maximum of 3 and auto-enter, the "d" of "abcd" is
    // never seen.
    if (e.outcome == EditOutcome::Done) {
      t.log += '$';
      break;
    }
  }
  t.line = editor.line();
  return t;
}

// A max_len of 0 sets no limit, so end_at_max has no effect here.
constexpr LineRules kChat{.max_len = 0, .end_at_max = true, .refuse_past_max = false, .echo = true};

LineRules with_max(int16_t max_len, bool auto_enter, bool echo = true) {
  return {
      .max_len = max_len, .end_at_max = auto_enter, .refuse_past_max = !auto_enter, .echo = echo};
}

TEST(LineEditor, KeySequences) {
  struct Row {
    const char* name;
    LineRules rules;
    int16_t start_col;
    std::string keys;
    std::string log;
    std::string line;
  };
  // The lengths bring the cursor to column 80, where a word wraps: from column 1, x70 and " hello
  // wo" make 79 characters; from column 11, x60 and the same text make 69.
  const std::string x60(60, 'x'), x70(70, 'x'), x79(79, 'x'), a60(60, 'a'), r75(75, 'r');
  // The column after "^" is the row's start column plus the characters left on it: 1 + 77 = 78 for
  // the first row from column 1, and 11 + 61 = 72 from column 11.
  const std::vector<Row> rows = {
      {"Enter alone gives an empty line", kChat, 1, "\r", "$", ""},
      {"backspace on an empty first row does nothing", kChat, 1, "\b\r", "$", ""},
      {"DEL is a character, other control bytes are none", kChat, 1,
       "a\x7f\x01\x1b"
       "b\r",
       "a\x7f"
       "b$",
       "a\x7f"
       "b"},
      {"without echo nothing is shown", with_max(0, true, false), 1, "xy\b\r", "<$", "x"},
      {"max_len with auto-enter completes at the last character", with_max(3, true), 1, "abcd",
       "abc$", "abc"},
      {"max_len without auto-enter refuses with a beep until there is room", with_max(2, false), 1,
       "abc\bd\r", "ab!<d$", "ad"},
      {"the unfinished word moves to the next row", kChat, 1, x70 + " hello world\r",
       x70 + " hello woW[wo]rld$", x70 + " hello world"},
      {"backspace at column 1 brings the first row back, after the start column", kChat, 1,
       x70 + " hello wo\b\b\b\r", x70 + " hello woW[wo]<<^78<$", x70 + " hello"},
      {"the first row's column counts from where the line started", kChat, 11,
       a60 + " bcdefghi\b\b\b\b\b\b\b\b\r", a60 + " bcdefghiW[bcdefghi]<<<<<<<<^72$", a60 + " "},
      {"a later row comes back from column 1", kChat, 11, x60 + " hello wo" + r75 + " s\b\b\r",
       x60 + " hello woW[wo]" + r75 + " sW[s]<^79<$", x60 + " hello wo" + r75},
      {"a blank at the end of the row wraps an empty word; backspace takes the full row back",
       kChat, 1, x79 + " \bq\r", x79 + " W[]^81$", x79 + " "},
      {"a full row without a blank drops what does not fit", kChat, 1, x79 + "yz\r", x79 + "$",
       x79},
      {"without echo the column does not move, so nothing wraps", with_max(0, true, false), 1,
       x79 + " yz\r", "$", x79 + " yz"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Typed t = type_keys(row.rules, row.start_col, row.keys);
    EXPECT_EQ(t.log, row.log);
    EXPECT_EQ(t.line, row.line);
  }
}

TEST(LineEditor, TheTwentyFirstWrapCompletesTheLineWithNothingLost) {
  std::string typed;
  // Nine words with their blanks fill 72 columns, and the tenth word's last letter brings the
  // cursor to 80, so each wrap leaves 72 characters behind. No Enter is typed, so only the wrap
  // limit can complete the line.
  for (int i = 0; i < 240; ++i) typed += "word123 ";
  const Typed t = type_keys(kChat, 1, typed);
  EXPECT_EQ(t.last, EditOutcome::Done);
  EXPECT_EQ(t.wraps, static_cast<int>(LineEditor::MAX_WRAPPED_ROWS));
  ASSERT_GE(t.line.size(), 20u * 72u);
  EXPECT_EQ(t.line, typed.substr(0, t.line.size())) << "the line is what was typed, in order";
}

TEST(LineEditor, OnlyBackspaceEnterAndPrintableBytesAreKeys) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto key = edit_key_of_byte(b);
    if (b == 8)
      ASSERT_TRUE(key && key->kind == EditKey::Kind::Backspace);
    else if (b == 13)
      ASSERT_TRUE(key && key->kind == EditKey::Kind::Enter);
    else if (b >= 32 && b <= 127)
      ASSERT_TRUE(key && key->kind == EditKey::Kind::Char && key->ch == static_cast<char>(b));
    else
      EXPECT_FALSE(key);
  }
}

}  // namespace
}  // namespace tallix::test
