// The line editor of the input loop: the line being typed, the rows word wrap has already
// completed, and what each key does to them. It draws nothing: each key's Edit says what
// the loop around it shows on the caller's and the sysop's screens.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallix {

// A key as the editor sees it. Any other byte is no key of the editor.
struct EditKey {
  enum class Kind { Backspace, Enter, Char };
  Kind kind = Kind::Char;
  char ch = 0;  // Char only: 32 to 127

  static EditKey backspace() { return {Kind::Backspace, 0}; }
  static EditKey enter() { return {Kind::Enter, 0}; }
  static EditKey character(char c) { return {Kind::Char, c}; }
};

enum class EditOutcome {
  Continue,  // the line goes on
  Done,      // the line is complete
  Beep,      // the character was refused: the line is full
};

// What one key did, in the order the loop shows it.
struct Edit {
  EditOutcome outcome = EditOutcome::Continue;
  // The character left of the cursor was taken back.
  bool erased = false;
  // The row in progress became empty and the row above came back into it: the cursor goes
  // up one row, to this column.
  std::optional<int16_t> rejoined_col;
  // The accepted character, to be echoed (empty without echo or when nothing was accepted).
  std::string echo;
  // The row filled up: its unfinished word (possibly empty) moves on to the next row.
  std::optional<std::string> wrapped;
};

// How a line is typed.
struct LineRules {
  int16_t max_len = 0;
  bool end_at_max = true;        // the line is complete once max_len characters are typed
  bool refuse_past_max = false;  // with max_len typed, a further character is refused
  bool echo = false;             // accepted characters are shown
};

class LineEditor {
 public:
  static constexpr int16_t LAST_COL = 80;
  // Rows word wrap can complete in one line; the next wrap hands the line over as it is.
  static constexpr size_t MAX_WRAPPED_ROWS = 20;

  // `start_col`: the cursor column the line's first row starts from.
  LineEditor(LineRules rules, int16_t start_col) : rules_(rules) { state_.start_col = start_col; }

  // Applies one key; `cursor_col` is the tracked cursor column before it.
  Edit feed(EditKey key, int16_t cursor_col);

  // The whole line: the wrapped rows in order, then the row in progress.
  std::string line() const;
  // The row in progress.
  const std::string& row() const { return state_.row; }

 private:
  struct State {
    std::string row;                   // the row in progress
    std::vector<std::string> wrapped;  // completed rows, each with its trailing blank
    size_t wrapped_length = 0;         // their lengths summed
    int16_t start_col = 1;
  };

  Edit erase();
  Edit type(char ch, int16_t cursor_col);
  std::string wrap();
  size_t typed() const { return state_.row.size() + state_.wrapped_length; }

  LineRules rules_;
  State state_;
};

}  // namespace tallix
