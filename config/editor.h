// TLXCFG, the settings editor: the full-screen form on the local console, its editing
// loop, and the loading and saving of the settings file (TALLIX.CFG unless one is named).
#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "term/screen.h"

namespace tallix {

// Colours of the form: labels, frame and help lines; title and field contents.
constexpr uint8_t FORM_LABEL_ATTR = 0x1F;  // bright white on blue
constexpr uint8_t FORM_VALUE_ATTR = 0x0E;  // yellow on black

enum class FieldChars : uint8_t {
  ANY,               // the printable characters 32..126
  DIGITS_AND_BLANK,  // 0..9 and the blank
};

// One field of the form: the settings line it shows, where it stands, and its value.
// After loading a value is exactly `width` long; Ctrl-F5 may make it longer or shorter.
struct FormField {
  int line = 0;  // settings line, 1..11
  int row = 0, col = 0, width = 0;
  FieldChars accepts = FieldChars::ANY;
  bool esc_ends = true;  // false: Esc is refused with a beep
  std::string value;

  int last_col() const { return col + width - 1; }
  bool accepts_char(uint8_t ch) const;
};

// The ten fields of TLXCFG in editing order, with empty values.
std::vector<FormField> tlxcfg_fields();

// Draws the whole form but the field values: clears the screen in bright white on blue,
// then the title, the labels, the two frame lines and the two help lines.
void draw_form(Screen& screen);
// Draws a field's value (its first `width` characters, blanks after a short value).
void draw_field(Screen& screen, const FormField& field);

enum class FormEnd {
  FINISHED,      // Enter on the last field or Ctrl-F10: values finished
  ESCAPED,       // Esc: values as they stand, still filled with blanks
  QUIT,          // Ctrl-Q or Ctrl-C: leave without saving (once the sysop confirms it)
  INPUT_CLOSED,  // no key can arrive any more (hang-up, stop request, empty queue)
};

// The editing state between keys.
struct FormCursor {
  size_t field = 0;
  int col = 0;  // screen column of the cursor in the current field
  bool insert = false;
};

// The editing loop: draws every value, then reads keys from the console and edits the
// values in place until editing ends. Waits sleep in the clock's poll on the console's
// descriptor. `stop`, when given, ends the loop with INPUT_CLOSED once it becomes
// nonzero (a signal handler's flag).
FormEnd edit_form(Console& console, Clock& clock, std::vector<FormField>& fields,
                  const volatile std::sig_atomic_t* stop = nullptr,
                  FormCursor* final_cursor = nullptr);

// The next key from the console, sleeping in the clock's poll while none is there; none
// when none can arrive any more (see edit_form).
Key next_form_key(Console& console, Clock& clock, const volatile std::sig_atomic_t* stop);

// What a key asks of the form. Keys that do the same (Down and Ctrl-X, Right and Ctrl-D,
// ...) give the same action.
enum class FormAction : uint8_t {
  IGNORE,          // a control code or extended key the form does not use
  TYPE,            // a character for the field
  ESCAPE,          // Esc: end editing, where the field allows it
  QUIT,            // Ctrl-Q, Ctrl-C: leave without saving
  ENTER,           // next field; on the last one, finish
  FINISH,          // Ctrl-F10
  NEXT_FIELD,      // Down, Ctrl-X
  PREVIOUS_FIELD,  // Up, Ctrl-E
  LAST_FIELD,      // PgDn
  FIRST_FIELD,     // PgUp
  RIGHT,           // Right, Ctrl-D
  LEFT,            // Left, Ctrl-S
  FIRST_CHAR,      // Home: the first non-blank character
  PAST_LAST_CHAR,  // End: after the last non-blank character
  FIELD_START,     // Ctrl-Home
  FIELD_END,       // Ctrl-End
  BACKSPACE,       // delete left of the cursor
  DELETE,          // Del: delete at the cursor
  TOGGLE_INSERT,   // Ins
  CLEAR_FIELD,     // Ctrl-F3
  COPY,            // Ctrl-F4: the value to the clipboard
  PASTE,           // Ctrl-F5: the clipboard to the value
};

// The action of a PC key.
FormAction form_action(Key key);

// One key's effect on the form, for the loop above: returns true when editing ends
// (`end` then tells how). The clipboard is shared by all fields.
class FormEditor {
 public:
  FormEditor(Console& console, std::vector<FormField>& fields);
  bool handle_key(Key key, FormEnd& end);
  // Puts the cursor of the screen where editing stands, in the shape of the mode.
  void place_cursor();
  const FormCursor& cursor() const { return cur_; }
  const std::string& clipboard() const { return clipboard_; }
  // Makes the field of settings line `line` the current one (nothing when none shows it).
  void go_to_line(int line);

