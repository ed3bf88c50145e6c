// The local console on a real terminal: the Screen drawn with ncursesw, keys read from
// the terminal's own bytes, the sysop shell, and the terminal put back on every way out.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>

#include "platform/console.h"
#include "platform/terminal_keys.h"
#include "platform/wait.h"

// The terminal library comes last: its terminfo names are macros.
#include "platform/curses_api.h"
#undef cursor_visible  // a terminfo name, and a Screen member

namespace tallix {

namespace {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// PC colour number (0..7) -> curses colour.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What a signal handler needs to put a terminal back without calling the library: the
// descriptor, its modes at start and the bytes that reset colours, cursor and screen.
struct RestoreRecord {
  std::atomic<bool> active{false};
  int fd = -1;
  struct termios modes {};
  std::array<char, 256> reset{};
  size_t reset_len = 0;
};

class TerminalConsole;
constexpr int kMaxConsoles = 4;
RestoreRecord g_records[kMaxConsoles];
TerminalConsole* g_consoles[kMaxConsoles] = {};
bool g_restore_installed = false;

void append_cap(RestoreRecord& r, const char* s) {
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  const size_t n = std::strlen(s);
  if (r.reset_len + n > r.reset.size()) return;
  std::memcpy(r.reset.data() + r.reset_len, s, n);
  r.reset_len += n;
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(int in_fd, int out_fd, bool own_fd, FILE* in, FILE* out, SCREEN* scr,
                  const struct termios& start_modes, ConsoleRole role, KeyDecoder decoder)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        own_fd_(own_fd),
        in_(in),
        out_(out),
        scr_(scr),
        start_modes_(start_modes),
        role_(role),
        decoder_(std::move(decoder)) {
    setup_modes();
    setup_colours();
    register_restore();
  }

  ~TerminalConsole() override {
    restore();
    unregister_restore();
    if (scr_) curses::api().delscreen(scr_);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (own_fd_) ::close(in_fd_);
  }

  void present() override {
    if (restored_) return;
    curses::api().set_term(scr_);
    check_size();
    const Screen& s = screen();
    if (!full_redraw_ && s.version() == drawn_version_) return;
    // A terminal that says it is one row short (80x24, the common default) shows rows 2 to
    // 25: the status lines and the editor's questions live at the bottom, the top row holds
    // less. A terminal that gives no size is drawn from the top, as far as it goes.
    const int top = last_lines_ == Screen::ROWS - 1 ? 1 : 0;
    const int rows = std::min(Screen::ROWS, (*curses::api().LINES) + top);
    const int cols = std::min(Screen::COLS, (*curses::api().COLS));
    if (top != drawn_top_) {
      drawn_top_ = top;
      full_redraw_ = true;
    }
    for (int r = 1 + top; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const Cell& cell = s.at(r, c);
        if (!full_redraw_ && cell == drawn_.at(r, c)) continue;
        draw_cell(r - top, c, cell);
        drawn_.at(r, c) = cell;
      }
    }
    const bool cursor_on_screen =
        s.cursor_row() > top && s.cursor_row() <= rows && s.cursor_col() <= cols;
    if (cursor_on_screen)
      curses::api().wmove((*curses::api().stdscr), s.cursor_row() - 1 - top, s.cursor_col() - 1);
    // The cursor's height shows the editor's mode: an underline in overwrite mode, a
    // block over the lower half of the cell in insert mode.
    const int visibility = !s.cursor_visible() || !cursor_on_screen      ? 0
                           : s.cursor_shape() == CursorShape::HALF_BLOCK ? 2
                                                                         : 1;
    if (visibility != cursor_visibility_) {
      if (curses::api().curs_set(visibility) == ERR && visibility == 2) curses::api().curs_set(1);
      cursor_visibility_ = visibility;
    }
    if (full_redraw_) curses::api().clearok((*curses::api().curscr), TRUE);
    curses::api().wnoutrefresh((*curses::api().stdscr));
    curses::api().doupdate();
    full_redraw_ = false;
    drawn_version_ = s.version();
  }

  Key read_key() override {
    if (restored_) return {};
    // The door asks for keys many times a second: what was drawn on the screen directly
    // (not through write) reaches the terminal here at the latest.
    present();
    if (keys_.empty()) fill_keys();
    if (keys_.empty()) return {};
    const Key k = keys_.front();
    keys_.pop_front();
    return k;
  }

