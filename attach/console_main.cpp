// tallix-console: lists the running nodes of the door, or attaches the current terminal to
// one node's console: the sysop sees what the node's console shows and types its keys.
//
//   tallix-console                 the running nodes as a table
//   tallix-console --json          the same as a JSON array
//   tallix-console N [--takeover]  attach to node N (Ctrl-] detaches)
//   tallix-console --help | --version
#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "attach/console_usage.h"
#include "platform/console.h"
#include "platform/console_socket.h"
#include "term/charset.h"
#include "term/screen_diff.h"

namespace {

using namespace tallix;

constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_NOT_RUNNING = 2;
constexpr char DETACH_KEY = 0x1d;  // Ctrl-]
constexpr int ANSWER_MS = 3000;    // a door answers a query within its next wait
constexpr int NOTICE_MS = 4000;

// SIGTERM or SIGHUP: the loop ends, the terminal is put back, the node goes on headless.
volatile sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A directory the sockets may be in, and the user whose doors may offer them there.
struct RunDir {
  std::string path;
  uid_t owner = 0;
};

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<uid_t> owner_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

// Where the doors of this user put their sockets: TALLIX_RUN_DIR alone when it is set;
// else both $XDG_RUNTIME_DIR/tallix and /tmp/tallix-<uid> (a door started by a service
// without XDG_RUNTIME_DIR uses the second). Root also looks in every account's, and takes
// a directory as trusted when the account it belongs to owns it.
std::vector<RunDir> search_dirs() {
  const uid_t me = ::geteuid();
  const char* run = std::getenv("TALLIX_RUN_DIR");
  if (run != nullptr && *run != '\0') {
    const std::string dir = run;
    return {{dir, me == 0 ? owner_of(dir).value_or(0) : me}};
  }
  std::vector<RunDir> out;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') out.push_back({std::string(xdg) + "/tallix", me});
  out.push_back({fallback_run_dir(me), me});
  if (me != 0) return out;
  auto numbered = [](const std::string& parent, const std::string& prefix) {
    std::vector<uid_t> uids;
    if (DIR* d = ::opendir(parent.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (all_digits(digits) && digits.size() <= 9)
          uids.push_back(static_cast<uid_t>(std::stoul(digits)));
      }
      ::closedir(d);
    }
    std::sort(uids.begin(), uids.end());
    return uids;
  };
  for (uid_t uid : numbered("/run/user", ""))
    if (uid != 0) out.push_back({"/run/user/" + std::to_string(uid) + "/tallix", uid});
  for (uid_t uid : numbered("/tmp", "tallix-"))
    if (uid != 0) out.push_back({fallback_run_dir(uid), uid});
  // Root's own XDG_RUNTIME_DIR may be one of the accounts' (a shell of su keeps it).
  std::vector<RunDir> unique;
  for (const RunDir& d : out)
    if (std::none_of(unique.begin(), unique.end(),
                     [&](const RunDir& u) { return u.path == d.path; }))
      unique.push_back(d);
  return unique;
}

// How a searched directory stood, for the sysop: "" when it was used.
std::string dir_note(const RunDir& d) {
  const RunDirState state = check_run_dir(d.path, d.owner);
  if (state == RunDirState::READY) return {};
  if (state == RunDirState::MISSING) return "not there";
  std::string note = std::string("not used: ") + run_dir_state_text(state);
  if (state == RunDirState::FOREIGN_OWNER) note += " (not uid " + std::to_string(d.owner) + ")";
  return note;
}

bool send_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Reads from fd into buffer until a message is complete or the time is up.
std::optional<wire::Message> read_message(int fd, std::string& buffer, int timeout_ms) {
  const int64_t end = now_ms() + timeout_ms;
  for (;;) {
    std::vector<wire::Message> got;
    if (!wire::take_messages(buffer, got, 1 << 20)) return std::nullopt;
    if (!got.empty()) {
      // Only one is asked for here; the rest stays for later.
      std::string rest;
      for (size_t i = 1; i < got.size(); ++i) rest += wire::message(got[i].type, got[i].payload);
      buffer = rest + buffer;
      return got.front();
    }
    const int64_t left = end - now_ms();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(buf, static_cast<size_t>(n));
  }
}

std::map<std::string, std::string> parse_status(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

// What a node says, as it is shown on the sysop's terminal and in the JSON: the text as
// the drop file holds it (CP437) in UTF-8, every control byte as '?' (as the text log
// shows it), so that no name can move the cursor, set a title or write the clipboard.
std::string shown_cp437(const std::string& cp437) {
  std::string out;
  for (unsigned char ch : cp437) {
    if (ch < 0x20 || ch == 0x7F)
      out += '?';
    else if (ch < 0x80)
      out += static_cast<char>(ch);
    else
      out += utf8_of(cp437_to_unicode(ch));
  }
  return out;
}

// A terminal's name as a console sent it ("pts/4"): printable ASCII, anything else '?'.
std::string shown_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c < 0x20 || c > 0x7E) c = '?';
  return out;
}

