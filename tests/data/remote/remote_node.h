// A remote PCBoard node for the tests and benchmarks that run the built door as a
// separate process with a pseudo-terminal caller: the sample node copied to a temporary
// directory, with a real connect speed and COM1 in its PCBOARD.SYS.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/run_dir.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test::remote {

inline std::string tallix_program() { return std::string(TALLIX_BUILD_DIR) + "/tallix"; }

// Offsets in PCBOARD.SYS that the remote tests patch or read.
constexpr size_t PCB_CONNECT_SPEED = 18;  // five characters
constexpr size_t PCB_SYSOP_FLAG = 8;
constexpr size_t PCB_MINUTES_USED = 54;   // int16
constexpr size_t PCB_LOGON_MINUTE = 52;   // int16
constexpr size_t PCB_COM_PORT = 125;      // one digit
constexpr size_t PCB_MINUTES_LEFT = 109;  // int16
constexpr size_t USERS_SYS_TIME = 134;    // "HH:MM" and a blank

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline int16_t int16_at(const std::string& bytes, size_t offset) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes.at(offset)) |
                              (static_cast<uint8_t>(bytes.at(offset + 1)) << 8));
}

inline int minute_of_day_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_hour * 60 + tm.tm_min;
}

// The sample PCBoard node, made remote: the caller is on COM1 at `speed`.
class RemoteNode {
 public:
  explicit RemoteNode(const std::string& speed = "9600") {
    copy_sample("pcboard", dir_.path());
    std::string sys = dir_.read("PCBOARD.SYS");
    std::string field = (speed + "     ").substr(0, 5);
    sys.replace(PCB_CONNECT_SPEED, 5, field);
    sys[PCB_COM_PORT] = '1';
    dir_.write("PCBOARD.SYS", sys);
    pcboard_sys_before_ = sys;
  }

  const TempDir& dir() const { return dir_; }
  std::string path() const { return dir_.path(); }
  std::string pcboard_sys() const { return dir_.read("PCBOARD.SYS"); }
  const std::string& pcboard_sys_before() const { return pcboard_sys_before_; }
  int16_t logon_minute() const { return int16_at(pcboard_sys_before_, PCB_LOGON_MINUTE); }

  // The minutes used that a write-back between minute_before and minute_after (of the
  // day) can have put into PCBOARD.SYS.
  bool minutes_used_written(int minute_before, int minute_after) const {
    int16_t got = int16_at(pcboard_sys(), PCB_MINUTES_USED);
    for (int m : {minute_before, minute_after}) {
      int used = m - logon_minute();
      if (used < 0) used += 1440;
      if (got == used) return true;
    }
    return false;
  }

 private:
  TempDir dir_;
  std::string pcboard_sys_before_;
};

// Starts argv in `cwd`. Standard input and output are tty_fd (which also becomes its
// controlling terminal, in a session of its own), or /dev/null when tty_fd is -1; standard
// error is /dev/null. TALLIX_CONSOLE and TALLIX_COM* of the caller are not passed on; env
// entries are "NAME=value".
inline pid_t spawn_on(const std::string& cwd, const std::vector<std::string>& argv, int tty_fd,
                      const std::vector<std::string>& env = {}) {
  std::vector<std::string> unset = {"TALLIX_CONSOLE"};
  for (int n = 0; n <= 8; ++n) unset.push_back("TALLIX_COM" + std::to_string(n));
  return spawn(argv, {.cwd = cwd,
                      .stdin_fd = tty_fd,
                      .stdout_fd = tty_fd,
                      .new_session = true,
                      .controlling_tty = tty_fd,
                      .unset_env = unset,
                      .env = env});
}

