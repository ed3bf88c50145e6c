// TLXCFG as a whole: the form, then what ends it. A save is checked first against what the
// door needs; a save that fails keeps the form and the edits; leaving without saving asks
// first when something was changed.
#include <algorithm>
#include <optional>

#include "config/editor.h"
#include "config/settings.h"
#include "platform/files.h"

namespace tallix {

namespace {

// Under the form: the message line says what happened, the question line asks what next.
constexpr int MESSAGE_ROW = 24, QUESTION_ROW = 25;
constexpr char ESC = 27, BACKSPACE = 8, ENTER = 13;

// The upper-case character of a plain key, or 0 for an extended key.
char key_char(Key key) {
  const char c = key.ch();
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

class TlxcfgRun {
 public:
  TlxcfgRun(Console& console, Clock& clock, const EditorSettings& settings, std::string& errors,
            const volatile std::sig_atomic_t* stop, std::string_view file_name)
      : console_(console),
        clock_(clock),
        settings_(settings),
        errors_(errors),
        stop_(stop),
        file_name_(file_name),
        fields_(fields_from_settings(settings)),
        loaded_(fields_),
        editor_(console, fields_) {}

  int run();

 private:
  enum class Answer { YES, NO, INPUT_CLOSED };
  enum class SaveOutcome { SAVED, BACK_TO_FORM, INPUT_CLOSED };
  enum class AfterFailure { TRY_AGAIN, BACK_TO_FORM, INPUT_CLOSED };

  Console& console_;
  Clock& clock_;
  const EditorSettings& settings_;
  std::string& errors_;
  const volatile std::sig_atomic_t* stop_;
  std::string file_name_;
  std::vector<FormField> fields_;
  const std::vector<FormField> loaded_;
  FormEditor editor_;
  std::string notice_;  // what the message line shows while the form is edited

  Screen& screen() { return console_.screen(); }
  void show(int row, std::string_view text);
  void show_notice();
  std::optional<char> ask(std::string_view question, std::string_view answers);
  Answer yes_or_no(std::string_view question);
  std::optional<std::string> ask_file_name();
  bool changed() const;
  int interrupted();
  Answer confirm_quit();
  Answer confirm_faults(const std::vector<std::string>& lines);
  SaveOutcome save(const std::vector<std::string>& lines);
  bool try_save(const std::string& target, const std::vector<std::string>& lines);
  AfterFailure after_failure(std::string& target);
};

void TlxcfgRun::show(int row, std::string_view text) {
  screen().write_at(row, 1, std::string(Screen::COLS, ' '), FORM_LABEL_ATTR);
  if (!text.empty()) screen().write_at(row, 1, text.substr(0, Screen::COLS), FORM_VALUE_ATTR);
}

void TlxcfgRun::show_notice() {
  show(MESSAGE_ROW, notice_);
  show(QUESTION_ROW, "");
}

// Asks on the question line until one of `answers` (upper-case characters, Esc) is typed;
// other keys beep. Nothing when no key can arrive any more.
std::optional<char> TlxcfgRun::ask(std::string_view question, std::string_view answers) {
  show(QUESTION_ROW, question);
  Screen& s = screen();
  s.set_attr(FORM_VALUE_ATTR);
  s.set_cursor(QUESTION_ROW, static_cast<int>(std::min<size_t>(question.size() + 1, Screen::COLS)));
  s.set_cursor_shape(CursorShape::UNDERLINE);
  s.set_cursor_visible(true);
  for (;;) {
    console_.present();
    const Key key = next_form_key(console_, clock_, stop_);
    if (key.none()) return std::nullopt;
    const char c = key_char(key);
    if (c != 0 && answers.find(c) != std::string_view::npos) return c;
    console_.beep();
  }
}

// Y, or N and Esc alike.
TlxcfgRun::Answer TlxcfgRun::yes_or_no(std::string_view question) {
  const std::optional<char> answer = ask(question, "YN\x1b");
  if (!answer) return Answer::INPUT_CLOSED;
  return answer == 'Y' ? Answer::YES : Answer::NO;
}

// A file name typed on the question line: Enter takes it, Esc (or Enter on nothing) gives
// an empty name; nothing when no key can arrive any more.
std::optional<std::string> TlxcfgRun::ask_file_name() {
  const std::string prompt = "Save to file (Enter saves, Esc goes back): ";
  std::string name;
  const size_t room = Screen::COLS - prompt.size() - 1;
  for (;;) {
    show(QUESTION_ROW, prompt + name);
    Screen& s = screen();
    s.set_attr(FORM_VALUE_ATTR);
    s.set_cursor(QUESTION_ROW, static_cast<int>(prompt.size() + name.size() + 1));
    s.set_cursor_visible(true);
    console_.present();
    const Key key = next_form_key(console_, clock_, stop_);
    if (key.none()) return std::nullopt;
    const auto c = static_cast<uint8_t>(key.ch());
    if (c == ENTER) return name;
    if (c == ESC) return std::string();
    if (c == BACKSPACE) {
      if (!name.empty()) name.pop_back();
    } else if (c >= 32 && c <= 126 && name.size() < room) {
      name.push_back(static_cast<char>(c));
    } else {
      console_.beep();
    }
  }
}

// Whether the values differ from those loaded, blanks at their ends and the finishing of
// Enter or Ctrl-F10 left aside.
bool TlxcfgRun::changed() const {
  std::vector<FormField> now = fields_, then = loaded_;
  finish_values(now);
  finish_values(then);
  for (size_t i = 0; i < now.size(); ++i)
    if (now[i].value != then[i].value) return true;
  return false;
}

int TlxcfgRun::interrupted() {
  if (errors_.empty()) errors_ = "Editing was interrupted; " + file_name_ + " was left as it was";
  return 1;
}

// Leaving without saving: at once when nothing was changed, else when the sysop says Y.
TlxcfgRun::Answer TlxcfgRun::confirm_quit() {
  if (!changed()) return Answer::YES;
  show(MESSAGE_ROW, "Your changes to " + file_name_ + " have not been saved.");
  return yes_or_no("Leave without saving them? (Y/N) ");
}

// A file the door cannot run with is saved only when the sysop says so; otherwise the
// form goes back to the field of the first fault.
TlxcfgRun::Answer TlxcfgRun::confirm_faults(const std::vector<std::string>& lines) {
  const std::vector<SettingsFault> faults = settings_faults(lines);
  if (faults.empty()) return Answer::YES;
  show(MESSAGE_ROW, faults.front().text);
  std::string question = "The door cannot run with this file";
  if (faults.size() > 1)
    question += " (" + std::to_string(faults.size() - 1) + " more fault" +
                (faults.size() > 2 ? "s" : "") + ")";
  question += ". Save anyway? (Y/N) ";
  const Answer answer = yes_or_no(question);
  if (answer == Answer::NO) editor_.go_to_line(faults.front().line);
  return answer;
}

bool TlxcfgRun::try_save(const std::string& target, const std::vector<std::string>& lines) {
  show(MESSAGE_ROW, "");
  show(QUESTION_ROW, "");
  screen().write_at(MESSAGE_ROW, 30, "Updating " + target, FORM_VALUE_ATTR);
  console_.present();
  try {
    save_editor_settings(settings_file_text(lines), target);
  } catch (const SettingsFileError& e) {
    const std::string why = std::string("Cannot save ") + e.what();
    errors_ = why + "; " + (target == file_name_ ? "the old file" : target) + " was left as it was";
    show(MESSAGE_ROW, why);
    return false;
  }
  errors_.clear();
  if (target != file_name_)
    errors_ = "Saved to " + target + "; " + file_name_ + " was left as it was";
  return true;
}

// After a failed save: the sysop tries again (to `target`, or to another file named now)
// or goes back to the form.
TlxcfgRun::AfterFailure TlxcfgRun::after_failure(std::string& target) {
  for (;;) {
    const std::optional<char> answer =
        ask("R = try again, F = save to another file, Esc = back to the form ", "RF\x1b");
    if (!answer) return AfterFailure::INPUT_CLOSED;
    if (*answer == ESC) return AfterFailure::BACK_TO_FORM;
    if (*answer == 'R') return AfterFailure::TRY_AGAIN;
    const std::optional<std::string> name = ask_file_name();
    if (!name) return AfterFailure::INPUT_CLOSED;
    if (name->empty()) continue;
    if (*name != file_name_ && file_exists(*name)) {
      const Answer replace = yes_or_no(*name + " exists. Replace it? (Y/N) ");
      if (replace == Answer::INPUT_CLOSED) return AfterFailure::INPUT_CLOSED;
      if (replace == Answer::NO) continue;
    }
    target = *name;
    return AfterFailure::TRY_AGAIN;
  }
}

// Saves to the file being edited, and after a failure where the sysop says.
TlxcfgRun::SaveOutcome TlxcfgRun::save(const std::vector<std::string>& lines) {
  std::string target = file_name_;
  while (!try_save(target, lines)) {
    switch (after_failure(target)) {
      case AfterFailure::TRY_AGAIN:
        break;
      case AfterFailure::BACK_TO_FORM:
        return SaveOutcome::BACK_TO_FORM;
      case AfterFailure::INPUT_CLOSED:
        return SaveOutcome::INPUT_CLOSED;
    }
  }
  screen().set_attr(FORM_LABEL_ATTR);
  console_.present();
  return SaveOutcome::SAVED;
}

int TlxcfgRun::run() {
  Screen& s = screen();
  draw_form(s);
  if (settings_.created) notice_ = file_name_ + " not found - a new file will be created";
  show(MESSAGE_ROW, notice_);
  s.set_cursor_visible(false);
  for (const FormField& f : fields_) draw_field(s, f);

  for (;;) {
    const FormEnd end = edit_form(console_, clock_, editor_, stop_);
    if (end == FormEnd::INPUT_CLOSED) return interrupted();
    if (end == FormEnd::QUIT) {
      const Answer quit = confirm_quit();
      if (quit == Answer::INPUT_CLOSED) return interrupted();
      if (quit == Answer::YES) {
        errors_ = "Nothing was saved; " + file_name_ + " was left as it was";
        return 0;
      }
      show_notice();
      continue;
    }
    const std::vector<std::string> lines = settings_lines_for_save(settings_, fields_);
    const Answer save_anyway = confirm_faults(lines);
    if (save_anyway == Answer::INPUT_CLOSED) return interrupted();
    if (save_anyway == Answer::NO) {
      show(QUESTION_ROW, "");  // the fault stays in sight while it is put right
      continue;
    }
    switch (save(lines)) {
      case SaveOutcome::SAVED:
        return 0;
      case SaveOutcome::INPUT_CLOSED:
        return interrupted();
      case SaveOutcome::BACK_TO_FORM:
        errors_.clear();  // the fault stays on the message line while editing goes on
        show(QUESTION_ROW, "");
        break;
    }
  }
}

}  // namespace

int run_tlxcfg(Console& console, Clock& clock, const EditorSettings& settings, std::string& errors,
               const volatile std::sig_atomic_t* stop, std::string_view file_name) {
  TlxcfgRun run(console, clock, settings, errors, stop, file_name);
  return run.run();
}

}  // namespace tallix
