#include "term/ansi.h"

#include <algorithm>

namespace tallix {

namespace {
constexpr uint8_t ESC = 0x1b;
// Parameters beyond this are clamped (no position or count on the screen comes near it).
constexpr int kMaxParam = 9999;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The n-th parameter, or `fallback` when absent or given as 0 (counts and positions).
template <class Params>
int count_param(const Params& p, size_t n, int fallback = 1) {
  if (n >= p.size() || p[n] <= 0) return fallback;
  return p[n];
}
}  // namespace

// Final bytes of the control sequences the console understands.
const AnsiInterpreter::CsiEntry AnsiInterpreter::kCsiTable[] = {
    {'A', &AnsiInterpreter::cursor_up},                 // CUU - cursor up
    {'B', &AnsiInterpreter::cursor_down},               // CUD - cursor down
    {'C', &AnsiInterpreter::cursor_forward},            // CUF - cursor forward
    {'D', &AnsiInterpreter::cursor_back},               // CUB - cursor back
    {'H', &AnsiInterpreter::cursor_position},           // CUP - cursor position
    {'J', &AnsiInterpreter::erase_display},             // ED - erase in display
    {'K', &AnsiInterpreter::erase_line},                // EL - erase in line
    {'f', &AnsiInterpreter::cursor_position},           // HVP - horizontal and vertical position
    {'m', &AnsiInterpreter::select_graphic_rendition},  // SGR - select graphic rendition
    {'n', &AnsiInterpreter::device_status_report},      // DSR - device status report
    {'s', &AnsiInterpreter::save_cursor},               // SCP - save cursor position
    {'u', &AnsiInterpreter::restore_cursor},            // RCP - restore cursor position
};

void AnsiInterpreter::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // A control sequence whole in these bytes is taken as it stands rather than gathered
    // byte by byte; the same bytes one at a time do the same.
    if (bytes[i] == static_cast<char>(ESC) && pending_.empty() && !discarding_) {
      if (const size_t n = whole_sequence(bytes.substr(i)); n > 0) {
        const std::string_view whole = bytes.substr(i, n);
        csi(whole.substr(2, n - 3), whole[n - 1], whole);
        i += n;
        continue;
      }
    }
    byte(static_cast<uint8_t>(bytes[i++]));
  }
}

size_t AnsiInterpreter::whole_sequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[1] != '[') return 0;
  for (size_t j = 2; j < bytes.size(); ++j) {
    const auto b = static_cast<uint8_t>(bytes[j]);
    if (b < 0x20 || b >= 0x7f) return 0;          // a control character, ESC or DEL
    if (b >= 0x40) return j + 1;                   // the final byte
    if (j + 1 > kMaxSequence) return 0;            // overlong: dropped byte by byte
  }
  return 0;  // the rest comes in a later feed
}

void AnsiInterpreter::drop(std::string_view whole) {
  if (unhandled) unhandled(whole);
}

void AnsiInterpreter::byte(uint8_t b) {
  if (discarding_) {
    if (b < 0x20 && b != ESC) {
      control(b);
      return;
    }
    if (b >= 0x20 && b < 0x40) return;  // more parameters of the dropped sequence
    discarding_ = false;
    if (b != ESC) return;  // its final byte
  }
  if (pending_.empty()) {
    if (b == ESC)
      pending_.push_back(static_cast<char>(b));
    else
      control(b);
    return;
  }
  if (b == ESC) {
    // A new sequence begins before the old one ended: the old one is dropped.
    std::string old;
    old.swap(pending_);
    drop(old);
    pending_.push_back(static_cast<char>(b));
    return;
  }
  if (pending_.size() == 1) {
    if (b == '[') {
      pending_.push_back('[');
      return;
    }
    // ESC followed by anything but '[': no such sequence on this console.
    std::string old = pending_ + static_cast<char>(b);
    pending_.clear();
    drop(old);
    return;
  }
  if (b < 0x20) {
    // Control characters inside a sequence act at once (as on a VT100); the sequence goes on.
    control(b);
    return;
  }
  pending_.push_back(static_cast<char>(b));
  if (b >= 0x40 && b <= 0x7e) {
    std::string whole;
    whole.swap(pending_);
    csi(std::string_view(whole).substr(2, whole.size() - 3), static_cast<char>(b), whole);
    return;
  }
  if (b >= 0x7f || pending_.size() > kMaxSequence) {
    std::string old;
    old.swap(pending_);
    drop(old);
    discarding_ = b < 0x7f;
  }
}

void AnsiInterpreter::control(uint8_t b) {
  switch (b) {
    case '\r':
      screen_.carriage_return();
      break;
    case '\n':
      screen_.line_feed();
      break;
    case '\b':
      screen_.backspace();
      break;
    case 0x07:  // BEL
      if (bell) bell();
      break;
    case 0x0c:  // FF - clears the text window
      screen_.clear_window(screen_.attr());
      break;
    case '\t':  // to the next tab stop (every 8 columns), in blanks
      do {
        screen_.put_char(' ');
      } while ((screen_.cursor_col() - 1) % 8 != 0);
      break;
    default:
      // Every other byte is a character of the PC set (the control codes show their glyphs).
      screen_.put_char(b);
      break;
  }
}