  int poll_fd() const override { return restored_ ? -1 : in_fd_; }

  void beep() override {
    if (restored_) return;
    curses::api().set_term(scr_);
    curses::api().beep();
  }

  bool is_sysop() const override { return role_ == ConsoleRole::SYSOP; }
  bool headless() const override { return false; }

  bool run_shell() override {
    if (restored_) return false;
    leave_for_shell();
    const bool controlling = is_controlling_terminal();
    const pid_t pid = fork();
    if (pid == 0) exec_shell(controlling);
    // The door waits in its wait, which serves the attachable console meanwhile. As
    // system() does, the keyboard's signals are ignored while the shell runs; a carrier-
    // loss signal is acted on after the shell ends.
    if (pid > 0) EventWait::process().wait_child(pid, {SIGINT, SIGQUIT});
    if (controlling) take_foreground();
    back_from_shell();
    return pid > 0;
  }

  void restore() override {
    if (restored_) return;
    restored_ = true;
    curses::api().set_term(scr_);
    curses::api().attrset(A_NORMAL);
    curses::api().curs_set(1);
    curses::api().wnoutrefresh((*curses::api().stdscr));
    curses::api().doupdate();
    curses::api().endwin();
    tcsetattr(in_fd_, TCSADRAIN, &start_modes_);
    if (slot_ >= 0) g_records[slot_].active = false;
  }

  // For the signal handlers: back to the modes found at start, without the library.
  static void emergency_restore(RestoreRecord& r) {
    if (!r.active.exchange(false)) return;
    if (r.reset_len > 0) {
      ssize_t ignored = ::write(r.fd, r.reset.data(), r.reset_len);
      (void)ignored;
    }
    tcsetattr(r.fd, TCSANOW, &r.modes);
  }

  // Records what the signal handlers need to put this terminal back.
  void register_restore() {
    for (int i = 0; i < kMaxConsoles; ++i) {
      if (g_consoles[i] != nullptr) continue;
      RestoreRecord& r = g_records[i];
      r.fd = out_fd_;
      r.modes = start_modes_;
      r.reset_len = 0;
      // Scroll region to the whole screen, normal colours, visible cursor, the normal
      // screen back (for terminals with an alternate screen).
      const char* csr = curses::api().tigetstr(const_cast<char*>("csr"));
      if (csr && csr != reinterpret_cast<char*>(-1))
        append_cap(r, curses::api().tparm(csr, 0, std::max(0, (*curses::api().LINES) - 1), 0, 0, 0,
                                          0, 0, 0, 0));
      append_cap(r, curses::api().tigetstr(const_cast<char*>("sgr0")));
      append_cap(r, curses::api().tigetstr(const_cast<char*>("cnorm")));
      append_cap(r, curses::api().tigetstr(const_cast<char*>("rmcup")));
      g_consoles[i] = this;
      slot_ = i;
      r.active = true;
      return;
    }
  }

 private:
  int in_fd_, out_fd_;
  bool own_fd_;
  FILE* in_;
  FILE* out_;
  SCREEN* scr_;
  struct termios start_modes_;
  ConsoleRole role_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  Screen drawn_;
  uint64_t drawn_version_ = ~uint64_t{0};
  bool full_redraw_ = true;
  bool restored_ = false;
  int cursor_visibility_ = -1;
  bool pairs16_ = false;  // 16 foreground colours of their own (else bright = bold)
  bool colour_ = false;
  int64_t last_input_ms_ = 0;
  int slot_ = -1;
  int last_lines_ = 0, last_cols_ = 0;
  int drawn_top_ = 0;  // the screen rows above the terminal (1 on a 24-row terminal)

  void setup_modes() {
    // Raw: every key reaches the door, none raises a signal; the library reads nothing
    // (the door reads the terminal's bytes itself).
    curses::api().raw();
    curses::api().noecho();
    curses::api().nonl();
    curses::api().intrflush((*curses::api().stdscr), FALSE);
    curses::api().keypad((*curses::api().stdscr), FALSE);
    curses::api().leaveok((*curses::api().stdscr), FALSE);
    curses::api().scrollok((*curses::api().stdscr), FALSE);
    curses::api().idlok((*curses::api().stdscr), FALSE);
  }

