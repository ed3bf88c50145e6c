#include "platform/terminal_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

// The terminal library comes last: its terminfo names are macros.
#include "platform/curses_api.h"

namespace tallix {

KeyDecoder key_decoder_for_terminal(const char* term) {
  KeyDecoder decoder = KeyDecoder::xterm_defaults();
  if (!term || !*term || !curses::available()) return decoder;
  // The terminfo names of the keys, with the extended names of xterm-like terminals for
  // the modified ones (kf27 is Control-F3 where F13..F24 are shifted and F25..F36
  // control function keys).
  static const struct {
    const char* cap;
    uint8_t scan_code;
  } caps[] = {
      {"kcuu1", scan::UP},        {"kcud1", scan::DOWN},     {"kcub1", scan::LEFT},
      {"kcuf1", scan::RIGHT},     {"khome", scan::HOME},     {"kend", scan::END},
      {"kpp", scan::PGUP},        {"knp", scan::PGDN},       {"kich1", scan::INS},
      {"kdch1", scan::DEL},       {"kf1", scan::F1},         {"kf2", scan::F2},
      {"kf3", scan::F3},          {"kf4", scan::F4},         {"kf5", scan::F5},
      {"kf6", scan::F6},          {"kf7", scan::F7},         {"kf8", scan::F8},
      {"kf9", scan::F9},          {"kf10", scan::F10},       {"kf27", scan::CTRL_F3},
      {"kf28", scan::CTRL_F4},    {"kf29", scan::CTRL_F5},   {"kf34", scan::CTRL_F10},
      {"kHOM5", scan::CTRL_HOME}, {"kEND5", scan::CTRL_END},
  };
  // Reading a terminfo entry replaces the current terminal of the library; the one in use
  // (if any) is put back afterwards.
  TERMINAL* previous = (*curses::api().cur_term);
  const int saved_lines = (*curses::api().LINES),
            saved_cols = (*curses::api().COLS);  // set from the entry as a side effect
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int err = 0;
  if (null_fd >= 0 && curses::api().setupterm(const_cast<char*>(term), null_fd, &err) == OK) {
    for (const auto& c : caps) {
      const char* s = curses::api().tigetstr(const_cast<char*>(c.cap));
      if (s == nullptr || s == reinterpret_cast<char*>(-1)) continue;
      const std::string seq(s);
      // Only escape sequences: a terminal whose Left key sends ^H keeps Backspace.
      if (seq.size() < 2 || seq[0] != '\x1b') continue;
      decoder.add_sequence(seq, extended_key(c.scan_code));
    }
    TERMINAL* mine = (*curses::api().cur_term);
    curses::api().set_curterm(previous);
    if (mine != previous) curses::api().del_curterm(mine);
  } else {
    curses::api().set_curterm(previous);
  }
  if (null_fd >= 0) ::close(null_fd);
  (*curses::api().LINES) = saved_lines;
  (*curses::api().COLS) = saved_cols;
  return decoder;
}

}  // namespace tallix
