// Start-up of the session frame: command tail, settings file, drop file, console and link.
#include <unistd.h>

#include <vector>

#include "dropfile/getsys.h"
#include "output/display.h"
#include "output/status.h"
#include "platform/errors.h"
#include "platform/serial_device.h"
#include "platform/serial_link.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "platform/utf8_link.h"
#include "term/charset.h"
#include "vestry/attach.h"
#include "vestry/command_tail.h"
#include "vestry/frame.h"
#include "vestry/input.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

// The block-letter error banner with a message below it, on the local console only.
void banner_screen(Session& s, const std::string& message) {
  Screen& scr = error_banner(s);
  scr.write_at(20, 20, message, 0x07);
  scr.set_cursor(21, 1);
  s.console->present();
}

// The error banner that ends a run without a settings file.
[[noreturn]] void no_settings_file(Session& s) {
  banner_screen(s, "No Configuration file has been specified!");
  system_log(LogSeverity::Error,
             "No Configuration file has been specified!: the command line names no settings "
             "file (tallix <settings file> ...)");
  delay_seconds(*s.clock, 3);
  throw ProgramExit{};
}

void local_lines(Console& console, std::initializer_list<std::string> lines) {
  std::string out = "\r\n";
  for (const auto& l : lines) out += l + "\r\n";
  console.write(out);
}

// The node the tail's NODE= word (else the environment's NODE) names, before the drop file
// says it: 0 unless it is a plain number.
int node_of_tail(const StartOptions& options, const EnvLookup& env) {
  const std::string node = trim(options.node ? *options.node : env("NODE"));
  if (node.empty() || node.size() > 4 || node.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(node);
}

// The caller of a LOCAL run: the sysop.
void local_setup(CallerRecord& c, FrameState& frame, const LocalTime& now) {
  c.full_name = c.first_name = "SysOp";
  c.start_minutes_left = 999;
  c.times_on = 1;
  frame.bbs_name = "Local";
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

}  // namespace

SettingsFile read_frame_settings(const std::string& path) {
  return at_step(STEP_SETTINGS, [&] {
    return about_file("settings file " + path, [&] {
      SettingsFile settings = SettingsFile::read(path);
      settings.line(FRAME_SETTINGS_LINES);  // a file without the frame's lines fails here
      return settings;
    });
  });
}

void read_caller(CallerRecord& c, const SettingsFile& settings, DropFileKind kind,
                 const DropFileRead& read) {
  if (kind == USERINFO_DAT) {
    at_step(STEP_USERINFO, [&] { read(c, DOOR_SYS); });  // the DOOR.SYS beside it
    at_step(STEP_USERINFO, [&] { read(c, USERINFO_DAT); });
    return;
  }
  if (kind == GTUSER_BBS) {
    at_step(STEP_GTUSER, [&] {
      take_gtuser_port_and_node(c, settings.line_if_present(FRAME_SETTINGS_LINES + 1),
                                settings.line_if_present(FRAME_SETTINGS_LINES + 2));
      read(c, GTUSER_BBS);
    });
    return;
  }
  at_step(static_cast<int16_t>(STEP_SETTINGS + kind), [&] { read(c, kind); });
}

namespace {

// A remote run: the drop file named by settings line 1 (or DROP=), the BBS's and the
// sysop's names from lines 2 to 4, then the caller.
void read_remote_caller(Session& s) {
  CallerRecord& c = s.caller;
  c.drop_file_path = drop_file_path_for(s.settings.line(1), s.options, system_env);
  s.bbs_name = trim(s.settings.line(2));
  c.sysop_full_name = trim(s.settings.line(3)) + " " + trim(s.settings.line(4));

  const DropFileKind kind = identify_drop_file_kind(to_upper(c.drop_file_path));
  if (kind == NO_DROP_FILE) {
    s.console->beep();
    local_lines(*s.console,
                {"Configuration error!  You must specify the path to one of the following:",
                 "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
                 "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS"});
    record_error(s, ERR_BAD_FILE_NAME, STEP_LATE, unknown_kind_detail(c.drop_file_path));
    delay_seconds(*s.clock, 3);
    throw ProgramExit{};
  }
  read_caller(c, s.settings, kind, [&](CallerRecord& caller, DropFileKind k) {
    read_drop_file_shown(*s.console, *s.clock, caller, k);
  });
}

// The identities of the caller's own devices: standard input and output for FD, else the
// COM device.
std::vector<std::string> caller_device_identities(const StartOptions& options, int com_port) {
  if (options.use_fossil == 1) return {device_identity_of_fd(0), device_identity_of_fd(1)};
  return {device_identity_of_path(com_device_path(com_port))};
}

// The console named by TALLIX_CONSOLE is the caller's own device.
bool console_is_callers(const std::string& named, const StartOptions& options, int com_port) {
  const std::string mine = named == "-" ? device_identity_of_fd(1) : device_identity_of_path(named);
  for (const std::string& callers : caller_device_identities(options, com_port))
    if (!callers.empty() && mine == callers) return true;
  return false;
}

}  // namespace

void choose_session_console(Session& s) {
  std::string named = system_env("TALLIX_CONSOLE");
  std::unique_ptr<Console> con;
  if (!named.empty()) {
    // The sysop's console, unless it is the caller's own device: no key from the caller
    // may ever reach the sysop keys.
    const bool clash =
        s.caller.local_mode == 0 && console_is_callers(named, s.options, s.caller.com_port);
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
std::unique_ptr<Console> early_console(const StartOptions& options, int com_port) {
  const std::string named = system_env("TALLIX_CONSOLE");
  if (!named.empty()) {
    if (options.use_fossil == 1 && console_is_callers(named, options, com_port)) return nullptr;
    return open_terminal_console(named, ConsoleRole::EARLY);
  }
  if (options.use_fossil == 1 || !::isatty(1)) return nullptr;
  return open_terminal_console("-", ConsoleRole::EARLY);
}

// Keeps start-up's screens in memory and opens the early console only when one is shown
// (a session without an error never touches a terminal before its own console is chosen).
class StartupConsole : public Console {
 public:
  // The options and the caller are looked at when the first screen is shown.
  StartupConsole(const FrameState& frame, const CallerRecord& caller)
      : frame_(frame), caller_(caller) {}
  void present() override {
    if (Console* t = target()) {
      t->screen() = screen();
      t->present();
    }
  }
  Key read_key() override { return target_ ? target_->read_key() : Key{}; }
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
      target_ = early_console(frame_.options, caller_.com_port);
    }
    return target_.get();
  }
  const FrameState& frame_;
  const CallerRecord& caller_;
  std::unique_ptr<Console> target_;
  bool tried_ = false;
};

}  // namespace

