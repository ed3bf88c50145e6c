// The caller goes away at many points of a remote session: in the ANSI probe, part-way
// through the statistics screen, at the pause, in a sysop chat, at the press-Enter prompt
// after a chat, and at the moment the pause ends (when the write-back runs). At each point
// the caller hangs up, or the BBS sends SIGHUP or SIGTERM. Every run must end at once (well
// inside the 2-second waits it could wrongly sit out) with exit code 0, give the sysop's
// terminal back in its normal modes, and write
// every BBS file back whole. The records are written in place, so a door that died
// half-way would leave a record that is neither the original nor a write-back; a door that
// skipped the write-back would leave the original. The frame's own waits (the port
// re-initialisation, the keyboard time-out) are reached on the fake clock.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "platform/errors.h"
#include "platform/serial_link.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/tmux.h"
#include "tests/support/wait.h"
#include "tests/vestry/harness.h"
#include "vestry/input.h"

namespace tallix::test {
namespace {

using namespace remote;

int64_t realtime_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// --- The BBS files and what a complete write-back of them is ---

struct ByteRange {
  size_t offset;
  size_t length;
};

// A file the write-back touches, with the bytes in it that depend on the clock (minutes
// used and left, the time stamp), which two complete write-backs may differ in.
struct BbsFile {
  const char* name;
  std::vector<ByteRange> clock_fields;
};

constexpr size_t PCB_MINUTES_LEFT = 109;         // int16
constexpr size_t USERS_SYS_TIME_STAMP = 134;     // HH:MM and a blank
constexpr size_t USERS_SYS_MINUTES_TODAY = 220;  // int16

const BbsFile BBS_FILES[] = {
    {"PCBOARD.SYS", {{PCB_MINUTES_USED, 2}, {PCB_MINUTES_LEFT, 2}}},
    {"USERS.SYS", {{USERS_SYS_TIME_STAMP, 6}, {USERS_SYS_MINUTES_TODAY, 2}}},
    {"USERS", {}},
};

using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const RemoteNode& node) {
  Snapshot s;
  for (const BbsFile& f : BBS_FILES) s[f.name] = node.dir().read(f.name);
  return s;
}

std::string without_clock_fields(std::string bytes, const BbsFile& f) {
  for (const ByteRange& r : f.clock_fields)
    if (r.offset + r.length <= bytes.size()) bytes.replace(r.offset, r.length, r.length, '.');
  return bytes;
}

// The minutes of the day a run spans: the clock fields of its write-back come from one
// of them.
struct Minutes {
  int first = minute_of_day_now();
  int last = -1;
  std::string hhmm(int minute) const {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
    return text;
  }
};

// How the files of a run compare with the files before it and with a complete write-back
// (the reference run's, apart from the clock fields, which must be those of a write-back
// within the run's minutes). "" when every file was written back whole; otherwise what
// is wrong.
std::string write_back_fault(const RemoteNode& node, const Snapshot& before,
                             const Snapshot& reference, Minutes minutes) {
  if (minutes.last < 0) minutes.last = minute_of_day_now();
  const Snapshot after = snapshot(node);
  std::string fault;
  for (const BbsFile& f : BBS_FILES) {
    const std::string& got = after.at(f.name);
    const bool complete =
        without_clock_fields(got, f) == without_clock_fields(reference.at(f.name), f);
    if (complete) continue;
    if (got == before.at(f.name))
      fault += std::string(f.name) + " was not written back; ";
    else
      fault += std::string(f.name) + " is partly written (" + std::to_string(got.size()) +
               " bytes, neither the original nor a complete write-back); ";
  }
  if (!node.minutes_used_written(minutes.first, minutes.last))
    fault += "PCBOARD.SYS holds minutes used of no write-back in this run; ";
  const std::string stamp = after.at("USERS.SYS").substr(USERS_SYS_TIME_STAMP, 5);
  if (stamp != minutes.hhmm(minutes.first) && stamp != minutes.hhmm(minutes.last))
    fault += "USERS.SYS holds the time stamp " + stamp + " of no write-back in this run; ";
  return fault;
}

// --- A door with a pseudo-terminal caller ---

// The bytes the caller gets from its answer to the probe up to the end of the pause's
// prompt, and the files a normal end (a key at the pause) leaves, per line and terminal.
struct Reference {
  std::string screen;
  Snapshot files;
  std::string failure;  // why the reference run failed, "" when it did not
};

const Reference& reference_for(Line line, bool ansi) {
  static std::map<std::pair<Line, bool>, Reference> cache;
  auto key = std::make_pair(line, ansi);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  RemoteNode node;
  PtyPair caller;
  pid_t pid = start_on(line, node.path(), caller);
  EXPECT_NE(meet_probe(caller, ansi).find("\x1b[6n"), std::string::npos);
  Reference ref;
  ref.screen = caller.read_until(CONTINUE_PROMPT, 5000);
  if (ref.screen.find(CONTINUE_PROMPT) == std::string::npos)
    ref.failure = "no prompt in the reference run: " + ref.screen;
  caller.write("x");
  ChildResult r = wait_child(pid, 5000);
  if (r.exit_code != 0)
    ref.failure += "the reference run ended with " + std::to_string(r.exit_code) + ", signal " +
                   std::to_string(r.signal) + (r.timed_out ? ", timed out" : "");
  ref.files = snapshot(node);
  return cache.emplace(key, std::move(ref)).first->second;
}

// Reads exactly n bytes from the caller's side, or less when timeout_ms passes first.
std::string read_exactly(PtyPair& caller, size_t n, int timeout_ms) {
  std::string got;
  int64_t deadline = steady_ms() + timeout_ms;
  while (got.size() < n) {
    char buf[4096];
    size_t want = std::min(sizeof buf, n - got.size());
    ssize_t k = ::read(caller.master(), buf, want);
    if (k > 0) {
      got.append(buf, static_cast<size_t>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN) break;
    int left = static_cast<int>(deadline - steady_ms());
    if (left <= 0) break;
    pollfd p{caller.master(), POLLIN, 0};
    ::poll(&p, 1, left);
  }
  return got;
}

// The end of a headless run after the event at t0: at once (just under the probe's 2
// seconds, the shortest wait the door could wrongly sit out), exit code 0, every BBS file
// written back whole.
void expect_clean_end(pid_t pid, int64_t t0, const RemoteNode& node, const Snapshot& before,
                      const Reference& ref, const Minutes& minutes) {
  ChildResult r = wait_child(pid, 3000);
  int64_t took = steady_ms() - t0;
  EXPECT_FALSE(r.timed_out) << "the door did not end";
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(took, 1800) << "the door took " << took << " ms to end";
  EXPECT_EQ(write_back_fault(node, before, ref.files, minutes), "");
}

// --- Headless sessions: probe, statistics screen, stopped output, pause ---

enum class Point {
  PROBE,    // the cursor-position request is out, no answer yet
  STOPPED,  // the caller stopped the output (XOFF) with its answer: the screen is held
  SCREEN,   // `at` thousandths of the screen's bytes have arrived
  PAUSE,    // the prompt is out
};

struct Case {
  Line line;
  Event event;
  Point point;
  int at = 0;  // for SCREEN: how far into the screen, in thousandths of its length
};

std::string case_name(const Case& c) {
  std::string point;
  switch (c.point) {
    case Point::PROBE:
      point = "InProbe";
      break;
    case Point::STOPPED:
      point = "OutputStopped";
      break;
    case Point::SCREEN:
      point = "Screen" + std::to_string(c.at) + "Permille";
      break;
    case Point::PAUSE:
      point = "AtPause";
      break;
  }
  return std::string(line_name(c.line)) + event_name(c.event) + point;
}

class HangUpPoint : public ::testing::TestWithParam<Case> {};

TEST_P(HangUpPoint, EndsAtOnceAndNeverLeavesAPartialFile) {
  const Case& c = GetParam();
  const bool ansi = c.point != Point::PROBE;
  const Reference& ref = reference_for(c.line, ansi);
  ASSERT_EQ(ref.failure, "");

  RemoteNode node;
  PtyPair caller;
  const Snapshot before = snapshot(node);
  const Minutes minutes;
  pid_t pid = start_on(c.line, node.path(), caller);
  std::string probe = caller.read_until("\x1b[6n", 3000);
  ASSERT_NE(probe.find("\x1b[6n"), std::string::npos) << probe;
  switch (c.point) {
    case Point::PROBE:
      break;
    case Point::STOPPED: {
      caller.write("\x1b[12;40R\x13");
      std::string got = caller.read_for(300);
      ASSERT_EQ(got.find(CONTINUE_PROMPT), std::string::npos) << "the output did not stop";
      break;
    }
    case Point::SCREEN: {
      caller.write("\x1b[12;40R");
      size_t n = std::max<size_t>(1, ref.screen.size() * static_cast<size_t>(c.at) / 1000);
      std::string got = read_exactly(caller, n, 3000);
      ASSERT_EQ(got.size(), n);
      // What the caller saw so far is the start of the screen, byte for byte.
      EXPECT_EQ(got, ref.screen.substr(0, n));
      break;
    }
    case Point::PAUSE: {
      caller.write("\x1b[12;40R");
      std::string got = caller.read_until(CONTINUE_PROMPT, 5000);
      ASSERT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << got;
      break;
    }
  }
  ASSERT_TRUE(still_running(pid));
  int64_t t0 = steady_ms();
  deliver(c.event, caller, pid);
  expect_clean_end(pid, t0, node, before, ref, minutes);
}

std::vector<Case> headless_cases() {
  std::vector<Case> cases;
  for (Line line : {Line::COM1, Line::FD}) {
    for (Event e : {Event::HANG_UP, Event::SIGHUP_SIGNAL, Event::SIGTERM_SIGNAL}) {
      cases.push_back({line, e, Point::PROBE});
      cases.push_back({line, e, Point::STOPPED});
      for (int at : {1, 125, 250, 500, 750, 999}) cases.push_back({line, e, Point::SCREEN, at});
      cases.push_back({line, e, Point::PAUSE});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, HangUpPoint, ::testing::ValuesIn(headless_cases()),
                         [](const auto& param_info) { return case_name(param_info.param); });

// --- The moment the pause ends: the key, then the event a moment later ---

// The write-back runs right after the key that ends the pause; the event lands before,
// during or after it. Either way the door ends cleanly with whole files.
//
// A hang-up of the door's controlling terminal (FD) sends it SIGHUP and SIGCONT. Landing
// while the door exits, the SIGCONT can cancel the stop by which a leak checker at exit
// (the sanitizer build's) stops the process to scan it, and that checker then waits for
// ever. Those runs go without the leak check; every other run of the door keeps it.
std::vector<std::string> env_for(Line line, Event e) {
  if (line != Line::FD || e != Event::HANG_UP) return {};
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" +
          std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
          "detect_leaks=0"};
}

TEST(HangUpAtTheEnd, EventRightAfterTheKeyNeverLeavesAPartialFile) {
  const int delays_us[] = {0, 100, 300, 600, 1000, 1500, 2500, 4000};
  for (Line line : {Line::COM1, Line::FD}) {
    const Reference& ref = reference_for(line, true);
    ASSERT_EQ(ref.failure, "");
    for (Event e : {Event::HANG_UP, Event::SIGHUP_SIGNAL, Event::SIGTERM_SIGNAL}) {
      for (int delay : delays_us) {
        SCOPED_TRACE(std::string(line_name(line)) + " " + event_name(e) + " " +
                     std::to_string(delay) + " us after the key");
        RemoteNode node;
        PtyPair caller;
        const Snapshot before = snapshot(node);
        const Minutes minutes;
        pid_t pid = start_on(line, node.path(), caller, env_for(line, e));
        ASSERT_NE(meet_probe(caller, true).find("\x1b[6n"), std::string::npos);
        ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT),
                  std::string::npos);
        caller.write("x");
        if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        int64_t t0 = steady_ms();
        deliver(e, caller, pid);
        expect_clean_end(pid, t0, node, before, ref, minutes);
      }
    }
  }
}

// --- With the sysop at a console in tmux: chat and the press-Enter prompt after it ---

enum class ConsolePoint {
  CHAT,         // the sysop started a chat (F10)
  PRESS_ENTER,  // the sysop ended the chat (Esc): the caller is asked to press Enter
};

struct ConsoleCase {
  Line line;
  Event event;
  ConsolePoint point;
};

std::string console_case_name(const ConsoleCase& c) {
  return std::string(line_name(c.line)) + event_name(c.event) +
         (c.point == ConsolePoint::CHAT ? "InChat" : "AtPressEnter");
}

// The door runs in a tmux pane that is the sysop's console; the caller is on COM1 or, for
// FD, on the door's standard input and output. The pane's shell notes the door's pid, the
// moment it ended and the pane terminal's modes afterwards.
class ConsoleSession {
 public:
  ConsoleSession(Line line, RemoteNode& node, PtyPair& caller) : node_(node) {
    TmuxSession::Options opt;
    opt.cwd = node.path();
    std::string door = "sh -c 'echo $$ > DOOR.PID; exec \"$0\" \"$@\"' " + tallix_program();
    std::string command = "stty -a > STTY.BEFORE; ";
    if (line == Line::COM1) {
      opt.env = {{"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", caller.slave_path()}};
      command += door + " TALLIX.CFG 2>/dev/null";
    } else {
      command += "console=$(tty); TALLIX_CONSOLE=$console " + door + " TALLIX.CFG FD <>" +
                 caller.slave_path() + " >&0 2>/dev/null";
    }
    command += "; rc=$?; date +%s%3N > ENDED; stty -a > STTY.TXT; (exit $rc)";
    pane_.emplace(command, opt);
  }

