// session_replay: many whole door sessions in-process, recorded, for a before/after comparison.
//
// Each seed chooses a session deterministically: a sample node of examples/ (every kind of
// drop file), a remote caller (COM port or FD) or a LOCAL run, the charset (TALLIX_CHARSET,
// UTF8 or CHARSET=AUTO on the tail), whether and when the ANSI probe is answered, what the
// caller sends (typed-ahead text, line noise, the key at the pause, chat lines, a hang-up),
// whether the console is the sysop's (its keys: Up/Down/Left/Right, Home, F3, F4, F7, F8, F9,
// F10 chat with typed text and Esc, Alt-X, Alt-N) or a local caller's, and the clock's start.
// The door runs through door_main on a fake clock, so the time limits (the pause's time-out,
// the keyboard time-out, time expired) come at once. A session records, in
// <out>/sessions/<seed>.txt: its plan; every byte the caller's link was sent, with the fake
// time of each send; the link's opens and closes; a hash of the console screen at every
// present() (the whole screen with --full) and beeps and keys; the whole screen (characters
// and attributes) when the console is chosen, at fixed times and at the end; the system log
// (time stamp and process id left out); how the session ended; every file of the node
// directory afterwards (a file unchanged from the sample is named only); the clock's end.
// <out>/digest.txt holds one hash per session, <out>/summary.txt what the sessions covered.
//
// A before/after comparison: build the old tree and the new tree (each with this program),
// run both with the same seeds, then compare:
//     old/build/session_replay --seeds 0..19999 --out /tmp/before
//     new/build/session_replay --seeds 0..19999 --out /tmp/after
//     new/build/session_replay --compare /tmp/before /tmp/after
// (scripts/replay-compare.sh OLD_BUILD NEW_BUILD does these three steps.)
// The compare names the first sessions that differ, with the first differing byte of the
// caller's output or of a file, or the first differing cell of a screen, and exits 1 on
// any difference. When a session differs only in a present() hash, run that seed again on
// both builds with --full (every present() written in full) and compare those.
//
// The console: start-up chooses the session's console itself (a headless one here: no
// TALLIX_CONSOLE, standard input and output are not terminals). At the first use of the
// clock or the link after it was chosen, the recorded, scripted console takes its place
// with the screen as drawn so far; it stands for the terminal TALLIX_CONSOLE names (sysop
// keys) or, for a local caller, the BBS's own terminal.
//
// Nothing recorded depends on the wall clock, the time zone, process ids or the name of
// the temporary directory (its path is written as <NODE>). The system log's time stamp
// (the real clock) and process id are left out of its lines.
//
// Not covered: the shell (F5) and the attachable console (the scripted console is headless
// to the door), a caller's link that holds output back, the real terminals' own bytes.
//
// What this program takes from the door: door_main, Session, the Clock and Link interfaces
// (through tests/support/doubles), the program's wait's hang-up (EventWait::process(),
// cleared before each session). Where a restructuring changes these, change the doubles
// here with them, and nothing in what is recorded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/tallix.h"
#include "platform/link.h"
#include "term/keys.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"
#include "tests/support/log_sink.h"
#include "tests/support/sample_node.h"
#include "tests/support/tempdir.h"
#include "vestry/session.h"

namespace tallix::replay {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- text of the record

uint64_t fnv(std::string_view bytes, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Printable ASCII as is, a backslash doubled, every other byte as \xHH.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Bytes as lines "<tag> <offset> <escaped>", broken after each line feed and every 64 bytes.
void write_stream(std::ostream& out, const std::string& tag, std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = std::min(bytes.size(), start + 64);
    const size_t lf = bytes.find('\n', start);
    if (lf != std::string_view::npos && lf < end) end = lf + 1;
    char off[24];
    std::snprintf(off, sizeof off, "%06zu", start);
    out << tag << ' ' << off << ' ' << escaped(bytes.substr(start, end - start)) << '\n';
    start = end;
  }
}

// The screen: a header, then per row its characters (trailing blanks left out) and its
// attributes run-length coded ("07*80").
void write_screen(std::ostream& out, const std::string& label, const Screen& scr) {
  out << "screen " << label << " cursor=" << scr.cursor_row() << ',' << scr.cursor_col()
      << " visible=" << scr.cursor_visible() << " attr=" << std::hex << int(scr.attr()) << std::dec
      << " window=" << scr.window_top() << '-' << scr.window_bottom() << '\n';
  for (int row = 1; row <= Screen::ROWS; ++row) {
    std::string text = scr.row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    char r[8];
    std::snprintf(r, sizeof r, "%02d", row);
    out << " r" << r << " |" << escaped(text) << "|\n";
    out << " a" << r;
    for (int col = 1; col <= Screen::COLS;) {
      const uint8_t a = scr.at(row, col).attr;
      int n = 1;
      while (col + n <= Screen::COLS && scr.at(row, col + n).attr == a) ++n;
      char buf[16];
      std::snprintf(buf, sizeof buf, " %02X*%d", a, n);
      out << buf;
      col += n;
    }
    out << '\n';
  }
}

uint64_t screen_hash(const Screen& scr) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](unsigned v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (int row = 1; row <= Screen::ROWS; ++row)
    for (int col = 1; col <= Screen::COLS; ++col) {
      add(scr.at(row, col).ch);
      add(scr.at(row, col).attr);
    }
  for (int v : {scr.cursor_row(), scr.cursor_col(), int(scr.cursor_visible()), int(scr.attr()),
                scr.window_top(), scr.window_bottom()})
    add(static_cast<unsigned>(v) + 0x100);
  return h;
}