// `text` (UTF-8) padded with blanks to `width` characters.
std::string padded(const std::string& text, size_t width) {
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars >= width ? text : text + std::string(width - chars, ' ');
}

std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A whole number as JSON, or null when the door sent none.
std::string json_number(const std::string& v) {
  if (v.empty()) return "null";
  size_t i = v[0] == '-' ? 1 : 0;
  if (i == v.size()) return "null";
  for (; i < v.size(); ++i)
    if (v[i] < '0' || v[i] > '9') return "null";
  return v;
}

struct NodeEntry {
  int node = 0;
  std::string dir;
  std::map<std::string, std::string> status;
  std::string get(const char* key) const {
    auto it = status.find(key);
    return it == status.end() ? std::string() : it->second;
  }
};

// Node numbers of the sockets in `dir`, sorted.
std::vector<int> socket_numbers(const std::string& dir) {
  std::vector<int> numbers;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() < 10 || name.rfind("node", 0) != 0 || name.substr(name.size() - 5) != ".sock")
        continue;
      const std::string digits = name.substr(4, name.size() - 9);
      if (digits.size() > 5 || !all_digits(digits)) continue;
      const int n = std::stoi(digits);
      if (console_node_valid(n)) numbers.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The nodes whose socket answers in the trusted directories, by directory and node number;
