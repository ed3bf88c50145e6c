// The TLXCFG form: its layout, the editing loop and what each key does.
#include "config/editor.h"

#include <algorithm>

#include "term/keys.h"

namespace tallix {

namespace {

// Runs a full-screen form in which a fixed list of fields is edited in place. Each key read from
// the console is turned into a FormAction by two lookup tables, and FormEditor::handle_key applies
// that action to the current field and redraws it where its text changed. The loop in edit_form
// repeats place the cursor, present, wait, handle, until a key ends editing or no more input can
// come. The editor changes the caller's field vector directly, and the cursor column must stay
// within the current field because the edit offset is computed from it.
constexpr char CTRL_C = 3, CTRL_D = 4, CTRL_E = 5, BACKSPACE = 8, ENTER = 13, CTRL_Q = 17,
               CTRL_S = 19, CTRL_X = 24, ESC = 27;

struct Label {
  int row, col;
  std::string_view text;
};

// A label has to end before its value starts in tlxcfg_fields: "BBS Name:" fills columns 2 to 10
// of row 5 and its value begins at 12. The last two entries form one line, the first ending in
// column 51 and the second going on at 52.
constexpr Label LABELS[] = {
    {3, 2, "Path/filename of USERS.SYS file:"},
    {5, 2, "BBS Name:"},
    {7, 2, "Sysop FIRST name:"},
    {7, 42, "Sysop LAST name:"},
    {11, 2, "Log file name:"},
    {13, 2, "Number free FILE credits:"},
    {13, 42, "Number free BYTE credits:"},
    {15, 2, "Security levels to EXCLUDE"},
    {16, 2, "    or enter the word NONE:"},
    {18, 2, "Enter STRICT or NOSTRICT:"},
    {20, 2, "Discrete option enabled:"},
    {20, 35, "(Enter 'Y' or 'N')"},
    {22, 25, "Press ARROW KEYS to move cursor"},
    {23, 25, "   Press ESC to end editing"},
    {23, 52, ", Ctrl-Q quits without saving"},
};

constexpr std::string_view TITLE = "TALLIX Configuration File Editor v1.1 For TALLIX v1.4+";

// How long one wait for a key sleeps before the loop looks again (a pending lone Esc
// in the key decoder is released on a later read).
constexpr int KEY_POLL_MS = 50;

}  // namespace

// Bytes above 126 reach this check as typed characters and are refused here, which makes type_key
// beep.
bool FormField::accepts_char(uint8_t ch) const {
  if (accepts == FieldChars::DIGITS_AND_BLANK) return ch == ' ' || (ch >= '0' && ch <= '9');
  return ch >= 32 && ch <= 126;
}

std::vector<FormField> tlxcfg_fields() {
  using enum FieldChars;
  return {
      {1, 3, 35, 40, ANY, true, {}},
      {2, 5, 12, 40, ANY, true, {}},
      {3, 7, 20, 20, ANY, true, {}},
      {4, 7, 59, 20, ANY, false, {}},
      {6, 11, 19, 40, ANY, true, {}},
      {7, 13, 28, 2, DIGITS_AND_BLANK, true, {}},
      {8, 13, 68, 7, DIGITS_AND_BLANK, true, {}},
      {9, 16, 30, 45, ANY, true, {}},
      {10, 18, 30, 8, ANY, true, {}},
      {11, 20, 30, 1, ANY, true, {}},
  };
}

void draw_form(Screen& screen) {
  screen.set_window(1, Screen::ROWS);
  screen.set_cursor(1, 1);
  screen.set_attr(FORM_LABEL_ATTR);
  screen.clear_all(FORM_LABEL_ATTR);
  screen.write_at(1, 13, TITLE, FORM_VALUE_ATTR);
  const std::string frame(Screen::COLS, '\xCD');
  screen.write_at(2, 1, frame, FORM_LABEL_ATTR);
  screen.write_at(21, 1, frame, FORM_LABEL_ATTR);
  for (const Label& l : LABELS) screen.write_at(l.row, l.col, l.text, FORM_LABEL_ATTR);
}

// Only the drawn copy is cut or filled, never the value itself. The blanks matter after a delete
// or a paste, as they wipe what the longer text left on the screen.
void draw_field(Screen& screen, const FormField& field) {
  std::string shown = field.value.substr(0, static_cast<size_t>(field.width));
  shown.resize(static_cast<size_t>(field.width), ' ');
  screen.write_at(field.row, field.col, shown, FORM_VALUE_ATTR);
}

void finish_values(std::vector<FormField>& fields) {
  for (FormField& f : fields) {
    std::replace(f.value.begin(), f.value.end(), '\0', ' ');
    // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole value is erased.
    f.value.erase(f.value.find_last_not_of(' ') + 1);
  }
}

// Console and fields are held by reference and must outlive the editor. The column starts at the
// first field's own column, since the default 0 would lie left of it and make offset() wrap to a
// huge number.
FormEditor::FormEditor(Console& console, std::vector<FormField>& fields)
    : console_(console), fields_(fields) {
  if (!fields_.empty()) cur_.col = fields_[0].col;
}

void FormEditor::place_cursor() {
  Screen& s = console_.screen();
  s.set_attr(FORM_VALUE_ATTR);
  if (fields_.empty()) return;
  s.set_cursor(field().row, cur_.col);
  s.set_cursor_shape(cur_.insert ? CursorShape::HALF_BLOCK : CursorShape::UNDERLINE);
  s.set_cursor_visible(true);
}

void FormEditor::go_to_line(int line) {
  // Without a match the cursor stays put; if several fields had the same line, the last would win.
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].line == line) go_to_field(i);
}