// ---------------------------------------------------------------- the seed's choices

// splitmix64: the same numbers on every machine and library (std distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t next() {
    uint64_t z = (x_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int64_t below(int64_t n) { return n <= 0 ? 0 : static_cast<int64_t>(next() % uint64_t(n)); }
  int64_t range(int64_t lo, int64_t hi) { return lo + below(hi - lo + 1); }
  bool percent(int p) { return below(100) < p; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(below(static_cast<int64_t>(v.size())))];
  }

 private:
  uint64_t x_;
};

struct Timed {
  int64_t ms;
  std::string bytes;
};

enum class LinkMode { Com, Fd, Local };

struct Plan {
  std::string folder;
  bool pcboard_sys = false;  // the pcboard node's settings name PCBOARD.SYS, not USERS.SYS
  bool remote_drop = false;  // the drop file is changed to name a remote call
  std::string drop_named;    // the settings name this drop file instead ("" : as the sample)
  LocalTime start;
  LinkMode mode = LinkMode::Com;
  std::string charset_env;  // TALLIX_CHARSET, "" for none
  std::string tail;
  bool sysop_console = true;
  std::vector<Timed> caller;
  int64_t hang_up_ms = -1;
  std::vector<Timed> console;
  std::vector<std::string> notes;  // what the plan holds, in words
};

const std::vector<std::string> kFolders = {"pcboard", "doorsys", "callinfo", "chain",   "dorinfo",
                                           "gtuser",  "sfdoors", "tribbs",   "userinfo"};

std::string random_text(Rng& r, int n) {
  static const std::string chars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,!?-";
  std::string s;
  for (int i = 0; i < n; ++i) s += chars[static_cast<size_t>(r.below(int64_t(chars.size())))];
  return s;
}

std::string noise(Rng& r, int n) {
  static const std::vector<std::string> pieces = {
      "\x1b",     "\x1b[",    "\x1b[A", "\x1b[2J", "\x1bOP", "\x1b[12;", "\r",
      "\n",       "\b",       "\x7f",   "\x03",    "\x13",   "\x11",     "\x00",
      "\xc3\xa9", "\xe2\x94", "\xff",   "\x80",    "+++",    "\x1b[6n",  "\x1b[0;40R"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (r.percent(50))
      s += static_cast<char>(r.below(256));
    else
      s += r.pick(pieces);
  }
  return s;
}