void use_early_console(Session& s) {
  if (s.console_chosen || dynamic_cast<StartupConsole*>(s.console) != nullptr) return;
  s.owned_console = std::make_unique<StartupConsole>(s, s.caller);
  s.console = s.owned_console.get();
}

namespace {

// A UTF-8 caller gets a link that translates; the door itself goes on in CP437.
void use_utf8_link(Services& s, FrameState& frame) {
  if (frame.owned_link) return;
  frame.owned_link = std::make_unique<Utf8Link>(*s.link);
  s.link = frame.owned_link.get();
}

void use_caller_charset(Services& s, FrameState& frame, CallerCharset charset) {
  if (charset == CallerCharset::UTF8) use_utf8_link(s, frame);
}

}  // namespace

void start_session(Session& s, const std::string& raw_tail) {
  CallerRecord& c = s.caller;
  use_early_console(s);
  at_step(STEP_EARLY, [&] {
    c.time_adjustment = 0;
    s.door_start_minute = static_cast<int16_t>(minute_of_day(s.clock->now()));
    s.last_key_seconds = s.seconds_now();
    s.options = parse_start_options(raw_tail, system_env);
  });
  use_caller_charset(s, s, caller_charset(s.options, system_env));
  set_system_log_identity("tallix", node_of_tail(s.options, system_env));

  // A LOCAL run still needs the settings file's frame lines: they are read and passed over.
  if (s.local_option()) local_setup(c, s, s.clock->now());
  if (s.options.settings_path.empty()) no_settings_file(s);
  s.settings = read_frame_settings(s.options.settings_path);
  if (!s.local_option()) read_remote_caller(s);
  set_system_log_identity("tallix", c.node);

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
  if (s.options.use_fossil == 1) {
    s.fossil_status = 0;
    s.link->open(c.com_port, s.fossil_status, 8, 0, 0, 3, 1);
    if (s.fossil_status != kFossilAnswer) {
      system_log(LogSeverity::Error,
                 "Fossil driver not initialized!: with FD standard input and output must each "
                 "be a terminal, a socket or a pipe");
      clear_screen(s);
      display_text(s, {.text = "Fossil driver not initialized!",
                       .fg = 12,
                       .row = 10,
                       .col = 1,
                       .centre = true,
                       .blink = true});
      delay_seconds(*s.clock, 5);
      end_session(s, "Y");
    }
  } else {
    int16_t irq = s.options.comm_irq;
    s.link->open(c.com_port, irq, 8, 0, 0, 3, 0);
  }
  s.carrier_watch = true;
}