// The index must be valid, as it is not checked here. The column restarts at the new field's left
// edge, while insert mode carries over.
void FormEditor::go_to_field(size_t index) {
  cur_.field = index;
  cur_.col = field().col;
}

// A value shorter than the cursor's offset (possible after Ctrl-F5) is filled with
// blanks up to the cursor first, so that every edit stays inside the value.
void FormEditor::type_char(uint8_t ch) {
  FormField& f = field();
  const size_t at = offset();
  if (f.value.size() < at) f.value.resize(at, ' ');
  if (cur_.insert) {
    // Inserting pushes the rest right and drops what passes the width: in a field of width 2,
    // typing 3 at the start of "12" gives "312", cut to "31".
    f.value.insert(at, 1, static_cast<char>(ch));
    if (f.value.size() > static_cast<size_t>(f.width)) f.value.resize(static_cast<size_t>(f.width));
    redraw();
  } else {
    if (at < f.value.size())
      f.value[at] = static_cast<char>(ch);
    else
      f.value.push_back(static_cast<char>(ch));
    console_.screen().write_at(f.row, cur_.col, std::string(1, static_cast<char>(ch)),
                               FORM_VALUE_ATTR);
  }
  // On the last column the cursor stays, so further typing in overwrite mode replaces that same
  // character and never runs into the next field.
  if (cur_.col < f.last_col()) ++cur_.col;
}

// The blank added at the end keeps the length unchanged: deleting the first character of "ABC "
// leaves "BC  ". Past the end of a short pasted value nothing is removed.
void FormEditor::delete_at_cursor() {
  FormField& f = field();
  const size_t at = offset();
  if (at < f.value.size()) {
    f.value.erase(at, 1);
    f.value.push_back(' ');
  }
  redraw();
}

namespace {

struct KeyBinding {
  uint8_t code;  // the character, or the scan code of an extended key
  FormAction action;
};

// Characters and scan codes are separate number ranges that may overlap, so each has its own table
// and form_action picks the one to search.
constexpr KeyBinding CONTROL_KEYS[] = {
    {ESC, FormAction::ESCAPE},
    {ENTER, FormAction::ENTER},
    {CTRL_X, FormAction::NEXT_FIELD},
    {CTRL_E, FormAction::PREVIOUS_FIELD},
    {CTRL_D, FormAction::RIGHT},
    {CTRL_S, FormAction::LEFT},
    {BACKSPACE, FormAction::BACKSPACE},
    {CTRL_Q, FormAction::QUIT},
    // In the raw terminal Ctrl-C is a key: the one a sysop tries first to get out.
    {CTRL_C, FormAction::QUIT},
};

constexpr KeyBinding EXTENDED_KEYS[] = {
    {scan::CTRL_F10, FormAction::FINISH},    {scan::DOWN, FormAction::NEXT_FIELD},
    {scan::UP, FormAction::PREVIOUS_FIELD},  {scan::PGDN, FormAction::LAST_FIELD},
    {scan::PGUP, FormAction::FIRST_FIELD},   {scan::RIGHT, FormAction::RIGHT},
    {scan::LEFT, FormAction::LEFT},          {scan::HOME, FormAction::FIRST_CHAR},
    {scan::END, FormAction::PAST_LAST_CHAR}, {scan::CTRL_HOME, FormAction::FIELD_START},
    {scan::CTRL_END, FormAction::FIELD_END}, {scan::DEL, FormAction::DELETE},
    {scan::INS, FormAction::TOGGLE_INSERT},  {scan::CTRL_F3, FormAction::CLEAR_FIELD},
    {scan::CTRL_F4, FormAction::COPY},       {scan::CTRL_F5, FormAction::PASTE},
};

// The first match wins, so a second entry for the same code would have no effect.
template <size_t N>
FormAction bound_action(const KeyBinding (&table)[N], uint8_t code, FormAction otherwise) {
  for (const KeyBinding& b : table)
    if (b.code == code) return b.action;
  return otherwise;
}

}  // namespace

