// Emulations of the Linux BBSes that start the door, for the launch-mode and read-back
// tests: the drop files they write, the environment and the way they start a door, and
// what they read back from the drop file once the door has ended. Built from what those
// BBSes were seen to do when the door ran under them; no BBS is installed or run here.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/pty.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"

namespace tallix::test::bbs {

using remote::steady_ms;

// ---- Text helpers ----

// The lines of a text file as fgets hands them over: split after each LF, a CR kept.
inline std::vector<std::string> raw_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

// The lines without their line ends.
inline std::vector<std::string> plain_lines(const std::string& text) {
  std::vector<std::string> out = raw_lines(text);
  for (auto& l : out) {
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  }
  return out;
}

inline std::string join_lines(const std::vector<std::string>& lines, const char* end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// ---- The caller's account as the BBS keeps it ----

// What a DOOR.SYS-reading BBS holds for the caller and may change from the drop file.
struct Account {
  int level = 20;
  std::string flags = "ABX";  // flag letters
  std::string expire = "12/31/27";
  int64_t downloads = 9;  // files, all time
  int64_t uploads = 2;
  int64_t download_bytes = 900 * 1024;
  int64_t upload_bytes = 300 * 1024;
  int64_t credits = 2 * 1024 * 1024;
  int64_t today_download_bytes = 100 * 1024;
  int64_t time_credits = 14;  // minutes
  bool operator==(const Account&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Account& a) {
  return os << "{level " << a.level << ", flags " << a.flags << ", expire " << a.expire
            << ", downloads " << a.downloads << ", download bytes " << a.download_bytes
            << ", credits " << a.credits << ", today's bytes " << a.today_download_bytes
            << ", time credits " << a.time_credits << "}";
}

constexpr int SYNCHRONET_SYSOP_LEVEL = 90;

// Synchronet's two DOOR.SYS types: "GAP (extended) 52 lines" and "GAP (original) 31 lines".
enum class DoorSysType { EXTENDED_52, ORIGINAL_31 };

// The environment Synchronet gives a native door (a DOS door gets PCBNODE, PCBDRIVE and
// PCBDIR as well; a native one does not): the node directory ending in "/", the node
// number, its own directories, the protocol log, the date in pieces (DAY with a leading
// blank), TERM=pc3.
inline std::vector<std::string> synchronet_native_env(const std::string& root, int node) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string node_dir = root + "/node" + std::to_string(node) + "/";
  return {"SBBSNODE=" + node_dir,
          "SBBSNNUM=" + std::to_string(node),
          "SBBSCTRL=" + root + "/ctrl/",
          "SBBSDATA=" + root + "/data/",
          "SBBSEXEC=" + root + "/exec/",
          "DSZLOG=" + node_dir + "PROTOCOL.LOG",
          "DAY= " + std::to_string(tm.tm_mday),
          std::string("WEEKDAY=") + days[tm.tm_wday],
          "MONTH=" + std::to_string(tm.tm_mon + 1),
          std::string("MONTHNAME=") + months[tm.tm_mon],
          "YEAR=" + std::to_string(tm.tm_year + 1900),
          "TERM=pc3"};
}

// The DOOR.SYS that Synchronet writes for a caller on `node` (line ends LF, as for a
// native Linux door): line 1 COM1: for every remote caller, line 23 the flag letters
// without padding, line 30 the kilobytes downloaded today, line 31 the credits in
// kilobytes, line 42 the time credits, line 47 0, lines 48 and 49 the kilobytes uploaded
// and downloaded in all. The 31-line type is the first 31 lines.
inline std::string synchronet_door_sys(const Account& a, int node, const std::string& name,
                                       int minutes_left = 60,
                                       DoorSysType type = DoorSysType::EXTENDED_52) {
  std::vector<std::string> lines = {"COM1:",
                                    "38400",
                                    "8",
                                    std::to_string(node),
                                    "38400",
                                    "Y",
                                    "Y",
                                    "Y",
                                    "Y",
                                    name,
                                    "SAMPLETON, ST",
                                    "555-0142",
                                    "555-0142",
                                    "SECRET",
                                    std::to_string(a.level),
                                    "42",
                                    "03/10/26",
                                    std::to_string(minutes_left * 60),
                                    std::to_string(minutes_left),
                                    "GR",
                                    "24",
                                    "N",
                                    a.flags,
                                    "0",
                                    a.expire,
                                    "17",
                                    "Z",
                                    std::to_string(a.uploads),
                                    std::to_string(a.downloads),
                                    std::to_string(a.today_download_bytes / 1024),
                                    std::to_string(a.credits / 1024),
                                    "01/02/70",
                                    "/sbbs/node" + std::to_string(node) + "/",
                                    "/sbbs/data/",
                                    "Sam Sysop",
                                    "PATS",
                                    "00:00",
                                    "Y",
                                    "N",
                                    "Y",
                                    "7",
                                    std::to_string(a.time_credits),
                                    "03/10/26",
                                    "07:00",
                                    "06:00",
                                    "999",
                                    "0",
                                    std::to_string(a.upload_bytes / 1024),
                                    std::to_string(a.download_bytes / 1024),
                                    "SAMPLE CALLER",
                                    "0",
                                    "1"};
  if (type == DoorSysType::ORIGINAL_31) lines.resize(31);
  return join_lines(lines, "\n");
}

// Letters A to Z of a flags line as a set, the way the BBS turns them into bits.
inline std::string flag_letters(const std::string& line) {
  std::string out;
  for (char c : line) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u >= 'A' && u <= 'Z' && out.find(u) == std::string::npos) out += u;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Synchronet's read-back of DOOR.SYS for a door with "Modify User Data": line 15 the
// level (when it starts with a digit and is below the sysop level), 23 the flags, 25 the
// expiry (only in the form xx/xx/xx or xx-xx-xx), 29 the total downloads, 30 today's
// kilobytes (an increase over what it wrote is added to the download bytes and charged
// against the credits), and for the 52-line type only 42 the time credits (when it starts
// with a digit).
inline Account synchronet_read_back(Account a, const std::string& door_sys,
                                    DoorSysType type = DoorSysType::EXTENDED_52) {
  const std::vector<std::string> l = raw_lines(door_sys);
  auto line = [&](size_t n) -> const std::string* { return n <= l.size() ? &l[n - 1] : nullptr; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (const std::string* s = line(15); s && !s->empty() && digit((*s)[0])) {
    int mod = std::atoi(s->c_str());
    if (mod < SYNCHRONET_SYSOP_LEVEL) a.level = mod;
  }
  if (const std::string* s = line(23)) a.flags = flag_letters(*s);
  if (const std::string* s = line(25); s && s->size() >= 8) {
    const std::string& d = *s;
    bool form = digit(d[0]) && digit(d[1]) && (d[2] == '/' || d[2] == '-') && digit(d[3]) &&
                digit(d[4]) && (d[5] == '/' || d[5] == '-') && digit(d[6]) && digit(d[7]);
    if (form) a.expire = d.substr(0, 8);
  }
  if (const std::string* s = line(29)) a.downloads = std::atoi(s->c_str());
  if (const std::string* s = line(30)) {
    int64_t more = std::atol(s->c_str()) * 1024 - a.today_download_bytes;
    if (more > 0) {
      a.download_bytes += more;
      a.today_download_bytes += more;
      a.credits -= more;
    }
  }
  if (const std::string* s = line(42);
      type == DoorSysType::EXTENDED_52 && s && !s->empty() && digit((*s)[0]))
    a.time_credits = std::atol(s->c_str());
  return a;
}

// The DOOR.SYS that ENiGMA½ writes (line ends CR LF): line 1 COM1:, lines 28 to 30 (the
// uploads, downloads and today's kilobytes) 0, line 31 999999, lines 48 and 49 the
// kilobytes uploaded and downloaded in all (1 MiB and 50 MiB here).
inline std::string enigma_door_sys(int node, const std::string& name, int level) {
  const std::vector<std::string> lines = {"COM1:",
                                          "57600",
                                          "8",
                                          std::to_string(node),
                                          "57600",
                                          "Y",
                                          "Y",
                                          "Y",
                                          "Y",
                                          name,
                                          "Anywhere",
                                          "123-456-7890",
                                          "123-456-7890",
                                          "NOPE",
                                          std::to_string(level),
                                          "12",
                                          "03/10/26",
                                          "15360",
                                          "256",
                                          "GR",
                                          "25",
                                          "N",
                                          "1,2,3,4,5,6,7",
                                          "1",
                                          "01/01/99",
                                          "1",
                                          "Z",
                                          "0",
                                          "0",
                                          "0",
                                          "999999",
                                          "01/02/70",
                                          "X:\\MAIN\\",
                                          "X:\\GEN\\",
                                          "sysop",
                                          "pats",
                                          "00:05",
                                          "Y",
                                          "Y",
                                          "Y",
                                          "7",
                                          "256",
                                          "07/07/90",
                                          "07:00",
                                          "07:00",
                                          "9999",
                                          "0",
                                          "1024",
                                          "51200",
                                          "None",
                                          "0",
                                          "0"};
  return join_lines(lines, "\r\n");
}

// The DORINFO1.DEF that ENiGMA½ writes for node 1 (line 4 COM1).
inline std::string enigma_dorinfo(const std::string& first_name, const std::string& last_name,
                                  int level) {
  const std::vector<std::string> lines = {"Sample Board",
                                          "sysop",
                                          "sysop",
                                          "COM1",
                                          "57600",
                                          "0",
                                          first_name,
                                          last_name,
                                          "Anywhere",
                                          "1",
                                          std::to_string(level),
                                          "546",
                                          "-1"};
  return join_lines(lines, "\r\n");
}

// ---- WWIV ----

// Where WWIV writes an instance's drop files, in lower case: e/<instance>/temp/ of the BBS
// root. It deletes the folder at logoff and reads nothing in it back after a chain.
inline std::string wwiv_temp(int instance) { return "e/" + std::to_string(instance) + "/temp"; }

// The environment WWIV adds for a chain (no NODE).
inline std::vector<std::string> wwiv_env(const std::string& root, int instance) {
  return {"WWIV_INSTANCE=" + std::to_string(instance), "BBS=WWIV",
          "DSZLOG=" + root + "/" + wwiv_temp(instance) + "/dsz.log"};
}

// The door.sys that WWIV writes (line ends CR LF): line 1 COM1 without the colon for a
// remote caller, line 17 "Never." for a caller without an earlier call, lines 48 and 49 the
// kilobytes uploaded and downloaded in all.
inline std::string wwiv_door_sys(int instance, const std::string& name, int level) {
  const std::vector<std::string> lines = {"COM1",
                                          "38400",
                                          "8",
                                          std::to_string(instance),
                                          "38400",
                                          "Y",
                                          "N",
                                          "Y",
                                          "Y",
                                          name,
                                          "Sampleton, ST",
                                          "555-555-0142",
                                          "555-555-0142",
                                          "",
                                          std::to_string(level),
                                          "1",
                                          "Never.",
                                          "3600",
                                          "60",
                                          "GR",
                                          "25",
                                          "N",
                                          "",
                                          "0",
                                          "00/00/00",
                                          "2",
                                          "Z",
                                          "3",
                                          "7",
                                          "0",
                                          "1000",
                                          "01/02/70",
                                          "/wwiv/msgs/",
                                          "/wwiv/gfiles/",
                                          "Sam Sysop",
                                          "PAT",
                                          "00:00",
                                          "Y",
                                          "N",
                                          "Y",
                                          "14",
                                          "0",
                                          "12/30/26",
                                          "10:00",
                                          "11:00",
                                          "9999",
                                          "0",
                                          "500",
                                          "12000",
                                          "",
                                          "0",
                                          "0"};
  return join_lines(lines, "\r\n");
}

// The chain.txt that WWIV writes (line ends CR LF): line 26 the kilobytes uploaded, 28 the
// kilobytes downloaded.
inline std::string wwiv_chain_txt(const std::string& name, int level) {
  const std::vector<std::string> lines = {"2",
                                          "PAT",
                                          name,
                                          "",
                                          "33",
                                          "M",
                                          "0",
                                          "Never.",
                                          "80",
                                          "25",
                                          std::to_string(level),
                                          "0",
                                          "0",
                                          "1",
                                          "1",
                                          "3600",
                                          "/wwiv/gfiles/",
                                          "/wwiv/data/",
                                          "wwiv.log",
                                          "38400",
                                          "1",
                                          "Sample WWIV",
                                          "Sam Sysop",
                                          "0",
                                          "60",
                                          "500",
                                          "3",
                                          "12000",
                                          "7",
                                          "8N1",
                                          "38400",
                                          "1"};
  return join_lines(lines, "\r\n");
}

// ---- The door's folder ----

// TALLIX.CFG of the sample DOOR.SYS node with `line1` as its drop-file line, and the
// sample TALLIX.REQ, written into the folder `sub` of `dir`.
inline void install_door(const TempDir& dir, const std::string& sub, const std::string& line1) {
  dir.write(sub + "/TALLIX.CFG", with_line(sample_file("doorsys", "TALLIX.CFG"), 1, line1));
  dir.write(sub + "/TALLIX.REQ", sample_file("doorsys", "TALLIX.REQ"));
}

// Sets a file's modification time far into the past, so that a write-back shows.
inline void age_file(const std::string& path) {
  timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("utimensat " + path);
}

inline bool rewritten_since_aged(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return st.st_mtim.tv_sec > 946684800;
}

// ---- Starting the door ----

struct Launch {
  std::string cwd;
  std::vector<std::string> args;     // after the program name
  std::vector<std::string> command;  // when given, run instead of the door and its args
  int stdio_fd = -1;                 // standard input and output; -1: /dev/null
  int stderr_fd = -1;                // -1: /dev/null
  bool controlling_tty = false;      // stdio_fd becomes the controlling terminal
  std::vector<std::string> env;      // "NAME=value", on top of a clean environment
};

// Forks and execs the built door as described, in a session of its own. The environment
// holds PATH, HOME and the entries given, nothing of the test's own (no TALLIX_* variable
// but the runtime directory of the test's own).
inline pid_t launch(const Launch& l) {
  std::vector<std::string> argv{remote::tallix_program()};
  argv.insert(argv.end(), l.args.begin(), l.args.end());
  if (!l.command.empty()) argv = l.command;
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + l.cwd};
  env.insert(env.end(), l.env.begin(), l.env.end());
  // The consoles of the test's doors are offered in the test's own runtime directory.
  if (std::none_of(l.env.begin(), l.env.end(),
                   [](const std::string& e) { return e.rfind("TALLIX_RUN_DIR=", 0) == 0; }))
    env.push_back("TALLIX_RUN_DIR=" + private_run_dir());
  return spawn(argv, {.cwd = l.cwd,
                      .stdin_fd = l.stdio_fd,
                      .stdout_fd = l.stdio_fd,
                      .stderr_fd = l.stderr_fd,
                      .new_session = true,
                      .controlling_tty = l.controlling_tty ? l.stdio_fd : -1,
                      .clean_env = true,
                      .env = env});
}

// How the BBS saw the door end.
struct Ending {
  bool exited = false;  // ended by itself (exit status known)
  int exit_code = -1;
  int signals_sent = 0;  // 1: ended after the SIGHUP; 2: needed the SIGTERM; 3: SIGKILL
};

// Waits for pid at most timeout_ms; true when it ended (its status in *status).
inline bool wait_for_exit(pid_t pid, int timeout_ms, int* status) {
  return wait_until([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, timeout_ms, 5);
}

// Synchronet's hang-up of a native door: SIGHUP, then SIGTERM 5 seconds later, then
// SIGKILL 5 seconds after that.
inline Ending synchronet_hang_up(pid_t pid) {
  Ending e;
  int status = 0;
  const int ladder[] = {SIGHUP, SIGTERM, SIGKILL};
  for (int sig : ladder) {
    ::kill(pid, sig);
    ++e.signals_sent;
    if (wait_for_exit(pid, 5000, &status)) break;
  }
  if (e.signals_sent == 3 && !WIFEXITED(status) && !WIFSIGNALED(status)) ::waitpid(pid, &status, 0);
  e.exited = WIFEXITED(status);
  if (e.exited) e.exit_code = WEXITSTATUS(status);
  return e;
}

// Reads from fd until `want` has arrived or timeout_ms has passed.
inline std::string read_fd_until(int fd, const std::string& want, int timeout_ms) {
  std::string got;
  int64_t deadline = steady_ms() + timeout_ms;
  while (got.find(want) == std::string::npos) {
    int left = static_cast<int>(deadline - steady_ms());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace tallix::test::bbs
