#include "vestry/line_editor.h"

#include <algorithm>

namespace tallix {

namespace {

// Where the cursor stands after one character is echoed at `col`: the output layer puts
// text inside the row and moves one column right, up to the last column.
int16_t col_after_echo(int16_t col) {
  const int16_t at = std::clamp<int16_t>(col, 1, LineEditor::LAST_COL);
  return std::min<int16_t>(LineEditor::LAST_COL, static_cast<int16_t>(at + 1));
}

}  // namespace

Edit LineEditor::feed(EditKey key, int16_t cursor_col) {
  switch (key.kind) {
    case EditKey::Kind::Backspace:
      return erase();
    case EditKey::Kind::Enter: {
      Edit e;
      e.outcome = EditOutcome::Done;
      return e;
    }
    case EditKey::Kind::Char:
      return type(key.ch, cursor_col);
  }
  return {};
}

std::string LineEditor::line() const {
  std::string joined;
  for (const std::string& r : state_.wrapped) joined += r;
  return joined + state_.row;
}

Edit LineEditor::erase() {
  State& st = state_;
  Edit e;
  if (!st.row.empty()) {
    st.row.pop_back();
    e.erased = true;
  }
  // Backspacing over the first character of a continuation row also brings the row above
  // back, blank included, in the same keystroke.
  if (st.row.empty() && !st.wrapped.empty()) {
    const bool first = st.wrapped.size() == 1;
    st.row = std::move(st.wrapped.back());
    st.wrapped.pop_back();
    st.wrapped_length -= st.row.size();
    const int16_t from = first ? st.start_col : int16_t{1};
    e.rejoined_col = static_cast<int16_t>(static_cast<int>(st.row.size()) + from);
  }
  return e;
}

Edit LineEditor::type(char ch, int16_t cursor_col) {
  State& st = state_;
  Edit e;
  if (rules_.refuse_past_max && static_cast<int>(typed()) == rules_.max_len) {
    e.outcome = EditOutcome::Beep;
    return e;
  }
  // The row is full and holds no blank to wrap at: a character that does not fit on it is
  // dropped, so a line without blanks cannot grow past the row (chat has no max_len). A
  // blank still wraps to the next row.
  if (rules_.echo && cursor_col >= LAST_COL && !st.row.empty() && ch != ' ') return e;

  if (rules_.echo) e.echo = std::string(1, ch);
  st.row += ch;
  const int16_t col = rules_.echo ? col_after_echo(cursor_col) : cursor_col;
  if (col >= LAST_COL && st.row.rfind(' ') != std::string::npos) {
    if (st.wrapped.size() >= MAX_WRAPPED_ROWS) {
      // No room for another row: the line so far is handed over whole, as Enter would.
      e.outcome = EditOutcome::Done;
      return e;
    }
    e.wrapped = wrap();
  }
  if (rules_.max_len > 0 && rules_.end_at_max && static_cast<int>(typed()) >= rules_.max_len)
    e.outcome = EditOutcome::Done;
  return e;
}

// Ends the row at its last blank; returns the unfinished word after it, which begins the
// next row.
std::string LineEditor::wrap() {
  State& st = state_;
  const size_t k = st.row.rfind(' ');
  std::string fragment = st.row.substr(k + 1);
  st.row.resize(k + 1);
  st.wrapped_length += st.row.size();
  st.wrapped.push_back(std::move(st.row));
  st.row = fragment;
  return fragment;
}

}  // namespace tallix