 private:
  Console& console_;
  std::vector<FormField>& fields_;
  FormCursor cur_;
  std::string clipboard_;

  FormField& field() { return fields_[cur_.field]; }
  size_t offset() { return static_cast<size_t>(cur_.col - field().col); }
  void go_to_field(size_t index);
  void type_char(uint8_t ch);
  void delete_at_cursor();
  void redraw() { draw_field(console_.screen(), field()); }
  // The steps of handle_key that take more than a line.
  bool escape(FormEnd& end);
  bool finish(FormEnd& end);
  void type_key(uint8_t ch);
  void move_to_first_char();
  void move_past_last_char();
  void backspace();
  void clear_field();
};

// The editing loop with an editor whose cursor, mode and clipboard carry over from an
// earlier round (the form returns to editing after a question under it).
FormEnd edit_form(Console& console, Clock& clock, FormEditor& editor,
                  const volatile std::sig_atomic_t* stop = nullptr);

// When editing ends: NUL characters become blanks, trailing blanks are removed.
void finish_values(std::vector<FormField>& fields);

// ---- TALLIX.CFG ----

inline constexpr std::string_view SETTINGS_FILE_NAME = "TALLIX.CFG";

// A failure of loading or saving, with the message that names the fault.
class SettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// TALLIX.CFG as the form holds it: the raw text of lines 1 to 11 of the settings file as
// read (SettingsFile, config/settings.h), and any lines after the eleventh, which are
// carried through unchanged.
struct EditorSettings {
  std::array<std::string, 11> lines;
  std::vector<std::string> extra_lines;
  bool created = false;  // there was no file: saving creates it
};

// Reads the settings file (SettingsFile::read: at least ten lines; a missing line 11 is
// empty). A missing file gives empty lines and `created`; anything but a regular file is
// refused. Throws SettingsFileError naming the fault.
EditorSettings load_editor_settings(std::string_view file_name = SETTINGS_FILE_NAME);

// The fields of the form filled from the settings: each value filled with blanks or cut
// to its field's width.
std::vector<FormField> fields_from_settings(const EditorSettings& settings);

// The file's lines after editing, by the writing rules: line 5 as read, line 9 with a
// leading "/", line 10 upper-cased, line 11 "YES" or "NO".
std::vector<std::string> settings_lines_for_save(const EditorSettings& settings,
                                                 const std::vector<FormField>& fields);
// The lines joined, each ended by CR LF.
std::string settings_file_text(const std::vector<std::string>& lines);

// Replaces the settings file atomically with `text`: a failure leaves the old file whole.
// Throws SettingsFileError naming the fault.
void save_editor_settings(std::string_view text, std::string_view file_name = SETTINGS_FILE_NAME);

// The message for an error code of the file layer ("File not found", "Disk full", ...).
std::string file_fault_text(int code);

// The whole program on a console: form, editing, the checks and questions before saving,
// the save. Returns the exit code (0 saved, or left without saving at the sysop's word).
// A failed save keeps the form: the sysop may try again, save to another file or go back
// to editing. What the sysop must still be told after the terminal is restored (a failure,
// the file saved to, nothing saved) is left in `errors` for the program's standard error.
int run_tlxcfg(Console& console, Clock& clock, const EditorSettings& settings, std::string& errors,
               const volatile std::sig_atomic_t* stop = nullptr,
               std::string_view file_name = SETTINGS_FILE_NAME);

}  // namespace tallix
