// Runs of the built door, or of the floor program beside it, for one remote caller over FD
// on the DOOR.SYS sample node: one process measured alone, or many started at once, each on
// a pseudo-terminal of its own with the bench as every caller's terminal. The caller answers
// the ANSI probe at once and presses a key as soon as the prompt's last byte is there.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"

namespace tallix::bench {

using tallix::test::copy_sample;
using tallix::test::PtyPair;
using tallix::test::set_log;
using tallix::test::TempDir;
using tallix::test::remote::spawn_on;

inline constexpr const char* PROBE = "\x1b[6n";
inline constexpr const char* PROBE_ANSWER = "\x1b[12;40R";

inline double now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Raises the soft limit of open descriptors to `want` (at most the hard limit); returns the
// limit now in force.
inline long raise_open_files(long want) {
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur != RLIM_INFINITY && static_cast<long>(rl.rlim_cur) < want) {
    rlim_t cap = rl.rlim_max == RLIM_INFINITY
                     ? static_cast<rlim_t>(want)
                     : std::min<rlim_t>(rl.rlim_max, static_cast<rlim_t>(want));
    rl.rlim_cur = cap;
    ::setrlimit(RLIMIT_NOFILE, &rl);
    ::getrlimit(RLIMIT_NOFILE, &rl);
  }
  return rl.rlim_cur == RLIM_INFINITY ? want : static_cast<long>(rl.rlim_cur);
}

// The door built beside the bench, a second build of it (the packaged link), or the floor.
enum class Who { DOOR, PACKAGED, FLOOR };

// What both programs show: every byte up to the prompt's last one, captured from the door.
struct Screen {
  std::string bytes;  // from the start, the probe included
  std::string tail;   // the last bytes, to know the prompt is complete
  std::string file;   // bytes stored for the floor program
};

// One node: a copy of the DOOR.SYS sample with its node number, its log where asked.
class Node {
 public:
  Node(int number, const std::string& shared_log) {
    copy_sample("doorsys", dir_.path());
    std::filesystem::remove(dir_.file("README.md"));
    std::string sys = dir_.read("DOOR.SYS");
    // Line 4 is the node number.
    size_t at = 0;
    for (int line = 1; line < 4; ++line) at = sys.find("\r\n", at) + 2;
    size_t end = sys.find("\r\n", at);
    sys.replace(at, end - at, std::to_string(number));
    dir_.write("DOOR.SYS", sys);
    log_ = dir_.file("TALLIX.LOG");
    if (!shared_log.empty()) {
      set_log(dir_.path(), shared_log);
      log_ = shared_log;
    }
  }
  std::string path() const { return dir_.path(); }
  const std::string& log() const { return log_; }

 private:
  TempDir dir_;
  std::string log_;
};

// The door is the one built beside the bench, or TALLIX_BENCH_DOOR (another build of it, to
// compare links or options).
inline std::string door_program() {
  const char* other = std::getenv("TALLIX_BENCH_DOOR");
  return other && *other ? other : tallix::test::remote::tallix_program();
}

// The packaged build of the door (the release preset's link), when the bench is given one:
// TALLIX_BENCH_PACKAGED_DOOR, "" when unset.
inline std::string packaged_door_program() {
  const char* named = std::getenv("TALLIX_BENCH_PACKAGED_DOOR");
  return named && *named ? named : "";
}

inline std::vector<std::string> argv_of(Who who, const Node& node, const Screen& screen) {
  if (who == Who::DOOR) return {door_program(), "TALLIX.CFG", "FD"};
  if (who == Who::PACKAGED) return {packaged_door_program(), "TALLIX.CFG", "FD"};
  return {FLOOR_PROGRAM, screen.file, "DOOR.SYS", node.log()};
}

// The proportional set size of process pid in KiB (its private pages, and its share of
// the pages it shares with others), or -1 when it cannot be read.
inline long long pss_kib_of(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
  if (f == nullptr) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "Pss: %lld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Reads what is there on fd (non-blocking) onto seen; false at end of file or error.
inline bool drain(int fd, std::string& seen) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Waits for pid at most timeout_ms, collecting its resource use; kills it when late.
inline bool reap(pid_t pid, int timeout_ms, rusage& ru, int& status) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);
    ::close(pidfd);
  }
  if (::wait4(pid, &status, WNOHANG, &ru) == pid)
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::kill(pid, SIGKILL);
  ::wait4(pid, &status, 0, &ru);
  return false;
}