void AnsiInterpreter::csi(std::string_view params, char final_byte, std::string_view whole) {
  // Only plain numeric parameters: private markers ('?', '<', ...) and intermediates
  // belong to sequences this console does not know.
  Params p;
  int value = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = std::min(kMaxParam, (value < 0 ? 0 : value) * 10 + (c - '0'));
    } else if (c == ';') {
      p.push_back(value);
      value = -1;
    } else {
      drop(whole);
      return;
    }
  }
  p.push_back(value);
  for (const auto& entry : kCsiTable) {
    if (entry.final_byte == final_byte) {
      (this->*entry.handler)(p);
      return;
    }
  }
  drop(whole);
}

void AnsiInterpreter::cursor_position(const Params& p) {
  screen_.set_cursor(count_param(p, 0), count_param(p, 1));
}

void AnsiInterpreter::cursor_up(const Params& p) {
  screen_.set_cursor(screen_.cursor_row() - count_param(p, 0), screen_.cursor_col());
}

void AnsiInterpreter::cursor_down(const Params& p) {
  screen_.set_cursor(screen_.cursor_row() + count_param(p, 0), screen_.cursor_col());
}

void AnsiInterpreter::cursor_forward(const Params& p) {
  screen_.set_cursor(screen_.cursor_row(), screen_.cursor_col() + count_param(p, 0));
}

void AnsiInterpreter::cursor_back(const Params& p) {
  screen_.set_cursor(screen_.cursor_row(), screen_.cursor_col() - count_param(p, 0));
}

void AnsiInterpreter::erase_display(const Params& p) {
  adopt_screen_attr();
  const int mode = p[0] < 0 ? 0 : p[0];
  const int row = screen_.cursor_row(), col = screen_.cursor_col();
  const int top = screen_.window_top(), bottom = screen_.window_bottom();
  const Cell blank{' ', screen_.attr()};
  switch (mode) {
    case 2:  // the whole text window, cursor home
      screen_.clear_window(screen_.attr());
      break;
    case 0:  // from the cursor to the end of the window
      screen_.clear_to_eol();
      for (int r = std::max(row + 1, top); r <= bottom; ++r)
        for (int c = 1; c <= Screen::COLS; ++c) screen_.at(r, c) = blank;
      break;
    case 1:  // from the start of the window to the cursor
      for (int r = top; r < row; ++r)
        for (int c = 1; c <= Screen::COLS; ++c) screen_.at(r, c) = blank;
      for (int c = 1; c <= col; ++c) screen_.at(row, c) = blank;
      break;
    default:
      break;
  }
}

void AnsiInterpreter::erase_line(const Params& p) {
  adopt_screen_attr();
  const int mode = p[0] < 0 ? 0 : p[0];
  const int row = screen_.cursor_row(), col = screen_.cursor_col();
  const Cell blank{' ', screen_.attr()};
  switch (mode) {
    case 0:  // from the cursor to the end of the line
      screen_.clear_to_eol();
      break;
    case 1:  // from the start of the line to the cursor
      for (int c = 1; c <= col; ++c) screen_.at(row, c) = blank;
      break;
    case 2:  // the whole line
      for (int c = 1; c <= Screen::COLS; ++c) screen_.at(row, c) = blank;
      break;
    default:
      break;
  }
}

void AnsiInterpreter::adopt_screen_attr() {
  // Other code may have set the screen's colour directly (the status lines do): the
  // rendition then starts from that colour, as there is only one current colour.
  if (screen_.attr() == applied_attr_) return;
  const uint8_t a = screen_.attr();
  fg_ = a & 7;
  bold_ = (a & 8) != 0;
  bg_ = (a >> 4) & 7;
  blink_ = (a & 0x80) != 0;
  reverse_ = false;
  applied_attr_ = a;
}

void AnsiInterpreter::apply_sgr_attr() {
  const int fg = reverse_ ? bg_ : fg_;
  const int bg = reverse_ ? fg_ : bg_;
  const int attr = fg + (bold_ ? 8 : 0) + (bg << 4) + (blink_ ? 0x80 : 0);
  applied_attr_ = attr;
  screen_.set_attr(static_cast<uint8_t>(attr));
}

void AnsiInterpreter::select_graphic_rendition(const Params& p) {
  adopt_screen_attr();
  for (int v : p) {
    if (v <= 0) {  // reset (an empty parameter is 0)
      bold_ = blink_ = reverse_ = false;
      fg_ = 7;
      bg_ = 0;
    } else if (v == 1) {
      bold_ = true;
    } else if (v == 5) {
      blink_ = true;
    } else if (v == 7) {
      reverse_ = true;
    } else if (v == 22) {
      bold_ = false;
    } else if (v == 25) {
      blink_ = false;
    } else if (v == 27) {
      reverse_ = false;
    } else if (v >= 30 && v <= 37) {
      fg_ = kAnsiToPc[v - 30];
    } else if (v == 39) {
      fg_ = 7;
    } else if (v >= 40 && v <= 47) {
      bg_ = kAnsiToPc[v - 40];
    } else if (v == 49) {
      bg_ = 0;
    }
    // Other renditions (underline, fonts, ...) have no form on a PC text screen.
  }
  apply_sgr_attr();
}

void AnsiInterpreter::save_cursor(const Params&) {
  saved_row_ = screen_.cursor_row();
  saved_col_ = screen_.cursor_col();
}

void AnsiInterpreter::restore_cursor(const Params&) { screen_.set_cursor(saved_row_, saved_col_); }

void AnsiInterpreter::device_status_report(const Params&) {
  // The cursor-position request (6n) is for the caller's terminal; the local console does
  // not answer it.
}

}  // namespace tallix