  TmuxSession& pane() { return *pane_; }

  pid_t door_pid() const {
    pid_t pid = -1;
    wait_until(
        [&] {
          std::ifstream in(node_.dir().file("DOOR.PID"));
          return in >> pid && pid > 0;
        },
        3000, 20);
    return pid > 0 ? pid : -1;
  }

  // When the door ended, in realtime milliseconds; -1 when it is not known.
  int64_t ended_ms() const {
    std::ifstream in(node_.dir().file("ENDED"));
    int64_t ms = -1;
    in >> ms;
    return ms;
  }

  // What `stty -a` said in the pane before the door started and after it ended.
  std::string stty_before() const { return read_text("STTY.BEFORE"); }
  std::string stty_after() const { return read_text("STTY.TXT"); }

 private:
  std::string read_text(const std::string& name) const {
    std::ifstream in(node_.dir().file(name));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  RemoteNode& node_;
  std::optional<TmuxSession> pane_;
};

bool has_mode(const std::string& stty, const std::string& mode) {
  std::istringstream in(stty);
  std::string word;
  while (in >> word) {
    if (!word.empty() && word.back() == ';') word.pop_back();
    if (word == mode) return true;
  }
  return false;
}

class HangUpWithConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(HangUpWithConsole, EndsAtOnceAndGivesTheTerminalBack) {
  const ConsoleCase& c = GetParam();
  const Reference& ref = reference_for(c.line, true);
  ASSERT_EQ(ref.failure, "");
  RemoteNode node;
  PtyPair caller;
  const Snapshot before = snapshot(node);
  const Minutes minutes;
  ConsoleSession session(c.line, node, caller);
  TmuxSession& pane = session.pane();
  pid_t pid = session.door_pid();
  ASSERT_GT(pid, 0) << pane.capture();