inline double cpu_ms(const rusage& ru) {
  auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// The door's screen for the floor program: a door run whose output is kept until the
// continue prompt has come and the line has been quiet for a moment.
inline Screen capture_screen(const std::string& dir) {
  Node node(1, "");
  PtyPair line;
  pid_t pid = spawn_on(node.path(), argv_of(Who::DOOR, node, {}), line.slave(), {});
  std::string seen = line.read_until(PROBE, 5000);
  line.write(PROBE_ANSWER);
  seen += line.read_until(tallix::test::remote::CONTINUE_PROMPT, 5000);
  seen += line.read_for(300);
  line.write("x");
  rusage ru{};
  int status = 0;
  bool ok = reap(pid, 10000, ru, status);
  if (!ok || seen.find(PROBE) == std::string::npos ||
      seen.find(tallix::test::remote::CONTINUE_PROMPT) == std::string::npos)
    throw std::runtime_error("the door did not show its screen and prompt");
  Screen s;
  s.bytes = seen;
  s.tail = seen.substr(seen.size() - std::min<size_t>(seen.size(), 24));
  s.file = dir + "/SCREEN.BIN";
  FILE* f = std::fopen(s.file.c_str(), "wb");
  if (!f || std::fwrite(seen.data(), 1, seen.size(), f) != seen.size() || std::fclose(f) != 0)
    throw std::runtime_error("cannot write " + s.file);
  return s;
}

// One process alone, with a terminal of its own for the caller.
struct Single {
  bool ok = false;
  double start_ms = 0;  // start to the prompt's last byte
  double hwm_mib = 0;   // VmHWM at the pause
  double exit_ms = 0;   // key to the end of the process
};

// `env` goes to the process; a console pseudo-terminal, when given, is drained meanwhile.
inline Single run_single(Who who, const Screen& screen, const std::vector<std::string>& env = {},
                         PtyPair* console = nullptr) {
  Single r;
  Node node(1, "");
  PtyPair line;
  std::string seen, console_seen;
  const size_t screen_after_probe = screen.bytes.size() - screen.bytes.find(PROBE);
  const double t0 = now_ms();
  pid_t pid = spawn_on(node.path(), argv_of(who, node, screen), line.slave(), env);
  bool answered = false;
  double t1 = 0;
  const double deadline = t0 + 10000;
  while (now_ms() < deadline) {
    pollfd p[2] = {{line.master(), POLLIN, 0}, {console ? console->master() : -1, POLLIN, 0}};
    ::poll(p, 2, 100);
    if (console) drain(console->master(), console_seen);
    if (!drain(line.master(), seen)) break;
    size_t probe = seen.find(PROBE);
    if (!answered && probe != std::string::npos) {
      line.write(PROBE_ANSWER);
      answered = true;
    }
    if (answered && seen.size() - probe >= screen_after_probe &&
        seen.find(screen.tail, probe) != std::string::npos) {
      t1 = now_ms();
      break;
    }
  }
  if (t1 > 0) {
    // The process is now asleep waiting for the key; its peak so far is the pause's peak.
    for (int i = 0; i < 10; ++i) {
      ::poll(nullptr, 0, 10);
      if (console) drain(console->master(), console_seen);
    }
    r.hwm_mib = double(tallix::test::remote::status_field_of(pid, "VmHWM")) / 1024.0;
  }
  const double t2 = now_ms();
  line.write("x");
  rusage ru{};
  int status = 0;
  bool ended = false;
  if (console) {
    // The console must keep being read while the door draws its last screen.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (pidfd >= 0 && now_ms() < t2 + 10000) {
      pollfd p[2] = {{pidfd, POLLIN, 0}, {console->master(), POLLIN, 0}};
      ::poll(p, 2, 100);
      drain(console->master(), console_seen);
      if (p[0].revents & POLLIN) break;
    }
    if (pidfd >= 0) ::close(pidfd);
  }
  ended = reap(pid, 10000, ru, status);
  const double t3 = now_ms();
  r.ok = ended && t1 > 0 && r.hwm_mib > 0;
  r.start_ms = t1 - t0;
  r.exit_ms = t3 - t2;
  return r;
}

// Many processes started at once, each with its own caller's terminal.
struct Fleet {
  int failed = 0;
  double cpu_ms_per_node = 0;
  double pss_kib_per_node = 0;  // with every node at its pause at once (hold_keys)
  double wall_ms = 0;
  // The shared log: lines in all, lines not whole, nodes with exactly one line.
  int log_lines = 0;
  int torn_lines = 0;
  int nodes_logged = 0;
};