// a socket that is not to be trusted is named on standard error and left alone.
std::vector<NodeEntry> running_nodes(const std::vector<RunDir>& dirs) {
  std::vector<NodeEntry> out;
  for (const RunDir& dir : dirs) {
    const std::string note = dir_note(dir);
    if (!note.empty()) {
      if (note != "not there")
        std::fprintf(stderr, "tallix-console: %s is %s\n", dir.path.c_str(), note.c_str());
      continue;
    }
    for (int n : socket_numbers(dir.path)) {
      std::string why;
      const int fd = connect_node_socket(dir.path, n, dir.owner, why);
      if (fd < 0) {
        // ECONNREFUSED: a socket left behind by a door that ended.
        if (errno == EPERM) std::fprintf(stderr, "tallix-console: %s\n", why.c_str());
        continue;
      }
      NodeEntry entry;
      entry.node = n;
      entry.dir = dir.path;
      std::string buffer;
      if (send_all(fd, wire::message(wire::STATUS_QUERY, ""))) {
        auto m = read_message(fd, buffer, ANSWER_MS);
        if (m && m->type == wire::STATUS) entry.status = parse_status(m->payload);
      }
      ::close(fd);
      // A door that does not answer (a shell the sysop runs holds it) is still running.
      if (entry.status.empty()) entry.status["state"] = "other";
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// "Directories searched:" and each with how it stood, for a sysop who finds no node.
std::string searched_text(const std::vector<RunDir>& dirs) {
  std::string out = "Directories searched:\n";
  for (const RunDir& d : dirs) {
    const std::string note = dir_note(d);
    out += "  " + shown_ascii(d.path) + (note.empty() ? "" : " (" + note + ")") + "\n";
  }
  return out;
}

int list_nodes(bool json) {
  const std::vector<RunDir> dirs = search_dirs();
  const std::vector<NodeEntry> nodes = running_nodes(dirs);
  if (json) {
    std::string out = "[";
    for (size_t i = 0; i < nodes.size(); ++i) {
      const NodeEntry& e = nodes[i];
      const std::string console = e.get("console");
      out += i ? "," : "";
      out += "{\"node\":" + std::to_string(e.node) +
             ",\"name\":" + json_string(shown_cp437(e.get("name"))) +
             ",\"level\":" + json_number(e.get("level")) +
             ",\"minutes_left\":" + json_number(e.get("minutes_left")) +
             ",\"state\":" + json_string(shown_ascii(e.get("state"))) + ",\"console\":" +
             (console.empty() ? std::string("null") : json_string(shown_ascii(console))) +
             ",\"dir\":" + json_string(shown_ascii(e.dir)) + "}";
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  if (nodes.empty()) {
    std::printf("No node is running.\n%s", searched_text(dirs).c_str());
    return 0;
  }
  // The directory is a column of its own when the nodes are in more than one.
  const bool dir_column = std::any_of(nodes.begin(), nodes.end(),
                                      [&](const NodeEntry& e) { return e.dir != nodes[0].dir; });
  std::printf("%4s  %-25s %5s %5s  %-6s  %s%s\n", "Node", "Name", "Level", "Left", "State",
              dir_column ? "Console   " : "Console", dir_column ? "Directory" : "");
  for (const NodeEntry& e : nodes) {
    const std::string console = e.get("console");
    const std::string shown_console = console.empty() ? "-" : shown_ascii(console);
    std::printf("%4d  %s %5s %5s  %s  %s%s\n", e.node,
                padded(shown_cp437(e.get("name")), 25).c_str(), shown_ascii(e.get("level")).c_str(),
                shown_ascii(e.get("minutes_left")).c_str(),
                padded(shown_ascii(e.get("state")), 6).c_str(),
                dir_column ? padded(shown_console, 10).c_str() : shown_console.c_str(),
                dir_column ? shown_ascii(e.dir).c_str() : "");
  }
  return 0;
}

std::string terminal_name() {
  const char* t = ::ttyname(0);
  if (t == nullptr) return "unknown terminal";
  std::string name = t;
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  return name;
}

// The rows of this terminal (0 when it cannot tell).
int terminal_rows() {
  winsize ws{};
  return ::ioctl(1, TIOCGWINSZ, &ws) == 0 ? ws.ws_row : 0;
}

// Copies cells and cursor one by one, so that the console sees every change as one. (On a
// terminal one row short of the node's screen, 80x24, the terminal console leaves out the
// top row, so both status lines and the notice on the last row stay in sight.)
void show_view(Screen& dst, const Screen& view, const std::string& notice) {
  for (int r = 1; r <= Screen::ROWS; ++r)
    for (int c = 1; c <= Screen::COLS; ++c) {
      const Cell cell = view.at(r, c);
      if (!(dst.at(r, c) == cell)) dst.at(r, c) = cell;
    }
  if (!notice.empty()) {
    std::string line = " " + notice;
    line.resize(Screen::COLS, ' ');
    dst.write_at(Screen::ROWS, 1, line, 0x4F);
  }
  dst.set_cursor(view.cursor_row(), view.cursor_col());
  dst.set_cursor_visible(view.cursor_visible());
  dst.set_cursor_shape(view.cursor_shape());
}

// The node's socket among the searched directories: the one connection (and its
// directory), or the exit code after saying why there is none.
struct Reached {
  int fd = -1;
  std::string dir;
  int code = 0;
};
Reached reach_node(int node) {
  const std::vector<RunDir> dirs = search_dirs();
  std::vector<Reached> found;
  std::vector<std::string> refused;
  for (const RunDir& d : dirs) {
    struct stat st {};
    if (::lstat(node_socket_path(d.path, node).c_str(), &st) != 0) continue;
    std::string why;
    const int fd = connect_node_socket(d.path, node, d.owner, why);
    if (fd >= 0)
      found.push_back({fd, d.path, 0});
    else if (errno != ENOENT && errno != ECONNREFUSED)
      refused.push_back(why);
  }
  if (found.size() == 1) return found.front();
  for (const Reached& r : found) ::close(r.fd);
  if (found.size() > 1) {
    std::string where;
    for (const Reached& r : found) where += (where.empty() ? "" : ", ") + shown_ascii(r.dir);
    std::fprintf(stderr,
                 "tallix-console: node %d runs in more than one directory (%s): set "
                 "TALLIX_RUN_DIR to the one to attach to\n",
                 node, where.c_str());
    return {-1, "", EXIT_REFUSED};
  }
  for (const std::string& why : refused)
    std::fprintf(stderr, "tallix-console: %s\n", shown_ascii(why).c_str());
  if (!refused.empty()) return {-1, "", EXIT_REFUSED};
  std::fprintf(stderr, "tallix-console: node %d is not running\n%s", node,
               searched_text(dirs).c_str());
  return {-1, "", EXIT_NOT_RUNNING};
}

// Ends an attach that could not begin: says why and closes the connection.
int refuse(int fd, const std::string& why) {
  std::fprintf(stderr, "tallix-console: %s\n", why.c_str());
  ::close(fd);
  return EXIT_REFUSED;
}

// Why this terminal cannot show a node's console, or "" when it can.
std::string terminal_unfit() {
  if (!::isatty(0) || !::isatty(1)) return "attaching needs a terminal";
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 &&
      (ws.ws_col < Screen::COLS || ws.ws_row < Screen::ROWS - 1))
    return "the terminal must be at least 80x24 (it is " + std::to_string(ws.ws_col) + "x" +
           std::to_string(ws.ws_row) + ")";
  return {};
}

// Asks the node to attach this terminal. Returns why it refused, or "" with the node's
// status in `status`; what came after the answer stays in `buffer`.
std::string handshake(int fd, int node, bool takeover, std::string& buffer,
                      std::map<std::string, std::string>& status) {
  const std::string tty = terminal_name();
  std::string hello(1, static_cast<char>(takeover ? wire::TAKEOVER_FLAG : 0));
  // A door that refuses may answer and close before the request is out: the answer is
  // read all the same.
  send_all(fd, wire::message(wire::ATTACH, hello + tty));
  auto answer = read_message(fd, buffer, ANSWER_MS);
  const std::string on_node = "node " + std::to_string(node);
  if (!answer) return on_node + " did not answer";
  if (answer->type == wire::BUSY)
    return on_node + " is attached on " + shown_ascii(answer->payload) +
           " (--takeover takes it over)";
  if (answer->type != wire::ATTACHED) return on_node + " refused: " + shown_ascii(answer->payload);
  status = parse_status(answer->payload);
  return {};
}

// SIGTERM and SIGHUP end the relay (the node goes on headless).
void install_stop_signals() {
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
}

// The attached session: the node's screen updates onto this terminal, this terminal's
// keys to the node, until the sysop detaches, the node ends or takes the console away,
// or a stop signal arrives.
class Relay {
 public:
  Relay(int fd, int node, std::string buffer, Console& console)
      : fd_(fd), node_(node), buffer_(std::move(buffer)), console_(console) {}

  void run() {
    while (running_ && g_stop == 0) {
      if (!show_messages()) return;
      if (terminal_rows() != rows_) redraw();  // the terminal was resized
      pollfd fds[2] = {{console_.poll_fd(), POLLIN, 0}, {fd_, POLLIN, 0}};
      if (::poll(fds, 2, poll_timeout()) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!receive(fds[1].revents)) return;
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;  // the terminal hung up
      relay_keys();
    }
  }

  // What to tell the sysop once the terminal is back ("" nothing), and the exit code.
  const std::string& end_message() const { return end_message_; }
  int code() const { return code_; }

 private:
  int fd_;
  int node_;
  std::string buffer_;  // bytes from the node not yet taken as messages
  Console& console_;
  Screen view_;
  std::string notice_;
  int64_t notice_until_ = 0;
  bool running_ = true;
  int rows_ = 0;  // of the terminal at the last redraw
  std::string end_message_;
  int code_ = 0;

  std::string session_ended() const {
    return "the session on node " + std::to_string(node_) + " has ended";
  }

  // The messages received so far, onto the view; false when the relay ends.
  bool show_messages() {
    std::vector<wire::Message> msgs;
    if (!wire::take_messages(buffer_, msgs, 1 << 20)) {
      end_message_ = "the node sent what it should not";
      code_ = EXIT_REFUSED;
      return false;
    }
    bool changed = false;
    for (const auto& m : msgs) changed |= apply(m);
    changed |= expire_notice();
    if (changed) redraw();
    return running_;
  }

  // One message of the node; true when the view changed.
  bool apply(const wire::Message& m) {
    switch (m.type) {
      case wire::FRAME:
        return wire::apply_screen_update(view_, m.payload);
      case wire::NOTICE:
        notice_ = m.payload;
        notice_until_ = now_ms() + NOTICE_MS;
        console_.beep();
        return true;
      case wire::BELL:
        console_.beep();
        return false;
      case wire::TAKEN_OVER:
        end_message_ =
            "node " + std::to_string(node_) + " was taken over by " + shown_ascii(m.payload);
        code_ = EXIT_REFUSED;
        running_ = false;
        return false;
      default:
        return false;
    }
  }

  // A notice whose time is up is taken off the bottom line; true when one was.
  bool expire_notice() {
    if (notice_.empty() || now_ms() < notice_until_) return false;
    notice_.clear();
    return true;
  }

  void redraw() {
    rows_ = terminal_rows();
    show_view(console_.screen(), view_, notice_);
    console_.present();
  }

  // How long to wait: until a pending key's sequence is due, or the notice's time is up.
  int poll_timeout() const {
    int timeout = -1;
    if (console_.key_pending()) timeout = 60;
    if (!notice_.empty()) {
      const int left = static_cast<int>(std::max<int64_t>(notice_until_ - now_ms(), 1));
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
  }

  // Reads what the node sent; false when its session has ended.
  bool receive(short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      end_message_ = session_ended();
      return false;
    }
    if (n > 0) buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // The terminal's keys to the node, up to the detach key.
  void relay_keys() {
    for (Key k = console_.read_key(); !k.none(); k = console_.read_key()) {
      if (k == Key::character(DETACH_KEY)) {
        running_ = false;
        return;
      }
      if (!send_all(fd_, wire::message(wire::KEY, k.pc_bytes()))) {
        end_message_ = session_ended();
        running_ = false;
        return;
      }
    }
  }
};

int attach(int node, bool takeover) {
  const Reached reached = reach_node(node);
  if (reached.fd < 0) return reached.code;
  const int fd = reached.fd;
  const std::string unfit = terminal_unfit();
  if (!unfit.empty()) return refuse(fd, unfit);
  std::string buffer;
  std::map<std::string, std::string> status;
  const std::string refused = handshake(fd, node, takeover, buffer, status);
  if (!refused.empty()) return refuse(fd, refused);
  auto name = status.find("name");
  std::printf("Attached to node %d (%s). Ctrl-] detaches.\r\n", node,
              name == status.end() ? "" : shown_cp437(name->second).c_str());
  if (terminal_rows() == Screen::ROWS - 1)
    std::printf("The terminal has 24 rows: the node's top row is not shown.\r\n");
  std::fflush(stdout);

  install_terminal_restore();
  install_stop_signals();
  std::unique_ptr<Console> console = open_terminal_console("-", ConsoleRole::SYSOP);
  if (console->headless()) return refuse(fd, "this terminal cannot show the console (TERM?)");
  Relay relay(fd, node, std::move(buffer), *console);
  relay.run();
  ::close(fd);
  console->restore();
  console.reset();
  if (!relay.end_message().empty())
    std::fprintf(stderr, "tallix-console: %s\n", relay.end_message().c_str());
  return relay.code();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = answer_info_request(argc, argv, console_program_info())) return *status;
  const std::string usage = help_text(console_program_info());
  bool json = false, takeover = false;
  std::optional<int> node;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--takeover") {
      takeover = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(usage.c_str(), stdout);
      return 0;
    } else if (a.size() <= 5 && all_digits(a) && !node) {
      node = std::stoi(a);
      if (!console_node_valid(*node)) {
        std::fprintf(stderr, "tallix-console: node numbers are 0 to %d\n", MAX_CONSOLE_NODE);
        return EXIT_REFUSED;
      }
    } else {
      std::fprintf(stderr, "tallix-console: unknown argument \"%s\"\n%s", a.c_str(), usage.c_str());
      return EXIT_REFUSED;
    }
  }
  if (!node) {
    if (takeover) {
      std::fprintf(stderr, "tallix-console: --takeover needs a node\n%s", usage.c_str());
      return EXIT_REFUSED;
    }
    return list_nodes(json);
  }
  if (json) {
    std::fprintf(stderr, "tallix-console: --json is for the list\n%s", usage.c_str());
    return EXIT_REFUSED;
  }
  return attach(*node, takeover);
}
