// Start-up of the session frame: command tail, settings file, drop file, console and link.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "dropfile/getsys.h"
#include "platform/errors.h"
#include "platform/utf8_link.h"
#include "output/display.h"
#include "output/scrsave.h"
#include "output/status.h"
#include "vestry/attach.h"
#include "vestry/command_tail.h"
#include "vestry/frame.h"
#include "vestry/input.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

constexpr int16_t STEP_EARLY = 9907;
constexpr int16_t STEP_SETTINGS = 10;
constexpr int16_t STEP_GTUSER = 19;
constexpr int16_t STEP_LATE = 21;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The block-letter error banner with a message below it, on the local console only.
void banner_screen(Session& s, const std::string& message) {
  Screen& scr = error_banner(s);
  scr.write_at(20, 20, message, 0x07);
  scr.set_cursor(21, 1);
  s.console->present();
}

void local_lines(Session& s, std::initializer_list<std::string> lines) {
  std::string out = "\r\n";
  for (const auto& l : lines) out += l + "\r\n";
  s.console->write(out);
}

void local_setup(Session& s) {
  CallerRecord& c = s.caller;
  LocalTime now = s.clock->now();
  c.full_name = c.first_name = "SysOp";
  c.start_minutes_left = 999;
  c.times_on = 1;
  s.bbs_name = "Local";
  c.com_port = 1;
  c.local_mode = 1;
  c.node = 1;
  c.screen_display = -1;
  c.logon_time = time_hhmm(now);
  c.logon_minute = static_cast<int16_t>(minute_of_day(now));
  std::string d = date_mmddyyyy(now);
  c.last_call_date = d.substr(0, 2) + d.substr(3, 2) + d.substr(8, 2);
  c.connect_speed = c.port_speed = "LOCAL";
  c.ansi_detected = -1;
  c.color_graphics = -1;
}

// Reads the frame's four leading lines of the settings file.
void read_frame_settings(Session& s, const std::string& path, std::string lines[4]) {
  at_step(STEP_SETTINGS, [&] {
    s.settings_channel = TextReader(path);
    for (int i = 0; i < 4; ++i) lines[i] = s.settings_channel.read_line();
  });
}

void read_caller(Session& s, DropFileKind kind) {
  DropContext ctx{*s.clock, *s.console};
  CallerRecord& c = s.caller;
  if (kind == USERINFO_DAT) {
    std::string saved = c.drop_file_path;
    c.drop_file_path = saved.substr(0, saved.size() - 12) + "DOOR.SYS";
    at_step(18, [&] { read_door_sys(c, ctx); });
    c.drop_file_path = saved;
    at_step(18, [&] { read_userinfo_dat(c, ctx); });
    return;
  }
  if (kind == GTUSER_BBS) {
    at_step(STEP_GTUSER, [&] {
      if (!s.settings_channel.at_end()) {
        c.com_port_name = s.settings_channel.read_line();
        c.com_port = parse_int16(c.com_port_name);
        if (!s.settings_channel.at_end()) c.node = parse_int16(s.settings_channel.read_line());
      }
      if (c.com_port <= 0) c.com_port = 1;
      if (c.node <= 0) c.node = 1;
      read_gtuser_bbs(c, ctx);
    });
    return;
  }
  at_step(static_cast<int16_t>(10 + kind), [&] { read_drop_file(c, kind, ctx); });
}

// The device behind descriptor fd. For a terminal this is the terminal itself, also when
// fd was opened through an alias such as /dev/tty.
std::string identity_of_fd(int fd) {
  unsigned int dev = 0;
  if (::isatty(fd) && ::ioctl(fd, TIOCGDEV, &dev) == 0) {
    // The kernel's encoding of a device number, taken apart into major and minor.
    const unsigned int major = (dev & 0xfff00u) >> 8;
    const unsigned int minor = (dev & 0xffu) | ((dev >> 12) & 0xfff00u);
    return "rdev:" + std::to_string(makedev(major, minor));
  }
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? device_identity_of(st) : "";
}

// /dev/tty (the controlling terminal), /dev/console and /dev/tty0 (the active console) name
// another terminal than their own device number says.
bool is_alias_terminal(dev_t rdev) {
  return rdev == makedev(5, 0) || rdev == makedev(5, 1) || rdev == makedev(4, 0);
}

std::string identity_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  if (S_ISCHR(st.st_mode) && is_alias_terminal(st.st_rdev)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      std::string id = identity_of_fd(fd);
      ::close(fd);
      return id;
    }
  }
  return device_identity_of(st);
}