  ASSERT_NE(meet_probe(caller, true).find("\x1b[6n"), std::string::npos) << pane.capture();
  ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT), std::string::npos);
  ASSERT_TRUE(pane.wait_for_text("Press any key to continue", 5000)) << pane.capture();
  pane.send_keys({"F10"});
  std::string got = caller.read_until("Sysop CHAT active", 3000);
  ASSERT_NE(got.find("Sysop CHAT active"), std::string::npos) << got;
  ASSERT_TRUE(pane.wait_for_text("Sysop CHAT active", 3000)) << pane.capture();
  if (c.point == ConsolePoint::PRESS_ENTER) {
    pane.send_keys({"Escape"});
    got = caller.read_until("to Continue", 3000);
    ASSERT_NE(got.find("to Continue"), std::string::npos) << got;
    ASSERT_TRUE(pane.wait_for_text("to Continue", 3000)) << pane.capture();
  }
  ASSERT_EQ(::kill(pid, 0), 0) << "the door is gone before the event";

  int64_t t0 = realtime_ms();
  deliver(c.event, caller, pid);
  std::optional<int> rc = pane.wait_exit(3000);
  ASSERT_TRUE(rc.has_value()) << "the door did not end: " << pane.capture();
  EXPECT_EQ(*rc, 0);
  int64_t ended = session.ended_ms();
  ASSERT_GT(ended, 0);
  EXPECT_LT(ended - t0, 1800) << "the door took " << (ended - t0) << " ms to end";
  // The sysop's terminal is back in the modes it had before the door.
  const std::string stty = session.stty_after();
  EXPECT_TRUE(has_mode(stty, "icanon")) << stty;
  EXPECT_TRUE(has_mode(stty, "echo")) << stty;
  EXPECT_EQ(stty, session.stty_before());
  EXPECT_EQ(write_back_fault(node, before, ref.files, minutes), "");
}

