// A caller's terminal on the master side of a pseudo-terminal, as far as the door's probe
// and screen need one: it keeps the cursor's row and column, counts columns as a terminal
// of its character set does, and answers a cursor-position request (ESC [ 6 n) with them.
#pragma once
#include <string>
#include <string_view>

#include "tests/support/pty.h"

namespace tallix::test {

class CallerTerminal {
 public:
  enum class Kind {
    UTF8,               // decodes UTF-8: one column a character
    CP437,              // one column a byte
    TRANSLATING_BOARD,  // a UTF-8 terminal behind a board that translates CP437 to UTF-8
    SILENT,             // decodes CP437 and never answers a request
  };
  CallerTerminal(PtyPair& line, Kind kind) : line_(line), kind_(kind) {}

  // Reads what the door sends (answering requests) until the terminal shows `text` or
  // timeout_ms has passed; true when it was shown.
  bool run_until(std::string_view text, int timeout_ms);

  // The door's bytes as they came over the line.
  const std::string& received() const { return received_; }
  // What the terminal showed, as UTF-8, in the order it came (no cursor moves applied).
  const std::string& shown() const { return shown_; }
  // The row the first request came on, as it stood when the screen was next cleared
  // (trailing blanks removed), or "<never cleared>".
  const std::string& probe_row_at_clear() const { return probe_row_at_clear_; }
  int requests() const { return requests_; }

 private:
  void take(std::string_view bytes);
  void show(char32_t c);
  void control_sequence(std::string_view params, char final_byte);
  void clear();

  PtyPair& line_;
  Kind kind_;
  std::string received_;
  std::string shown_;
  std::u32string rows_[25];
  int row_ = 0, col_ = 0;
  int probe_row_ = -1;
  std::string probe_row_at_clear_ = "<never cleared>";
  bool cleared_after_probe_ = false;
  int requests_ = 0;
  // The escape sequence being read, and the UTF-8 character being decoded.
  std::string escape_;
  bool in_escape_ = false;
  char32_t code_ = 0;
  int need_ = 0;
};

}  // namespace tallix::test