// Starts the door in `cwd` with the given arguments, as spawn_on does.
inline pid_t start_door(const std::string& cwd, const std::vector<std::string>& args, int tty_fd,
                        const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{tallix_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_on(cwd, argv, tty_fd, env);
}

// The caller's line: the serial device (TALLIX_COM1 names the pseudo-terminal) or the
// connection on standard input/output (FD on the command tail).
enum class Line { COM1, FD };

inline const char* line_name(Line l) { return l == Line::COM1 ? "Com1" : "Fd"; }

// Starts the door on `node` with `caller` on `line`; `env` adds variables.
inline pid_t start_on(Line line, const std::string& node_path, PtyPair& caller,
                      const std::vector<std::string>& env = {}) {
  std::vector<std::string> all = env;
  if (line == Line::COM1) {
    all.push_back("TALLIX_COM1=" + caller.slave_path());
    return start_door(node_path, {"TALLIX.CFG"}, -1, all);
  }
  return start_door(node_path, {"TALLIX.CFG", "FD"}, caller.slave(), all);
}

// How a call goes away: the caller hangs up, or a signal comes to the door.
enum class Event { HANG_UP, SIGHUP_SIGNAL, SIGTERM_SIGNAL, SIGINT_SIGNAL, SIGQUIT_SIGNAL };

inline const char* event_name(Event e) {
  switch (e) {
    case Event::HANG_UP:
      return "HangUp";
    case Event::SIGHUP_SIGNAL:
      return "Sighup";
    case Event::SIGTERM_SIGNAL:
      return "Sigterm";
    case Event::SIGINT_SIGNAL:
      return "Sigint";
    case Event::SIGQUIT_SIGNAL:
      return "Sigquit";
  }
  return "?";
}

inline void deliver(Event e, PtyPair& caller, pid_t pid) {
  switch (e) {
    case Event::HANG_UP:
      caller.hang_up();
      break;
    case Event::SIGHUP_SIGNAL:
      ::kill(pid, SIGHUP);
      break;
    case Event::SIGTERM_SIGNAL:
      ::kill(pid, SIGTERM);
      break;
    case Event::SIGINT_SIGNAL:
      ::kill(pid, SIGINT);
      break;
    case Event::SIGQUIT_SIGNAL:
      ::kill(pid, SIGQUIT);
      break;
  }
}

inline bool still_running(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

inline int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Acts as the caller's terminal during the ANSI probe: waits for the cursor-position
// request and, when `answers`, replies as a terminal at row 12, column 40. Returns what
// arrived up to the request.
inline std::string meet_probe(PtyPair& caller, bool answers, int timeout_ms = 3000) {
  std::string got = caller.read_until("\x1b[6n", timeout_ms);
  if (answers && got.find("\x1b[6n") != std::string::npos) caller.write("\x1b[12;40R");
  return got;
}

constexpr const char* CONTINUE_PROMPT = "- Press any key to continue -";

// What a terminal shows of bytes: escape sequences (ESC [ ... final byte) taken out.
inline std::string visible_text(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

// --- Measuring a door process (for the benchmarks) ---

// Processors this process may run on, as nproc counts them.
inline long cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}

// Nanoseconds that process pid has run on a processor (the first field of
// /proc/<pid>/schedstat), or -1 when it cannot be read.
inline long long cpu_ns_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

// A numeric field of /proc/<pid>/status ("voluntary_ctxt_switches", "VmHWM" in kB), or -1.
inline long long status_field_of(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    return std::atoll(line.c_str() + name.size() + 1);
  }
  return -1;
}

// How a measured door process ended.
struct Ended {
  bool ok = false;  // ended by itself with exit code 0 within the time
  int exit_code = -1;
  double cpu_s = 0;  // user + system time of the whole process
  long max_rss_kib = 0;
};

// Waits for pid at most timeout_ms (then kills it) and collects its resource use.
inline Ended wait_measured(pid_t pid, int timeout_ms) {
  Ended e;
  int64_t deadline = steady_ms() + timeout_ms;
  int status = 0;
  rusage ru{};
  for (;;) {
    pid_t w = ::wait4(pid, &status, WNOHANG, &ru);
    if (w == pid) break;
    if (steady_ms() >= deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &ru);
      return e;
    }
    ::poll(nullptr, 0, 5);
  }
  auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  e.cpu_s = secs(ru.ru_utime) + secs(ru.ru_stime);
  e.max_rss_kib = ru.ru_maxrss;
  if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
  e.ok = e.exit_code == 0;
  return e;
}

}  // namespace tallix::test::remote