std::vector<ConsoleCase> console_cases() {
  std::vector<ConsoleCase> cases;
  for (Line line : {Line::COM1, Line::FD})
    for (Event e : {Event::HANG_UP, Event::SIGHUP_SIGNAL, Event::SIGTERM_SIGNAL})
      for (ConsolePoint p : {ConsolePoint::CHAT, ConsolePoint::PRESS_ENTER})
        cases.push_back({line, e, p});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, HangUpWithConsole, ::testing::ValuesIn(console_cases()),
                         [](const auto& param_info) {
                           return console_case_name(param_info.param);
                         });

// --- In the frame's own waits: the port re-initialisation, the keyboard time-out ---

// At 50 to 55 seconds without a key the frame closes the caller's port and waits 2 seconds
// before it opens it again; after 300 seconds it shows the keyboard time-out and waits 3
// seconds before the farewell. Reaching them needs idle time, so they run in-process on
// the fake clock. This link stands for a BBS whose SIGTERM or SIGHUP arrives at the start
// of such a wait.
class SignalAt : public ScriptedLink {
 public:
  enum class Moment { PORT_CLOSED, TIMEOUT_SHOWN };
  SignalAt(FakeClock& clock, Moment moment) : ScriptedLink(clock), clock_(clock), moment_(moment) {}
  void close() override {
    ScriptedLink::close();
    if (moment_ == Moment::PORT_CLOSED) signal();
  }
  void send(std::string_view bytes) override {
    ScriptedLink::send(bytes);
    if (moment_ == Moment::TIMEOUT_SHOWN && sent.find("Keyboard timeout") != std::string::npos)
      signal();
  }
  int64_t signal_ms = -1;