  void setup_colours() {
    if (!curses::api().has_colors() || curses::api().start_color() == ERR) return;
    colour_ = true;
    pairs16_ = (*curses::api().COLORS) >= 16 && (*curses::api().COLOR_PAIRS) >= 129;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < (pairs16_ ? 16 : 8); ++fg) {
        const short f = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
        curses::api().init_pair(static_cast<short>(pair_number(fg, bg)), f, kPcToCurses[bg]);
      }
    }
  }

  int pair_number(int fg, int bg) const { return pairs16_ ? 1 + bg * 16 + fg : 1 + bg * 8 + fg; }

  void draw_cell(int row, int col, const Cell& cell) {
    const int fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
    attr_t a = A_NORMAL;
    short pair = 0;
    if (colour_) {
      pair = static_cast<short>(pair_number(pairs16_ ? fg : (fg & 7), bg));
      if (!pairs16_ && (fg & 8)) a |= A_BOLD;
    } else {
      if (fg & 8) a |= A_BOLD;
      if (bg != 0) a |= A_REVERSE;
    }
    if (cell.attr & 0x80) a |= A_BLINK;
    wchar_t wc[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
    cchar_t cc;
    curses::api().setcchar(&cc, wc, a, pair, nullptr);
    curses::api().mvwadd_wch((*curses::api().stdscr), row - 1, col - 1, &cc);
  }

  void check_size() {
    struct winsize ws {};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != last_lines_ || ws.ws_col != last_cols_)) {
      if (last_lines_ != 0) {
        curses::api().resizeterm(ws.ws_row, ws.ws_col);
        full_redraw_ = true;
      }
      last_lines_ = ws.ws_row;
      last_cols_ = ws.ws_col;
    }
  }

  bool key_pending() const override { return !keys_.empty() || decoder_.pending(); }

  void fill_keys() {
    const int64_t now = now_ms();
    const int elapsed = last_input_ms_ == 0
                            ? 0
                            : static_cast<int>(std::min<int64_t>(now - last_input_ms_, 1 << 20));
    // Read what has arrived without waiting: poll first, so that the descriptor (shared
    // with the shell and perhaps with the BBS) keeps its blocking mode.
    std::string bytes;
    for (;;) {
      struct pollfd p {
        in_fd_, POLLIN, 0
      };
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
      char buf[256];
      const ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
      if (n < static_cast<ssize_t>(sizeof buf)) break;
    }
    std::vector<Key> got;
    if (!bytes.empty()) {
      got = decoder_.feed(bytes, elapsed);
      last_input_ms_ = now;
    } else if (decoder_.pending()) {
      got = decoder_.tick(elapsed);
      last_input_ms_ = now;
    } else {
      last_input_ms_ = now;
    }
    for (const Key k : got) keys_.push_back(k);
  }

  // The shell gets the terminal in its normal mode, whatever mode it was found in.
  void leave_for_shell() {
    curses::api().set_term(scr_);
    curses::api().def_prog_mode();
    curses::api().endwin();
    struct termios normal = start_modes_;
    normal.c_iflag |= ICRNL | IXON;
    normal.c_oflag |= OPOST | ONLCR;
    normal.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    normal.c_cc[VMIN] = 1;
    normal.c_cc[VTIME] = 0;
    tcsetattr(in_fd_, TCSADRAIN, &normal);
  }

  void back_from_shell() {
    curses::api().reset_prog_mode();
    setup_modes();
    full_redraw_ = true;
    cursor_visibility_ = -1;
    present();
  }

  // In the child: the shell starts with every signal unblocked and at its default action.
  [[noreturn]] void exec_shell(bool controlling) const {
    reset_signals_for_child();
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
    if (!controlling) {
      // A terminal that is not the door's own becomes the shell's controlling terminal.
      setsid();
      ioctl(in_fd_, TIOCSCTTY, 0);
    }
    dup2(in_fd_, 0);
    dup2(out_fd_, 1);
    dup2(out_fd_, 2);
    execl(shell, shell, "-i", static_cast<char*>(nullptr));
    // $SHELL names nothing that runs: say so, and give the sysop the standard shell.
    static const char msg[] = "\r\nThe SHELL program cannot be run; starting /bin/sh\r\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    execl("/bin/sh", "sh", "-i", static_cast<char*>(nullptr));
    _exit(127);
  }

  bool is_controlling_terminal() const {
    const pid_t sid = tcgetsid(in_fd_);
    return sid >= 0 && sid == getsid(0);
  }

  // After a shell with job control, the door's process group owns the terminal again.
  void take_foreground() {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &old);
    tcsetpgrp(in_fd_, getpgrp());
    sigaction(SIGTTOU, &old, nullptr);
  }

  void unregister_restore() {
    if (slot_ < 0) return;
    g_records[slot_].active = false;
    g_consoles[slot_] = nullptr;
    slot_ = -1;
  }
};