// With `hold_keys`, no caller presses the key until every node shows its prompt; then the
// nodes' proportional memory is read, all of them pausing at once.
inline Fleet run_fleet(Who who, int count, const Screen& screen, bool hold_keys = false) {
  TempDir shared;
  const std::string log = shared.file("SHARED.LOG");
  struct Caller {
    std::unique_ptr<Node> node;
    std::unique_ptr<PtyPair> line;
    pid_t pid = -1;
    std::string seen;
    enum { PROBE_WAIT, SCREEN, DONE } state = PROBE_WAIT;
  };
  std::vector<Caller> callers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Caller& c = callers[static_cast<size_t>(i)];
    c.node = std::make_unique<Node>(i + 1, log);
    c.line = std::make_unique<PtyPair>();
  }
  const size_t screen_after_probe = screen.bytes.size() - screen.bytes.find(PROBE);
  const double t0 = now_ms();
  for (Caller& c : callers) {
    c.pid = spawn_on(c.node->path(), argv_of(who, *c.node, screen), c.line->slave(), {});
    c.line->close_slave();  // the process has it; the bench keeps only the caller's side
  }
  int waiting = count;
  const double deadline = t0 + 60000;
  std::vector<pollfd> fds;
  std::vector<Caller*> who_of;
  while (waiting > 0 && now_ms() < deadline) {
    fds.clear();
    who_of.clear();
    for (Caller& c : callers) {
      if (c.state == Caller::DONE) continue;
      fds.push_back({c.line->master(), POLLIN, 0});
      who_of.push_back(&c);
    }
    ::poll(fds.data(), fds.size(), 200);
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Caller& c = *who_of[k];
      bool open = drain(c.line->master(), c.seen);
      size_t probe = c.seen.find(PROBE);
      if (c.state == Caller::PROBE_WAIT && probe != std::string::npos) {
        c.line->write(PROBE_ANSWER);
        c.state = Caller::SCREEN;
      }
      if (c.state == Caller::SCREEN && c.seen.size() - probe >= screen_after_probe &&
          c.seen.find(screen.tail, probe) != std::string::npos) {
        if (!hold_keys) c.line->write("x");
        c.state = Caller::DONE;
        --waiting;
      } else if (!open) {
        c.state = Caller::DONE;  // the process went away early: counted as failed below
        c.pid = -c.pid;
        --waiting;
      }
    }
  }
  Fleet f;
  if (hold_keys) {
    // Every node is asleep at its pause now (or gone, and counted as failed below).
    ::poll(nullptr, 0, 50);
    long long pss = 0;
    for (Caller& c : callers) pss += c.pid > 0 ? std::max(0LL, pss_kib_of(c.pid)) : 0;
    f.pss_kib_per_node = double(pss) / count;
    for (Caller& c : callers)
      if (c.pid > 0) c.line->write("x");
  }
  double cpu = 0;
  for (Caller& c : callers) {
    rusage ru{};
    int status = 0;
    pid_t pid = c.pid < 0 ? -c.pid : c.pid;
    int left = static_cast<int>(std::max(deadline - now_ms(), 1000.0));
    bool ok = reap(pid, left, ru, status);
    if (!ok || c.pid < 0 || c.state != Caller::DONE) ++f.failed;
    cpu += cpu_ms(ru);
  }
  f.wall_ms = now_ms() - t0;
  f.cpu_ms_per_node = cpu / count;

  // One whole line per node, CR LF ended, none torn: "<name> (<level>/<node>) ..." for the
  // door, the floor's fixed line for the floor.
  std::string text;
  try {
    text = shared.read("SHARED.LOG");
  } catch (const std::exception&) {
  }
  std::set<int> nodes;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) {
      ++f.torn_lines;
      break;
    }
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    ++f.log_lines;
    int node = 0;
    if (who == Who::FLOOR) {
      if (line.rfind("FLOOR CALLER", 0) != 0) ++f.torn_lines;
    } else if (std::sscanf(line.c_str(), "PAT SAMPLE (20/%d)", &node) == 1 &&
               line.find("Status=") != std::string::npos &&
               line.find("BYTES:") != std::string::npos) {
      if (!nodes.insert(node).second) ++f.torn_lines;
    } else {
      ++f.torn_lines;
    }
  }
  f.nodes_logged = who == Who::FLOOR ? f.log_lines - f.torn_lines : static_cast<int>(nodes.size());
  return f;
}

inline bool log_whole(const Fleet& f, int count) {
  return f.log_lines == count && f.torn_lines == 0 && f.nodes_logged == count;
}

}  // namespace tallix::bench