 private:
  void signal() {
    if (signal_ms >= 0) return;
    signal_ms = clock_.monotonic_ms();
    clock_.raise_hang_up();
  }
  FakeClock& clock_;
  Moment moment_;
};

TEST(HangUpInAFrameWait, ASignalEndsTheWaitAndTheSession) {
  struct Row {
    const char* name;
    SignalAt::Moment moment;
    int64_t earliest_ms;  // when the wait can begin at the soonest
  };
  const Row rows[] = {
      {"port closed for its re-initialisation", SignalAt::Moment::PORT_CLOSED, 50'000},
      {"keyboard time-out shown", SignalAt::Moment::TIMEOUT_SHOWN, 301'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    SignalAt link(h.clock, row.moment);
    Session s(h.clock, h.console, link);
    s.console_chosen = true;
    s.console->screen().set_window(1, 23);
    s.caller.start_minutes_left = s.caller.minutes_left = 100;
    s.door_start_minute = static_cast<int16_t>(minute_of_day(h.clock.now()));
    s.caller.local_mode = 0;
    s.caller.screen_display = -1;
    s.caller.ansi_detected = -1;
    s.caller.drop_kind = CHAIN_TXT;  // a kind without write-back: only the timing is looked at
    int16_t status = 0;
    link.open(1, status, 8, 0, 0, 3, 0);
    s.carrier_watch = true;
    h.clock.next_input_ms = [&] { return link.next_ms(); };
    link.at(600'000, "\r");  // a key long after the waits, should the door not end

    InputRequest press_enter;  // as the press-Enter prompt asks: one key, no time-out
    press_enter.max_len = 1;
    EXPECT_THROW(get_input(s, press_enter), ProgramExit);
    const int64_t ended_ms = h.clock.monotonic_ms();
    EventWait::process().clear_hang_up();
    ASSERT_GE(link.signal_ms, row.earliest_ms) << "the wait was not reached";
    EXPECT_LT(ended_ms - link.signal_ms, 1000)
        << "the door ended " << (ended_ms - link.signal_ms) << " ms after the signal";
  }
}

// --- A signal just before the input loop goes to sleep ---

// The console's key check is the last step of a pass before the loop sleeps until its next
// timed event; this console has the BBS's SIGTERM land right there, after the pass has
// looked at the carrier. The loop's waits run on a fake clock that polls the real
// descriptors: a wait that missed the signal would move the clock on to its next event.
class SignalInKeyCheck : public HeadlessConsole {
 public:
  explicit SignalInKeyCheck(Clock& clock) : clock_(clock) {}
  Key read_key() override {
    if (signal_ms < 0) {
      signal_ms = clock_.monotonic_ms();
      ::raise(SIGTERM);
    }
    return {};
  }
  int64_t signal_ms = -1;

 private:
  Clock& clock_;
};

// A session start that no status refresh in the next seconds can find out of time.
constexpr LocalTime QUIET_START{1994, 3, 15, 13, 45, 10};

TEST(HangUpBeforeTheWait, ASignalJustBeforeTheLoopSleepsEndsTheSessionAtOnce) {
  PtyPair caller;
  ChildResult r = run_child(-1, -1, [&](int rep) {
    EventWait::process().take_signals(kCarrierLossSignals);
    ::setenv("TALLIX_COM1", caller.slave_path().c_str(), 1);
    FakeClock clock(QUIET_START);
    SignalInKeyCheck console(clock);
    SerialLink link(&clock);
    Session s(clock, console, link);
    s.console_chosen = true;
    s.caller.start_minutes_left = s.caller.minutes_left = 100;
    // Started this minute: a status refresh during the pause leaves the 100 minutes.
    s.door_start_minute = static_cast<int16_t>(minute_of_day(clock.now()));
    s.caller.local_mode = 0;
    s.caller.drop_kind = CHAIN_TXT;  // no write-back: only the timing is looked at
    int16_t status = 0;
    link.open(1, status, 8, 0, 0, 3, 0);
    s.carrier_watch = true;
    InputRequest pause;  // the pause after the verdict, cut to 3 seconds
    pause.max_len = 1;
    pause.timeout_seconds = 3;
    std::string outcome = "the pause ran out";
    try {
      get_input(s, pause);
    } catch (const ProgramExit&) {
      outcome = "ended " +
                std::string(clock.monotonic_ms() - console.signal_ms < 1000 ? "at once" : "late");
    }
    (void)!::write(rep, outcome.data(), outcome.size());
    return 0;
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.report, "ended at once");
}

// --- A key in the same moment ---

// The caller's line, with the caller typing a key just after a pass has found none: the
// byte is there when the pass then looks at the carrier. The times are the fake clock's.
class TypesAfterTheLook : public ForwardingLink {
 public:
  TypesAfterTheLook(SerialLink& inner, PtyPair& caller, Clock& clock)
      : ForwardingLink(inner), inner_(inner), caller_(caller), clock_(clock) {}
  uint8_t get_char() override {
    uint8_t b = inner_.get_char();
    if (b == 0 && !typed_) {
      typed_ = true;
      typed_ms = clock_.monotonic_ms();
      caller_.write("x");
      pollfd p{inner_.poll_fd(), POLLIN, 0};
      ::poll(&p, 1, 10000);  // until the byte has reached the door's side of the line
    }
    return b;
  }
  int64_t typed_ms = -1;

 private:
  SerialLink& inner_;
  PtyPair& caller_;
  Clock& clock_;
  bool typed_ = false;
};

TEST(KeyAtThePause, AKeyTypedWhileAPassLooksAtTheLineEndsThePauseAtOnce) {
  PtyPair caller;
  ::setenv("TALLIX_COM1", caller.slave_path().c_str(), 1);
  FakeClock clock(QUIET_START);
  HeadlessConsole console;
  SerialLink serial(&clock);
  TypesAfterTheLook link(serial, caller, clock);
  Session s(clock, console, link);
  s.console_chosen = true;
  s.caller.start_minutes_left = s.caller.minutes_left = 100;
  // Started this minute: a status refresh during the pause leaves the 100 minutes.
  s.door_start_minute = static_cast<int16_t>(minute_of_day(clock.now()));
  s.caller.local_mode = 0;
  int16_t status = 0;
  link.open(1, status, 8, 0, 0, 3, 0);
  ::unsetenv("TALLIX_COM1");
  s.carrier_watch = true;
  InputRequest pause;  // the pause after the verdict, cut to 3 seconds
  pause.max_len = 1;
  pause.timeout_seconds = 3;
  const InputResult got = get_input(s, pause);
  const int64_t took = clock.monotonic_ms() - link.typed_ms;
  EXPECT_EQ(got.text, "x");
  EXPECT_LT(took, 1000) << "the key was taken " << took << " ms after it came";
  link.close();
}

}  // namespace
}  // namespace tallix::test