void restore_all_at_exit() {
  for (auto* c : g_consoles)
    if (c) c->restore();
}

// For the crash handler and the signals that end a program: every terminal back to the
// modes found at start, without the library.
void restore_all_on_signal() {
  for (auto& r : g_records) TerminalConsole::emergency_restore(r);
}

// A terminal-type name for a console device when TERM says nothing.
const char* terminal_type(const std::string& device) {
  const char* term = std::getenv("TERM");
  if (term && *term) return term;
  if (device.rfind("/dev/tty", 0) == 0 && device.size() > 8 && device[8] >= '0' && device[8] <= '9')
    return "linux";
  return "vt100";
}

// The characters of the PC set need a UTF-8 character type to reach the terminal.
void ensure_utf8_locale() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  if (now && std::strcmp(now, "C") != 0 && std::strcmp(now, "POSIX") != 0) return;
  if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
}

}  // namespace

std::unique_ptr<Console> open_terminal_console(const std::string& device, ConsoleRole role) {
  if (role == ConsoleRole::HEADLESS || device.empty()) return std::make_unique<HeadlessConsole>();
  int in_fd = 0, out_fd = 1;
  bool own = false;
  if (device != "-") {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::make_unique<HeadlessConsole>();
    in_fd = out_fd = fd;
    own = true;
  }
  auto give_up = [&]() -> std::unique_ptr<Console> {
    if (own) ::close(in_fd);
    return std::make_unique<HeadlessConsole>();
  };
  if (!isatty(in_fd) || !isatty(out_fd)) return give_up();
  // Without the terminal library there is no local screen to draw: the session runs
  // headless, as on a terminal of an unknown type.
  if (!curses::available()) return give_up();
  struct termios start {};
  if (tcgetattr(in_fd, &start) != 0) return give_up();

  const char* term = terminal_type(device);
  {
    // An unknown terminal type gives a headless console, not an exit from the library.
    TERMINAL* previous = (*curses::api().cur_term);
    int err = 0;
    const bool known = curses::api().setupterm(const_cast<char*>(term), out_fd, &err) == OK;
    TERMINAL* probe = (*curses::api().cur_term);
    curses::api().set_curterm(previous);
    if (known && probe != previous) curses::api().del_curterm(probe);
    if (!known) return give_up();
  }
  ensure_utf8_locale();
  // The key table is read before the library takes the terminal: reading a terminfo entry
  // on its own sets the library's idea of the screen size from that entry.
  KeyDecoder decoder = key_decoder_for_terminal(term);

  const int in_copy = dup(in_fd), out_copy = dup(out_fd);
  FILE* in = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
  FILE* out = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
  if (!in || !out) {
    if (in)
      std::fclose(in);
    else if (in_copy >= 0)
      ::close(in_copy);
    if (out)
      std::fclose(out);
    else if (out_copy >= 0)
      ::close(out_copy);
    return give_up();
  }

  // The library installs handlers of its own for some signals when it starts; the door's
  // handlers (carrier loss, terminal restore) stay as they were.
  const int kept_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGWINCH, SIGHUP, SIGPIPE};
  struct sigaction saved[sizeof kept_signals / sizeof kept_signals[0]];
  for (size_t i = 0; i < std::size(kept_signals); ++i)
    sigaction(kept_signals[i], nullptr, &saved[i]);
  SCREEN* scr = curses::api().newterm(const_cast<char*>(term), out, in);
  for (size_t i = 0; i < std::size(kept_signals); ++i)
    sigaction(kept_signals[i], &saved[i], nullptr);
  if (scr == nullptr) {
    std::fclose(in);
    std::fclose(out);
    return give_up();
  }
  curses::api().set_term(scr);
  return std::make_unique<TerminalConsole>(in_fd, out_fd, own, in, out, scr, start, role,
                                           std::move(decoder));
}

void install_terminal_restore() {
  if (g_restore_installed) return;
  g_restore_installed = true;
  std::atexit(restore_all_at_exit);
  install_crash_restore(restore_all_on_signal);
}

}  // namespace tallix