// The identities of the caller's own devices: standard input and output for FD, else the
// COM device.
std::vector<std::string> caller_device_identities(const Session& s) {
  if (s.use_fossil == 1) return {identity_of_fd(0), identity_of_fd(1)};
  std::string dev = env(("TALLIX_COM" + std::to_string(s.caller.com_port)).c_str());
  if (dev.empty()) dev = "/dev/ttyS" + std::to_string(s.caller.com_port - 1);
  return {identity_of_path(dev)};
}

std::string console_identity(const std::string& named) {
  return named == "-" ? identity_of_fd(1) : identity_of_path(named);
}

}  // namespace

std::string device_identity_of(const struct stat& st) {
  if (S_ISCHR(st.st_mode)) return "rdev:" + std::to_string(st.st_rdev);
  return "ino:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

void choose_session_console(Session& s) {
  std::string named = env("TALLIX_CONSOLE");
  std::unique_ptr<Console> con;
  if (!named.empty()) {
    // The sysop's console, unless it is the caller's own device: no key from the caller
    // may ever reach the sysop keys.
    bool clash = false;
    if (s.caller.local_mode == 0) {
      const std::string mine = console_identity(named);
      for (const std::string& callers : caller_device_identities(s))
        if (!callers.empty() && mine == callers) clash = true;
    }
    if (clash)
      con = std::make_unique<HeadlessConsole>();
    else
      con = open_terminal_console(named, ConsoleRole::SYSOP);
  } else if (s.caller.local_mode == 1) {
    con = open_terminal_console("-", ConsoleRole::LOCAL_USER);
  } else {
    con = std::make_unique<HeadlessConsole>();
  }
  s.console->restore();
  s.owned_console = std::move(con);
  s.console = s.owned_console.get();
  s.console->screen().set_window(1, 23);
  s.console_chosen = true;
  offer_node_console(s);
}

namespace {

// The console start-up's screens go to before it knows the session: the one named by
// TALLIX_CONSOLE, else standard output when it is a terminal and not the caller's (FD).
// None (nullptr) when the only candidate is the caller's line: the caller sees no error text.
std::unique_ptr<Console> early_console(const Session& s) {
  const std::string named = env("TALLIX_CONSOLE");
  if (!named.empty()) {
    if (s.use_fossil == 1) {
      const std::string mine = console_identity(named);
      for (const std::string& callers : caller_device_identities(s))
        if (!callers.empty() && mine == callers) return nullptr;
    }
    return open_terminal_console(named, ConsoleRole::EARLY);
  }
  if (s.use_fossil == 1 || !::isatty(1)) return nullptr;
  return open_terminal_console("-", ConsoleRole::EARLY);
}

// Keeps start-up's screens in memory and opens the early console only when one is shown
// (a session without an error never touches a terminal before its own console is chosen).
class StartupConsole : public Console {
 public:
  explicit StartupConsole(const Session& s) : s_(s) {}
  void present() override {
    if (Console* t = target()) {
      t->screen() = screen();
      t->present();
    }
  }
  PcKey read_key() override { return target_ ? target_->read_key() : PcKey{}; }
  int poll_fd() const override { return target_ ? target_->poll_fd() : -1; }
  bool key_pending() const override { return target_ && target_->key_pending(); }
  void beep() override {
    if (Console* t = target()) t->beep();
  }
  bool headless() const override { return !target_ || target_->headless(); }
  void restore() override {
    if (target_) target_->restore();
  }

 private:
  Console* target() {
    if (!tried_) {
      tried_ = true;
      target_ = early_console(s_);
    }
    return target_.get();
  }
  const Session& s_;
  std::unique_ptr<Console> target_;
  bool tried_ = false;
};

}  // namespace

void use_early_console(Session& s) {
  if (s.console_chosen || dynamic_cast<StartupConsole*>(s.console) != nullptr) return;
  s.owned_console = std::make_unique<StartupConsole>(s);
  s.console = s.owned_console.get();
}

namespace {

void apply_start_options(Session& s, const StartOptions& o) {
  s.command_tail = o.option_text;
  s.use_fossil = o.use_fossil;
  s.comm_irq = o.comm_irq;
}

// A UTF-8 caller gets a link that translates; the door itself goes on in CP437.
void use_caller_charset(Session& s, CallerCharset charset) {
  if (charset != CallerCharset::UTF8 || s.owned_link) return;
  s.owned_link = std::make_unique<Utf8Link>(*s.link);
  s.link = s.owned_link.get();
}

}  // namespace

std::string parse_command_tail(Session& s, const std::string& raw_tail) {
  const StartOptions o = parse_start_options(raw_tail, system_env);
  apply_start_options(s, o);
  return o.settings_path;
}

void start_session(Session& s, const std::string& raw_tail) {
  CallerRecord& c = s.caller;
  StartOptions options;
  use_early_console(s);
  at_step(STEP_EARLY, [&] {
    int16_t major = 0, minor = 0;
    dos_version(major, minor);
    c.time_adjustment = 0;
    s.door_start_minute = static_cast<int16_t>(minute_of_day(s.clock->now()));
    s.last_key_seconds = s.seconds_now();
    options = parse_start_options(raw_tail, system_env);
    apply_start_options(s, options);
  });
  use_caller_charset(s, caller_charset(options, system_env));
  const std::string& settings_path = options.settings_path;

  if (s.local_option()) {
    local_setup(s);
    // The door still needs its own settings lines: the file is opened and the frame's
    // leading lines are passed over.
    if (settings_path.empty()) {
      banner_screen(s, "No Configuration file has been specified!");
      delay_seconds(*s.clock, 3);
      throw ProgramExit{};
    }
    std::string lines[4];
    read_frame_settings(s, settings_path, lines);
  } else {
    if (settings_path.empty()) {
      banner_screen(s, "No Configuration file has been specified!");
      delay_seconds(*s.clock, 3);
      throw ProgramExit{};
    }
    std::string lines[4];
    read_frame_settings(s, settings_path, lines);
    c.drop_file_path = drop_file_path_for(lines[0], options, system_env);
    s.bbs_name = trim(lines[1]);
    c.sysop_full_name = trim(lines[2]) + " " + trim(lines[3]);

    DropFileKind kind = identify_drop_file_kind(to_upper(c.drop_file_path));
    if (kind == NO_DROP_FILE) {
      s.console->beep();
      local_lines(s, {"Configuration error!  You must specify the path to one of the following:",
                      "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                      "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS"});
      delay_seconds(*s.clock, 3);
      throw ProgramExit{};
    }
    read_caller(s, kind);
  }

  at_step(STEP_LATE, [&] {
    if (c.first_name.empty()) {
      size_t blank = c.full_name.find(' ');
      if (blank != std::string::npos) c.first_name = c.full_name.substr(0, blank);
    }
    c.local_mode = c.connect_speed == "LOCAL" ? 1 : 0;
    choose_session_console(s);
    clear_screen(s);
    if (c.local_mode == 0) open_caller_link(s);
  });
}

void open_caller_link(Session& s) {
  CallerRecord& c = s.caller;
  if (s.use_fossil == 1) {
    s.fossil_status = 0;
    s.link->open(c.com_port, s.fossil_status, 8, 0, 0, 3, 1);
    if (s.fossil_status != 6484) {
      clear_screen(s);
      display_text(s, {.text = "Fossil driver not initialized!", .fg = 12, .row = 10, .col = 1,
                         .centre = true, .blink = true});
      delay_seconds(*s.clock, 5);
      end_session(s, "Y");
    }
  } else {
    int16_t irq = s.comm_irq;
    s.link->open(c.com_port, irq, 8, 0, 0, 3, 0);
  }
  s.carrier_watch = true;
}

void detect_ansi(Session& s) {
  CallerRecord& c = s.caller;
  if (c.local_mode == 1) {
    c.ansi_detected = -1;
    return;
  }
  at_step(9903, [&] {
    s.link->flush_input();
    s.link->send(" ");
    s.link->send(s.escape_char + "[6n");
    // Wait at most 2 seconds, but stop as soon as the terminal's whole answer
    // (ESC [ row ; col R) has arrived.
    const int64_t deadline = s.clock->monotonic_ms() + 2000;
    bool bracket = false;
    for (;;) {
      while (s.link->char_waiting()) {
        uint8_t b = s.link->get_char();
        if (b == '[') bracket = true;
        if (bracket && b == 'R') {
          c.ansi_detected = -1;
          s.link->flush_input();
          return;
        }
      }
      check_carrier(s);
      int64_t left = deadline - s.clock->monotonic_ms();
      if (left <= 0) break;
      std::vector<pollfd> fds;
      if (s.link->poll_fd() >= 0) fds.push_back({s.link->poll_fd(), POLLIN, 0});
      if (s.link->write_poll_fd() >= 0) fds.push_back({s.link->write_poll_fd(), POLLOUT, 0});
      s.clock->wait_fds(fds, static_cast<int>(std::min<int64_t>(left, 100)));
    }
    // An answer that began but did not finish in time still names an ANSI terminal.
    if (bracket) c.ansi_detected = -1;
    s.link->flush_input();
  });
}

}  // namespace tallix