FormAction form_action(Key key) {
  // As an unsigned byte, a character from 128 up cannot compare as below 32 and be mistaken for a
  // control key.
  const auto first = static_cast<uint8_t>(key.ch());
  if (first != 0) {
    // Control keys not in the table are ignored; everything else is typed.
    const bool control = first < 32 || first == 127;
    return bound_action(CONTROL_KEYS, first, control ? FormAction::IGNORE : FormAction::TYPE);
  }
  if (!key.is_extended()) return FormAction::IGNORE;  // none, or a NUL character
  return bound_action(EXTENDED_KEYS, key.scan(), FormAction::IGNORE);
}

// A true result ends editing. The values keep their trailing blanks here, unlike in finish, which
// strips them.
bool FormEditor::escape(FormEnd& end) {
  if (!field().esc_ends) {
    console_.beep();
    return false;
  }
  end = FormEnd::ESCAPED;
  return true;
}

bool FormEditor::finish(FormEnd& end) {
  finish_values(fields_);
  console_.screen().set_cursor_visible(false);
  end = FormEnd::FINISHED;
  return true;
}

void FormEditor::type_key(uint8_t ch) {
  if (field().accepts_char(ch))
    type_char(ch);
  else
    console_.beep();
}

// The first non-blank character; on the field's own width the same column as
// start + width - length without leading blanks.
void FormEditor::move_to_first_char() {
  const FormField& f = field();
  const size_t first = f.value.find_first_not_of(' ');
  // The limit of width - 1 keeps the cursor inside the field even when a longer pasted value has
  // its first character beyond the visible part.
  cur_.col = first == std::string::npos
                 ? f.col
                 : f.col + static_cast<int>(std::min(first, static_cast<size_t>(f.width - 1)));
}

void FormEditor::move_past_last_char() {
  const FormField& f = field();
  const size_t past = f.value.find_last_not_of(' ');
  // With "ABC" in a field at column 12, the last character is at offset 2 and the cursor goes to
  // 15. A full field has no free column after its text, so the cursor stops on the last one.
  cur_.col = past == std::string::npos
                 ? f.last_col()
                 : f.col + static_cast<int>(std::min(past + 1, static_cast<size_t>(f.width - 1)));
}

void FormEditor::backspace() {
  if (cur_.col <= field().col) return;
  // Moving left first turns this into a delete at the new position; the check above keeps the
  // cursor from leaving the field.
  --cur_.col;
  delete_at_cursor();
}

void FormEditor::clear_field() {
  FormField& f = field();
  f.value.assign(static_cast<size_t>(f.width), ' ');
  cur_.col = f.col;
  redraw();
}