// A time for an event: mostly within the first seconds (probe, screen, pause), sometimes
// minutes later (chat, the keyboard time-out, the minutes left).
int64_t event_time(Rng& r) {
  const int64_t k = r.below(100);
  if (k < 55) return r.range(0, 4'000);
  if (k < 85) return r.range(4'000, 24'000);
  if (k < 95) return r.range(24'000, 200'000);
  return r.range(200'000, 900'000);
}

Plan make_plan(uint64_t seed) {
  Rng r(seed);
  Plan p;
  p.folder = r.pick(kFolders);
  if (p.folder == "pcboard" && r.percent(50)) {
    p.pcboard_sys = true;
    p.notes.push_back("settings name PCBOARD.SYS");
  }
  static const std::vector<LocalTime> days = {
      {2026, 12, 20}, {2026, 12, 31}, {2027, 2, 28}, {2028, 2, 29}, {2027, 7, 4}};
  p.start = r.pick(days);
  if (r.percent(10)) {
    p.start.hour = 23;
    p.start.minute = static_cast<int>(r.range(54, 59));
  } else {
    p.start.hour = static_cast<int>(r.below(24));
    p.start.minute = static_cast<int>(r.below(60));
  }
  p.start.second = static_cast<int>(r.below(60));

  const int64_t m = r.below(100);
  p.mode = m < 45 ? LinkMode::Com : m < 80 ? LinkMode::Fd : LinkMode::Local;
  p.tail = "TALLIX.CFG";
  if (p.mode == LinkMode::Fd) p.tail += " FD";
  if (p.mode == LinkMode::Local) p.tail += " LOCAL";
  if (p.mode == LinkMode::Com && r.percent(20)) p.tail += r.percent(50) ? " */5" : " *";
  // A few sessions meet a fault of the node: a drop file that is not there, one of no
  // known kind.
  const int64_t fault = r.below(100);
  if (fault < 3)
    p.drop_named = p.folder == "doorsys" || p.folder == "userinfo" ? "TRIBBS.SYS" : "DOOR.SYS";
  if (fault == 3) p.drop_named = "CALLER.XYZ";
  if (!p.drop_named.empty()) p.notes.push_back("settings name " + p.drop_named);
  // Most samples name a local call: most remote plans change that.
  p.remote_drop = p.mode != LinkMode::Local && r.percent(85);
  if (p.remote_drop) p.notes.push_back("drop file names a remote call");

  // The charset: CP437 (nothing said), UTF-8 or the probe's choice, by word or environment.
  const int64_t cs = r.below(100);
  bool automatic = false;
  if (cs < 40) {
  } else if (cs < 50) {
    p.charset_env = "CP437";
  } else if (cs < 60) {
    p.charset_env = "UTF8";
  } else if (cs < 70) {
    p.tail += " UTF8";
  } else if (cs < 85) {
    p.tail += " CHARSET=AUTO";
    automatic = true;
  } else {
    p.charset_env = "AUTO";
    automatic = true;
  }
  if (r.percent(15)) p.tail += " NODE=" + std::to_string(r.range(1, 12));
  if (r.percent(20)) p.tail += " RECORD=SESSIONS.JSONL";

  // The caller's side.
  if (r.percent(30)) {
    p.caller.push_back({0, random_text(r, int(r.range(1, 12)))});
    p.notes.push_back("typed ahead of the probe");
  }
  int64_t probe_answer = -1;
  if (r.percent(70)) {
    probe_answer = r.percent(85) ? r.range(0, 1'900) : r.range(1'900, 3'000);
    std::string answer;
    if (r.percent(8)) {
      answer = "\x1b[1";  // begun, never finished
      p.notes.push_back("probe answer cut short");
    } else {
      const int col = automatic ? (r.percent(50) ? 2 : 3) : int(r.range(1, 80));
      answer = "\x1b[" + std::to_string(r.range(1, 25)) + ";" + std::to_string(col) + "R";
    }
    p.caller.push_back({probe_answer, answer});
    p.notes.push_back("probe answered at " + std::to_string(probe_answer) + " ms");
  }
  const int64_t after_probe = probe_answer >= 0 ? probe_answer : 2'000;
  if (r.percent(20)) {
    p.caller.push_back({after_probe + r.range(1, 300), random_text(r, int(r.range(1, 6)))});
    p.notes.push_back("typed ahead of the pause");
  }
  if (r.percent(25)) {
    const int bursts = int(r.range(1, 5));
    for (int i = 0; i < bursts; ++i)
      p.caller.push_back({event_time(r), noise(r, int(r.range(1, 24)))});
    p.notes.push_back("line noise");
  }
  if (r.percent(70)) {
    static const std::vector<std::string> keys = {"x", "\r", " ", "q", "\x1b", "\x03", "7", "\x08"};
    p.caller.push_back({after_probe + r.range(100, 26'000), r.pick(keys)});
    p.notes.push_back("a key at the pause");
  }
  if (r.percent(20)) {
    p.hang_up_ms = event_time(r);
    p.notes.push_back("hang-up at " + std::to_string(p.hang_up_ms) + " ms");
  }

  // The console's side.
  p.sysop_console = r.percent(80);
  p.notes.push_back(p.sysop_console ? "sysop's console" : "local caller's console");
  if (r.percent(65)) {
    int64_t t = after_probe + r.range(0, 15'000);
    const int count = int(r.range(1, 8));
    for (int i = 0; i < count; ++i) {
      const int64_t k = r.below(100);
      if (k < 8) {
        p.console.push_back({t, extended_key(scan::UP).pc_bytes()});
      } else if (k < 16) {
        p.console.push_back({t, extended_key(scan::DOWN).pc_bytes()});
      } else if (k < 20) {
        p.console.push_back({t, extended_key(scan::LEFT).pc_bytes()});
      } else if (k < 24) {
        p.console.push_back({t, extended_key(scan::RIGHT).pc_bytes()});
      } else if (k < 30) {
        p.console.push_back({t, extended_key(scan::HOME).pc_bytes()});
      } else if (k < 34) {
        p.console.push_back({t, extended_key(scan::F3).pc_bytes()});
      } else if (k < 38) {
        p.console.push_back({t, extended_key(scan::F4).pc_bytes()});
      } else if (k < 42) {
        p.console.push_back({t, extended_key(scan::F7).pc_bytes()});
      } else if (k < 50) {
        p.console.push_back({t, extended_key(scan::F9).pc_bytes()});
      } else if (k < 53) {
        p.console.push_back({t, extended_key(scan::F8).pc_bytes()});
      } else if (k < 56) {
        p.console.push_back(
            {t, extended_key(r.percent(50) ? scan::ALT_X : scan::ALT_N).pc_bytes()});
      } else if (k < 62) {
        // Time taken away, enough for the minutes left to run out.
        const int n = int(r.range(5, 30));
        for (int j = 0; j < n; ++j)
          p.console.push_back({t + j * 50, extended_key(scan::DOWN).pc_bytes()});
        t += n * 50;
        p.notes.push_back("time taken away");
      } else if (k < 68) {
        p.console.push_back({t, r.percent(50) ? "\r" : random_text(r, 1)});
      } else if (k < 72) {
        p.console.push_back({t, "\x1b"});
      } else {
        // Chat: both sides type, the sysop ends it with Esc (or never: the keyboard
        // time-out, the minutes left or a hang-up end it).
        p.console.push_back({t, extended_key(scan::F10).pc_bytes()});
        p.notes.push_back("chat");
        int64_t c = t + r.range(200, 3'000);
        const int lines = int(r.range(0, 3));
        for (int l = 0; l < lines; ++l) {
          const bool caller_types = p.mode != LinkMode::Local && r.percent(50);
          const std::string text = random_text(r, int(r.range(1, 90)));
          for (char ch : text) {
            (caller_types ? p.caller : p.console).push_back({c, std::string(1, ch)});
            c += r.range(30, 400);
          }
          if (r.percent(30)) (caller_types ? p.caller : p.console).push_back({c, "\b"});
          (caller_types ? p.caller : p.console).push_back({c += 100, "\r"});
        }
        if (r.percent(80)) {
          c += r.percent(15) ? r.range(200'000, 400'000) : r.range(100, 5'000);
          p.console.push_back({c, "\x1b"});
          p.notes.push_back("chat ended by Esc");
          if (r.percent(60)) {
            p.console.push_back({c + r.range(100, 3'000), "\r"});  // the Enter after chat
          }
        }
        t = c;
      }
      t += r.range(50, 6'000);
    }
  }
  std::stable_sort(p.caller.begin(), p.caller.end(),
                   [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
  std::stable_sort(p.console.begin(), p.console.end(),
                   [](const Timed& a, const Timed& b) { return a.ms < b.ms; });
  return p;
}

// ---------------------------------------------------------------- the session's doubles

// Thrown when a session does not end: fake time far past any limit, or waits without end.
struct ReplayStuck {};

struct Record;

// What the doubles share: the session, the scripted console that takes the chosen
// console's place, and the record.
struct Stage {
  Session* session = nullptr;
  Console* scripted = nullptr;
  Record* record = nullptr;
  bool swapped = false;
  void take_console();
};

struct Record {
  std::ostringstream console;  // presents, beeps, keys, in order
  std::ostringstream screens;  // whole screens at the chosen points
  std::string sent;
  std::ostringstream sends;  // "<ms> <offset>" whenever the time of a send changed
  std::ostringstream link;   // opens and closes
  int64_t last_send_ms = -1;
  bool full = false;
  uint64_t last_dump_hash = 0;
  std::string last_dump_label;
  int presents = 0;

  void dump(const std::string& label, const Screen& scr) {
    const uint64_t h = screen_hash(scr);
    if (!last_dump_label.empty() && h == last_dump_hash) {
      screens << "screen " << label << " same as " << last_dump_label << '\n';
      return;
    }
    write_screen(screens, label, scr);
    last_dump_hash = h;
    last_dump_label = label;
  }
};

void Stage::take_console() {
  if (swapped || session == nullptr || !session->console_chosen || session->console == scripted)
    return;
  swapped = true;
  scripted->screen() = session->console->screen();
  session->console = scripted;
  record->dump("chosen", scripted->screen());
}

// Times (ms) at which the screen is written in full, whatever happens then.
constexpr int64_t kCheckpoints[] = {1'000, 3'000, 10'000, 25'000, 60'000, 310'000};
// Past this the session is taken as stuck: every limit of the door is far shorter.
constexpr int64_t kStuckMs = 8LL * 3600 * 1000;

class ReplayClock : public FakeClock {
 public:
  ReplayClock(LocalTime start, Stage& stage) : FakeClock(start), stage_(stage) {}
  LocalTime now() override {
    touch();
    return FakeClock::now();
  }
  void sleep_ms(int ms) override {
    touch();
    const int64_t before = monotonic_ms();
    FakeClock::sleep_ms(ms);
    passed(before);
  }
  WaitAnswer wait(std::vector<pollfd>& fds, int timeout_ms) override {
    touch();
    const int64_t before = monotonic_ms();
    const WaitAnswer r = FakeClock::wait(fds, timeout_ms);
    passed(before);
    return r;
  }

 private:
  void touch() {
    stage_.take_console();
    if (stage_.session == nullptr) return;
    if (++calls_ > 20'000'000 || FakeClock::monotonic_ms() > kStuckMs) throw ReplayStuck{};
  }
  // The checkpoints the clock passed since `before`: the screen as it stands (nothing
  // changed while the clock moved).
  void passed(int64_t before) {
    const int64_t now = FakeClock::monotonic_ms();
    for (int64_t mark : kCheckpoints)
      if (before < mark && now >= mark && stage_.session != nullptr)
        stage_.record->dump("at " + std::to_string(mark / 1000) + "s",
                            stage_.session->console->screen());
  }
  Stage& stage_;
  int64_t calls_ = 0;
};

// The caller's link: bytes that arrive at given times, a carrier that drops at a given
// time; a flush drops what has arrived.
class ReplayLink : public FakeLink {
 public:
  ReplayLink(FakeClock& clock, Stage& stage) : clock_(clock), stage_(stage) {}
  void at(int64_t ms, const std::string& bytes) {
    for (char b : bytes) bytes_.emplace_back(ms, static_cast<uint8_t>(b));
  }
  void hang_up_at(int64_t ms) { hang_up_ms_ = ms; }
  // The time of the next byte or hang-up after `now`, -1 when none; nothing while the link
  // is closed (nobody polls it). What is already due wakes no wait: the door reads it before
  // it waits, and a wait that does not read it (a local session's) is not cut short by it.
  int64_t next_after(int64_t now) const {
    if (!is_open()) return -1;
    int64_t n = -1;
    for (const auto& [ms, b] : bytes_)
      if (ms > now) {
        n = ms;
        break;
      }
    if (hang_up_ms_ > now && (n < 0 || hang_up_ms_ < n)) n = hang_up_ms_;
    return n;
  }

  void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
            int fossil) override {
    stage_.take_console();
    FakeLink::open(port, status_word, data_bits, parity, speed, flow, fossil);
    event("open port=" + std::to_string(port) + " fossil=" + std::to_string(fossil) +
          " flow=" + std::to_string(flow));
  }
  void close() override {
    stage_.take_console();
    event("close");
    FakeLink::close();
  }
  void close_for_reinit() override {
    stage_.take_console();
    event("close for re-initialisation");
    FakeLink::close();
  }
  void flush_input() override {
    stage_.take_console();
    while (!bytes_.empty() && bytes_.front().first <= clock_.monotonic_ms()) bytes_.pop_front();
  }
  bool char_waiting() override {
    stage_.take_console();
    return is_open() && !bytes_.empty() && clock_.monotonic_ms() >= bytes_.front().first;
  }
  uint8_t get_char() override {
    if (!char_waiting()) return 0;
    const uint8_t b = bytes_.front().second;
    bytes_.pop_front();
    return b;
  }
  bool carrier_lost() override {
    stage_.take_console();
    return is_open() && hang_up_ms_ >= 0 && clock_.monotonic_ms() >= hang_up_ms_;
  }
  void send(std::string_view bytes) override {
    stage_.take_console();
    if (!is_open() || bytes.empty()) return;
    Record& rec = *stage_.record;
    const int64_t now = clock_.monotonic_ms();
    if (now != rec.last_send_ms) {
      rec.sends << "at " << now << " ms from byte " << rec.sent.size() << '\n';
      rec.last_send_ms = now;
    }
    rec.sent.append(bytes);
  }

 private:
  void event(const std::string& what) {
    stage_.record->link << "at " << clock_.monotonic_ms() << " ms " << what << " (byte "
                        << stage_.record->sent.size() << ")\n";
  }
  FakeClock& clock_;
  Stage& stage_;
  std::deque<std::pair<int64_t, uint8_t>> bytes_;
  int64_t hang_up_ms_ = -1;
};

// The session's console once start-up has chosen one: keys at given times, every
// present() and beep recorded.
// It draws nothing and runs no shell (Console's own answers: headless).
class ReplayConsole : public Console {
 public:
  ReplayConsole(FakeClock& clock, bool sysop, Record& rec)
      : sysop_(sysop), clock_(clock), rec_(rec) {}
  bool is_sysop() const override { return sysop_; }
  void at(int64_t ms, Key key) { keys_.emplace_back(ms, key); }
  // The time of the next key after `now`, -1 when none (as the link's next_after).
  int64_t next_after(int64_t now) const {
    for (const auto& [ms, k] : keys_)
      if (ms > now) return ms;
    return -1;
  }
  Key read_key() override {
    if (keys_.empty() || clock_.monotonic_ms() < keys_.front().first) return {};
    const Key k = keys_.front().second;
    keys_.pop_front();
    rec_.console << "key " << escaped(k.pc_bytes()) << " at " << clock_.monotonic_ms() << " ms\n";
    return k;
  }
  void present() override {
    ++rec_.presents;
    if (rec_.full)
      write_screen(rec_.console, "present " + std::to_string(rec_.presents), screen());
    else
      rec_.console << "present " << hex64(screen_hash(screen())) << '\n';
  }
  void beep() override { rec_.console << "beep at " << clock_.monotonic_ms() << " ms\n"; }

 private:
  bool sysop_;
  FakeClock& clock_;
  Record& rec_;
  std::deque<std::pair<int64_t, Key>> keys_;
};

// ---------------------------------------------------------------- one session

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string time_text(const LocalTime& t) {
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
         two(t.minute) + ":" + two(t.second);
}

const char* end_name(SessionEnd e) {
  switch (e) {
    case SessionEnd::Normal:
      return "normal";
    case SessionEnd::HangUp:
      return "hang-up";
    case SessionEnd::TimedOut:
      return "timed out";
    case SessionEnd::SysopDrop:
      return "sysop drop";
    case SessionEnd::Error:
      return "error trap";
  }
  return "?";
}

// The sample nodes, read once: folder -> file name -> bytes.
using Samples = std::map<std::string, std::map<std::string, std::string>>;

Samples read_samples() {
  Samples out;
  for (const std::string& folder : kFolders)
    for (const auto& e : fs::directory_iterator(test::sample_path(folder)))
      if (e.is_regular_file())
        out[folder][e.path().filename().string()] =
            test::sample_file(folder, e.path().filename().string());
  return out;
}

// The sample's drop file changed to name a remote call at 2400 on COM1 (the samples that
// are remote already stay as they are).
void make_remote(const std::string& folder, std::map<std::string, std::string>& files) {
  auto line = [&](const std::string& name, int n, const std::string& text) {
    files[name] = test::with_line(files.at(name), n, text);
  };
  if (folder == "callinfo") {
    line("CALLINFO.BBS", 2, "0");  // speed code 0: 2400
    line("CALLINFO.BBS", 28, "REMOTE");
    line("CALLINFO.BBS", 29, "COM1");
  } else if (folder == "chain") {
    line("CHAIN.TXT", 20, "2400");
  } else if (folder == "sfdoors") {
    line("SFDOORS.DAT", 5, "2400");
  } else if (folder == "tribbs") {
    line("TRIBBS.SYS", 13, "2400");
    line("TRIBBS.SYS", 14, "2400");
  } else if (folder == "gtuser") {
    files["GTUSER.BBS"] = replace_all(files.at("GTUSER.BBS"), " LOCAL ", " 2400,9600 ");
  } else if (folder == "userinfo") {
    line("DOOR.SYS", 1, "COM1:");
    line("DOOR.SYS", 2, "2400");
    line("USERINFO.DAT", 2, "2400");
  } else if (folder == "pcboard") {
    files["PCBOARD.SYS"] = replace_all(files.at("PCBOARD.SYS"), "Local", "2400 ");
  }
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_whole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A temporary file name of the atomic replace ("<name>.tmp<pid>-<n>-<n>") without its
// numbers, which change from run to run.
std::string stable_name(std::string name) {
  const size_t tmp = name.find(".tmp");
  if (!name.empty() && name[0] == '.' && tmp != std::string::npos)
    name = name.substr(0, tmp + 4) + "<N>";
  return name;
}

// The system log line without its time stamp and process id: "<pri>program: text".
std::string stable_log(const std::string& m) {
  const size_t close = m.find('>');
  const size_t bracket = m.find('[', close == std::string::npos ? 0 : close);
  const size_t end = bracket == std::string::npos ? bracket : m.find("]: ", bracket);
  if (close == std::string::npos || end == std::string::npos) return m;
  // "<pri>Mmm dd hh:mm:ss program[pid]: " : the program is the word before '['.
  const size_t word = m.rfind(' ', bracket);
  const std::string program = m.substr(word + 1, bracket - word - 1);
  return m.substr(0, close + 1) + program + ": " + m.substr(end + 3);
}

struct Outcome {
  std::string exit;
  std::string text;  // the session's record
  bool keyboard_timeout = false, time_expired = false, chat = false, carrier_lost = false;
};

void set_env(const char* name, const std::string& value) {
  if (value.empty())
    ::unsetenv(name);
  else
    ::setenv(name, value.c_str(), 1);
}

Outcome run_session(uint64_t seed, const Samples& samples, const std::string& node,
                    test::LogSink& log, bool full) {
  const Plan plan = make_plan(seed);
  fs::remove_all(node);
  fs::create_directories(node);
  auto files = samples.at(plan.folder);
  if (plan.remote_drop) make_remote(plan.folder, files);
  for (const auto& [name, bytes] : files) write_file(node + "/" + name, bytes);
  if (plan.pcboard_sys) test::set_drop_file(node, "PCBOARD.SYS");
  if (!plan.drop_named.empty()) test::set_drop_file(node, plan.drop_named);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(node))
    before[e.path().filename().string()] = read_whole(e.path().string());

  if (::chdir(node.c_str()) != 0) throw std::runtime_error("cannot enter " + node);
  set_env("TALLIX_CHARSET", plan.charset_env);
  EventWait::process().clear_hang_up();
  const size_t log_before = log.messages().size();

  Record rec;
  rec.full = full;
  Stage stage;
  stage.record = &rec;
  ReplayClock clock(plan.start, stage);
  ReplayLink link(clock, stage);
  ReplayConsole console(clock, plan.sysop_console, rec);
  for (const Timed& t : plan.caller) link.at(t.ms, t.bytes);
  if (plan.hang_up_ms >= 0) link.hang_up_at(plan.hang_up_ms);
  for (const Timed& t : plan.console) console.at(t.ms, Key::of_pc_bytes(t.bytes));
  clock.next_input_ms = [&] {
    const int64_t now = clock.monotonic_ms();
    const int64_t a = console.next_after(now), b = link.next_after(now);
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
  };
  stage.scripted = &console;

  Outcome out;
  std::string end_screen;
  {
    HeadlessConsole early;  // as main's: start-up opens the session's console itself
    Session s(clock, early, link);
    stage.session = &s;
    try {
      door_main(s, plan.tail);
      out.exit = std::string(end_name(s.end_reason)) + (s.ending ? "" : ", before the session end");
    } catch (const ReplayStuck&) {
      out.exit = "stuck";
    } catch (const std::exception& e) {
      out.exit = std::string("escaped door_main: ") + e.what();
    } catch (...) {
      out.exit = "escaped door_main: an exception of another type";
    }
    rec.dump("end", s.console->screen());
    stage.session = nullptr;
  }
  if (::chdir("/") != 0) throw std::runtime_error("cannot leave " + node);

  // The node's path as <NODE> in whatever is recorded, before it is cut into lines.
  auto stable = [&](const std::string& text) { return replace_all(text, node, "<NODE>"); };
  std::ostringstream o;
  o << "seed " << seed << '\n';
  o << "plan node=" << plan.folder << " start=" << time_text(plan.start) << " tail=\"" << plan.tail
    << "\" charset_env=\"" << plan.charset_env << "\"\n";
  for (const std::string& n : plan.notes) o << "plan " << n << '\n';
  for (const Timed& t : plan.caller)
    o << "plan caller at " << t.ms << " ms: " << escaped(t.bytes) << '\n';
  for (const Timed& t : plan.console)
    o << "plan console at " << t.ms << " ms: " << escaped(t.bytes) << '\n';
  o << "exit " << out.exit << '\n';
  o << "clock end " << clock.monotonic_ms() << " ms, " << time_text(clock.now()) << '\n';
  o << rec.link.str();
  o << "sent " << rec.sent.size() << " bytes\n";
  o << rec.sends.str();
  write_stream(o, "sent", stable(rec.sent));
  o << stable(rec.console.str());
  o << stable(rec.screens.str());
  const auto& msgs = log.messages();
  for (size_t i = log_before; i < msgs.size(); ++i)
    write_stream(o, "log", stable(stable_log(msgs[i])) + "\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(node)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = node + "/" + name;
    if (!fs::is_regular_file(fs::symlink_status(path))) {
      o << "file " << stable_name(name) << " is not a plain file\n";
      continue;
    }
    const std::string bytes = read_whole(path);
    const auto was = before.find(name);
    if (was != before.end() && was->second == bytes) {
      o << "file " << name << " unchanged\n";
      continue;
    }
    o << "file " << stable_name(name) << " size=" << bytes.size() << '\n';
    write_stream(o, "file", stable(bytes));
  }
  for (const auto& [name, bytes] : before)
    if (!fs::exists(node + "/" + name)) o << "file " << name << " removed\n";

  out.text = o.str();
  const std::string all_text = rec.sent + rec.screens.str();
  out.keyboard_timeout = all_text.find("Keyboard timeout") != std::string::npos;
  out.time_expired = all_text.find("time has expired") != std::string::npos;
  out.chat = all_text.find("Sysop CHAT active") != std::string::npos;
  out.carrier_lost = rec.screens.str().find("Carrier lost") != std::string::npos;
  return out;
}

// ---------------------------------------------------------------- the runs and the compare

struct Options {
  uint64_t first = 0, last = 299;
  std::string out, compare_a, compare_b;
  bool full = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "session_replay: " << why << "\n"
            << "usage: session_replay --seeds FIRST..LAST --out DIR [--full]\n"
            << "       session_replay --compare DIR_A DIR_B\n";
  std::exit(2);
}

int run_all(const Options& opt) {
  fs::create_directories(opt.out + "/sessions");
  const test::TempDir root;  // removed on every way out
  const std::string node = root.path() + "/node";
  test::LogSink log;
  set_env("TALLIX_SYSLOG_SOCKET", log.path());
  const Samples samples = read_samples();

  std::ofstream digest(opt.out + "/digest.txt", std::ios::trunc);
  std::map<std::string, int> exits, kinds;
  int keyboard = 0, expired = 0, chats = 0, carrier = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint64_t seed = opt.first; seed <= opt.last; ++seed) {
    const Outcome o = run_session(seed, samples, node, log, opt.full);
    write_file(opt.out + "/sessions/" + std::to_string(seed) + ".txt", o.text);
    digest << seed << ' ' << hex64(fnv(o.text)) << ' ' << o.exit << '\n';
    ++exits[o.exit];
    ++kinds[make_plan(seed).folder];
    keyboard += o.keyboard_timeout;
    expired += o.time_expired;
    chats += o.chat;
    carrier += o.carrier_lost;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::ofstream summary(opt.out + "/summary.txt", std::ios::trunc);
  summary << "seeds " << opt.first << ".." << opt.last << "\n";
  for (const auto& [k, n] : kinds) summary << "node " << k << ": " << n << "\n";
  for (const auto& [e, n] : exits) summary << "exit " << e << ": " << n << "\n";
  summary << "keyboard time-out: " << keyboard << "\ntime expired: " << expired
          << "\nchat: " << chats << "\ncarrier lost shown: " << carrier << "\n";
  std::cerr << "session_replay: " << (opt.last - opt.first + 1) << " sessions in " << secs
            << " s, written to " << opt.out << "\n";
  return 0;
}

std::map<std::string, std::string> read_digest(const std::string& dir) {
  std::ifstream f(dir + "/digest.txt");
  if (!f) usage("no digest.txt in " + dir);
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(f, line)) {
    const size_t sp = line.find(' ');
    out[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) out.push_back(line);
  return out;
}

// Where two records first differ, in words: the byte of a stream, the cell of a screen,
// else the line.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "the same";
  if (i == a.size() || i == b.size())
    return "line " + std::to_string(i + 1) + ": one record ends, the other has \"" +
           (i < a.size() ? a[i] : b[i]) + "\"";
  const std::string& x = a[i];
  const std::string& y = b[i];
  std::string where = "line " + std::to_string(i + 1);
  // The section the line belongs to: the nearest header above it.
  std::string section;
  for (size_t k = i + 1; k-- > 0;)
    if (a[k].rfind("screen ", 0) == 0 || a[k].rfind("file ", 0) == 0) {
      section = a[k];
      break;
    }
  auto tag_of = [](const std::string& l) { return l.substr(0, l.find(' ')); };
  const std::string tag = tag_of(x);
  if ((tag == "sent" || tag == "file" || tag == "log") && tag_of(y) == tag && x.size() > 12 &&
      y.size() > 12 && x[tag.size() + 7] == ' ') {
    const size_t off = std::stoul(x.substr(tag.size() + 1, 6));
    const std::string bx = unescaped(x.substr(tag.size() + 8));
    const std::string by = unescaped(y.substr(tag.size() + 8));
    size_t k = 0;
    while (k < bx.size() && k < by.size() && bx[k] == by[k]) ++k;
    std::string what = tag == "sent"  ? "caller's byte "
                       : tag == "log" ? "system log byte "
                                      : section + ", byte ";
    return where + ": " + what + std::to_string(off + k) + ": " +
           (k < bx.size() ? escaped(bx.substr(k, 16)) : "(end)") + " vs " +
           (k < by.size() ? escaped(by.substr(k, 16)) : "(end)");
  }
  if (x.size() > 4 && x[0] == ' ' && (x[1] == 'r' || x[1] == 'a')) {
    const std::string row = x.substr(2, 2);
    if (x[1] == 'r') {
      const std::string tx = unescaped(x.substr(6, x.size() - 7));
      const std::string ty = unescaped(y.substr(6, y.size() - 7));
      size_t k = 0;
      while (k < tx.size() && k < ty.size() && tx[k] == ty[k]) ++k;
      return where + ": " + section + ": character at row " + row + " column " +
             std::to_string(k + 1) + ": \"" + escaped(tx.substr(k, 20)) + "\" vs \"" +
             escaped(ty.substr(k, 20)) + "\"";
    }
    auto expand = [](const std::string& l) {
      std::vector<std::string> cells;
      std::istringstream in(l.substr(4));
      std::string run;
      while (in >> run) {
        const size_t star = run.find('*');
        for (int n = std::stoi(run.substr(star + 1)); n > 0; --n)
          cells.push_back(run.substr(0, star));
      }
      return cells;
    };
    const auto cx = expand(x), cy = expand(y);
    size_t k = 0;
    while (k < cx.size() && k < cy.size() && cx[k] == cy[k]) ++k;
    return where + ": " + section + ": attribute at row " + row + " column " +
           std::to_string(k + 1) + ": " + (k < cx.size() ? cx[k] : "?") + " vs " +
           (k < cy.size() ? cy[k] : "?");
  }
  return where + ": \"" + x + "\" vs \"" + y + "\"";
}

int compare(const std::string& a, const std::string& b) {
  const auto da = read_digest(a), db = read_digest(b);
  std::vector<std::string> seeds;
  for (const auto& [seed, _] : da) seeds.push_back(seed);
  for (const auto& [seed, _] : db)
    if (!da.count(seed)) seeds.push_back(seed);
  std::sort(seeds.begin(), seeds.end(), [](const std::string& x, const std::string& y) {
    return std::stoull(x) < std::stoull(y);
  });
  int differ = 0;
  for (const std::string& seed : seeds) {
    const auto x = da.find(seed), y = db.find(seed);
    if (x != da.end() && y != db.end() && x->second == y->second) continue;
    if (++differ > 10) continue;
    if (x == da.end() || y == db.end()) {
      std::cout << "session " << seed << ": only in " << (x == da.end() ? b : a) << "\n";
      continue;
    }
    std::cout << "session " << seed << " differs (" << x->second << " | " << y->second << ")\n  "
              << first_difference(lines_of(a + "/sessions/" + seed + ".txt"),
                                  lines_of(b + "/sessions/" + seed + ".txt"))
              << "\n";
  }
  if (differ == 0) {
    std::cout << "the same: " << seeds.size() << " sessions\n";
    return 0;
  }
  std::cout << differ << " of " << seeds.size() << " sessions differ\n";
  return 1;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seeds" && i + 1 < argc) {
      const std::string v = argv[++i];
      const size_t dots = v.find("..");
      try {
        o.first = std::stoull(v.substr(0, dots));
        o.last = dots == std::string::npos ? o.first : std::stoull(v.substr(dots + 2));
      } catch (const std::exception&) {
        usage("--seeds takes FIRST..LAST");
      }
      if (o.last < o.first) usage("--seeds: LAST is below FIRST");
    } else if (a == "--out" && i + 1 < argc) {
      o.out = argv[++i];
    } else if (a == "--full") {
      o.full = true;
    } else if (a == "--compare" && i + 2 < argc) {
      o.compare_a = argv[++i];
      o.compare_b = argv[++i];
    } else {
      usage("unknown argument " + a);
    }
  }
  if (o.compare_a.empty() && o.out.empty()) usage("--out DIR or --compare DIR_A DIR_B");
  return o;
}

}  // namespace tallix::replay

int main(int argc, char** argv) {
  using namespace tallix::replay;
  const Options opt = parse(argc, argv);
  if (!opt.compare_a.empty()) return compare(opt.compare_a, opt.compare_b);
  std::string out = opt.out;
  if (!out.empty() && out[0] != '/') out = fs::absolute(out).string();
  Options run = opt;
  run.out = out;
  // The door must meet no terminal: start-up would take it as the local console. Its
  // environment is the plan's alone.
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) {
    std::cerr << "session_replay: cannot put /dev/null on standard input and output\n";
    return 2;
  }
  for (const char* name :
       {"TALLIX_CONSOLE", "TALLIX_CHARSET", "TALLIX_RECORD", "TALLIX_RUN_DIR", "NODE", "IRQ",
        "PCBDAT", "TALLIX_COM1", "TALLIX_COM2", "TALLIX_COM3", "TALLIX_COM4"})
    ::unsetenv(name);
  for (char d = 'A'; d <= 'Z'; ++d) ::unsetenv((std::string("TALLIX_DRIVE_") + d).c_str());
  ::setenv("TZ", "UTC", 1);
  try {
    return run_all(run);
  } catch (const std::exception& e) {
    std::cerr << "session_replay: " << e.what() << "\n";
    return 2;
  }
}