namespace {

// Received bytes the probe takes before it looks at the clock, the carrier and the signals
// again: a caller who keeps sending cannot hold the probe past its time or a hang-up.
constexpr int kProbeBytesPerPass = 512;

// The terminal's answer to a cursor-position request, ESC [ row ; col R, read a byte at a
// time among whatever else the caller sends.
class CursorReport {
 public:
  void feed(uint8_t b) {
    if (b == '[') {
      bracket_ = true;
      params_.clear();
    } else if (bracket_ && b == 'R') {
      done_ = true;
    } else if (bracket_ && params_.size() < 16) {
      params_ += static_cast<char>(b);
    }
  }
  bool bracket() const { return bracket_; }
  bool done() const { return done_; }
  // The column the answer gives, 0 when it gives none.
  int column() const {
    const size_t semi = params_.find(';');
    if (!done_ || semi == std::string::npos || semi + 1 >= params_.size()) return 0;
    int col = 0;
    for (char c : params_.substr(semi + 1)) {
      if (c < '0' || c > '9' || col > 999) return 0;
      col = col * 10 + (c - '0');
    }
    return col;
  }

 private:
  bool bracket_ = false;
  bool done_ = false;
  std::string params_;  // between '[' and 'R'
};

// Sends the probe and reads the answer, for at most 2 seconds: it ends as soon as the
// whole answer has arrived.
CursorReport probe_cursor(Session& s, bool with_charset) {
  s.link->flush_input();
  if (with_charset) {
    // At the start of the line, so that the column tells how the text was shown.
    s.link->send("\r" + std::string(kCharsetProbeText) + s.escape_char + "[6n");
  } else {
    s.link->send(" ");
    s.link->send(s.escape_char + "[6n");
  }
  CursorReport report;
  const int64_t deadline = s.clock->monotonic_ms() + 2000;
  for (;;) {
    for (int n = 0; n < kProbeBytesPerPass && !report.done() && s.link->char_waiting(); ++n)
      report.feed(s.link->get_char());
    if (report.done()) break;
    check_carrier(s);
    const int64_t left = deadline - s.clock->monotonic_ms();
    if (left <= 0) break;
    if (s.link->char_waiting()) continue;
    std::vector<pollfd> fds;
    if (s.link->poll_fd() >= 0) fds.push_back({s.link->poll_fd(), POLLIN, 0});
    if (s.link->write_poll_fd() >= 0) fds.push_back({s.link->write_poll_fd(), POLLOUT, 0});
    s.clock->wait(fds, static_cast<int>(std::min<int64_t>(left, 100)));
  }
  if (with_charset) s.link->send("\r  \r");  // the test text blanked again
  s.link->flush_input();
  return report;
}

}  // namespace

void detect_ansi(Session& s) {
  const CallerCharset charset = caller_charset(s.options, system_env);
  CallerRecord& c = s.caller;
  if (c.local_mode == 1) {
    c.ansi_detected = -1;
    return;
  }
  at_step(STEP_ANSI_PROBE, [&] {
    const bool find_charset = charset == CallerCharset::AUTO && !s.owned_link;
    const CursorReport report = probe_cursor(s, find_charset);
    // An answer that began but did not finish in time still names an ANSI terminal.
    if (report.bracket()) c.ansi_detected = -1;
    if (find_charset && probe_column_shows_utf8(report.column())) use_utf8_link(s, s);
  });
}

void read_drop_file_shown(Console& console, Clock& clock, CallerRecord& caller, DropFileKind kind) {
  try {
    read_drop_file(caller, kind, clock.now());
  } catch (const MissingDropFile&) {
    Screen& scr = console.screen();
    scr.clear_all(0x07);
    console.beep();
    static constexpr std::string_view kText = "Error reading System File!!";
    const auto light_red_on_black = static_cast<uint8_t>(make_attribute(12, 0));
    scr.set_attr(light_red_on_black);
    scr.write_at(19, 20, kText, light_red_on_black);
    scr.set_cursor(19, 20 + static_cast<int>(kText.size()));
    console.present();
    wait_seconds_or_key(console, clock, 4);
    throw;
  } catch (const NoConnectSpeed& e) {
    // Nothing reaches the caller or the console: the sysop learns why from the log.
    system_log(LogSeverity::Warning, "PCBOARD.SYS names no connect speed: " + e.path +
                                         " has no caller for the door, which ends at once "
                                         "and writes nothing back");
    throw;
  } catch (const ShortPcboardSys& e) {
    system_log(LogSeverity::Error, "Error reading PCBOARD.SYS: " + e.path +
                                       " is shorter than its record; nothing is written back");
    console.beep();
    console.write("Error reading PCBOARD.SYS\r\n");
    console.present();
    wait_seconds_or_key(console, clock, 4);
    throw ProgramExit{};
  }
}

}  // namespace tallix