// `end` is written only when the result is true; after false the caller must not read it as an
// outcome.
bool FormEditor::handle_key(Key key, FormEnd& end) {
  // With no fields, field() would refer to a missing element and size() - 1 would wrap around.
  if (key.none() || fields_.empty()) return false;
  FormField& f = field();
  const size_t last = fields_.size() - 1;
  switch (form_action(key)) {
    case FormAction::IGNORE:
      break;
    case FormAction::TYPE:
      type_key(static_cast<uint8_t>(key.ch()));
      break;
    case FormAction::ESCAPE:
      return escape(end);
    case FormAction::QUIT:
      end = FormEnd::QUIT;
      return true;
    case FormAction::ENTER:
      // Enter finishes on the last field, whereas NEXT_FIELD simply stops there.
      if (cur_.field == last) return finish(end);
      go_to_field(cur_.field + 1);
      break;
    case FormAction::FINISH:
      return finish(end);
    case FormAction::NEXT_FIELD:
      if (cur_.field < last) go_to_field(cur_.field + 1);
      break;
    case FormAction::PREVIOUS_FIELD:
      if (cur_.field > 0) go_to_field(cur_.field - 1);
      break;
    case FormAction::LAST_FIELD:
      go_to_field(last);
      break;
    case FormAction::FIRST_FIELD:
      go_to_field(0);
      break;
    case FormAction::RIGHT:
      if (cur_.col < f.last_col()) ++cur_.col;
      break;
    case FormAction::LEFT:
      if (cur_.col > f.col) --cur_.col;
      break;
    case FormAction::FIRST_CHAR:
      move_to_first_char();
      break;
    case FormAction::PAST_LAST_CHAR:
      move_past_last_char();
      break;
    case FormAction::FIELD_START:
      cur_.col = f.col;
      break;
    case FormAction::FIELD_END:
      cur_.col = f.last_col();
      break;
    case FormAction::BACKSPACE:
      backspace();
      break;
    case FormAction::DELETE:
      delete_at_cursor();
      break;
    case FormAction::TOGGLE_INSERT:
      cur_.insert = !cur_.insert;
      break;
    case FormAction::CLEAR_FIELD:
      clear_field();
      break;
    case FormAction::COPY:
      clipboard_ = f.value;
      break;
    case FormAction::PASTE:
      // The whole value is replaced and the cursor does not move, so it may now stand past the end
      // of a shorter value; type_char fills that gap with blanks.
      f.value = clipboard_;
      redraw();
      break;
  }
  return false;
}

Key next_form_key(Console& console, Clock& clock, const volatile std::sig_atomic_t* stop) {
  for (;;) {
    // Reading comes before the stop check, so a key already waiting is still delivered after a
    // stop request.
    Key key = console.read_key();
    if (!key.none()) return key;
    if (stop != nullptr && *stop != 0) return {};
    const int fd = console.poll_fd();
    if (fd < 0) return {};  // a console without a keyboard, or a test's queue run dry
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    // The wait is bounded, so the loop also comes back to check the stop flag and give the key
    // decoder another read when no input arrives.
    const WaitAnswer answer = clock.wait(fds, KEY_POLL_MS);
    if (answer.ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Input may have arrived together with the hang-up, so one more read is made. Returning
      // either way matters, because a closed descriptor reports ready at once and the loop would
      // otherwise spin.
      key = console.read_key();
      if (key.none()) return {};  // the terminal has gone away
      return key;
    }
  }
}

FormEnd edit_form(Console& console, Clock& clock, FormEditor& editor,
                  const volatile std::sig_atomic_t* stop) {
  FormEnd end = FormEnd::INPUT_CLOSED;
  for (;;) {
    // Cursor and screen are brought up to date before the wait, so the effect of the previous key
    // shows while the loop sleeps.
    editor.place_cursor();
    console.present();
    const Key key = next_form_key(console, clock, stop);
    if (key.none()) {
      end = FormEnd::INPUT_CLOSED;
      break;
    }
    if (editor.handle_key(key, end)) break;
  }
  // Shows changes made by the key that ended editing, such as the cursor hidden by finish.
  console.present();
  return end;
}

FormEnd edit_form(Console& console, Clock& clock, std::vector<FormField>& fields,
                  const volatile std::sig_atomic_t* stop, FormCursor* final_cursor) {
  Screen& screen = console.screen();
  screen.set_cursor_visible(false);
  // Only the values are drawn; the labels and frame must already be there from draw_form. The
  // overload taking an editor draws no values at the start, so its caller needs them on the screen
  // already.
  for (const FormField& f : fields) draw_field(screen, f);

  FormEditor editor(console, fields);
  const FormEnd end = edit_form(console, clock, editor, stop);
  // The editor ends with this call, and its clipboard and insert mode with it; the copied cursor
  // state is all a caller can keep.
  if (final_cursor != nullptr) *final_cursor = editor.cursor();
  return end;
}

}  // namespace tallix
