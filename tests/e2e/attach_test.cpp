// tallix-console end to end: a remote FD session runs headless in one tmux pane (the pane
// is the caller's terminal), the sysop lists and attaches to it from other panes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console_socket.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/console_peers.h"
#include "tests/support/log_sink.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"
#include "tests/support/wait.h"

namespace tallix::test {
namespace {

const std::string DOOR = std::string(TALLIX_BUILD_DIR) + "/tallix";
const std::string CONSOLE = std::string(TALLIX_BUILD_DIR) + "/tallix-console";
constexpr const char* STATS = "Current File Stats: PAT SAMPLE  -  Security Level: 20";
constexpr const char* PAUSE = "Press any key to continue";
constexpr int MINUTES_LINE = 19;  // of DOOR.SYS
constexpr int LOGON_LINE = 44;    // written as the time of the write-back

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Well-formed UTF-8 throughout (no stray continuation byte, no cut or overlong sequence).
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool eventually(const std::function<bool()>& ready, int timeout_ms = 5000) {
  return wait_until(ready, timeout_ms, 50);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Runs a shell command line; its standard output and error, and the exit status.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// A DOOR.SYS node (node 1) whose door runs in a pane of its own with FD: the pane is the
// caller's terminal, nobody's console is named.
struct HeadlessNode {
  TempDir node;
  TempDir run_parent;
  std::string run_dir;
  std::vector<std::string> drop_before;
  std::unique_ptr<TmuxSession> caller;
  std::map<std::string, std::string> env;  // more of the door's environment

  explicit HeadlessNode(std::string run = "")
      : run_dir(run.empty() ? run_parent.path() + "/run" : run) {
    copy_sample("doorsys", node.path());
    drop_before = lines_of(node.read("DOOR.SYS"));
  }

  void start() {
    TmuxSession::Options opt;
    opt.cwd = node.path();
    opt.env = env;
    opt.env["TALLIX_RUN_DIR"] = run_dir;
    caller = std::make_unique<TmuxSession>(DOOR + " TALLIX.CFG FD", opt);
    ASSERT_TRUE(caller->wait_for_text(PAUSE, 8000)) << caller->capture();
  }

  // tallix-console with `args` in a pane of its own; the pane's terminal name is written
  // to tty.txt in the pane's folder first.
  std::unique_ptr<TmuxSession> console(const std::string& args, const TempDir& where) const {
    TmuxSession::Options opt;
    opt.cwd = where.path();
    opt.env = {{"TALLIX_RUN_DIR", run_dir}};
    // The pane reaches its full height a moment after it starts, and the first line written
    // into it can scroll away: the console starts below a line of the test's own.
    return std::make_unique<TmuxSession>(
        "tty > tty.txt; until [ \"$(stty size)\" = '25 80' ]; do sleep 0.05; done; echo pane "
        "ready; " +
            CONSOLE + " " + args,
        opt);
  }

  std::string console_text(const std::string& args, int* status) const {
    return run("TALLIX_RUN_DIR=" + quote(run_dir) + " " + CONSOLE + " " + args, status);
  }

  std::string socket_path() const { return run_dir + "/node1.sock"; }

  // DOOR.SYS after the run: every line as before but the minutes left (which must be one
  // of `minutes`) and the time of the write-back.
  void expect_drop_file_whole(const std::vector<int>& minutes) const {
    const std::vector<std::string> after = lines_of(node.read("DOOR.SYS"));
    ASSERT_EQ(after.size(), drop_before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      const int line = static_cast<int>(i) + 1;
      SCOPED_TRACE("DOOR.SYS line " + std::to_string(line));
      if (line == MINUTES_LINE) {
        const int got = std::atoi(after[i].c_str());
        EXPECT_NE(std::find(minutes.begin(), minutes.end(), got), minutes.end()) << after[i];
      } else if (line != LOGON_LINE) {
        EXPECT_EQ(after[i], drop_before[i]);
      }
    }
  }
};

// Users the tests become (as root) to stand for the sysop's account and another one.
constexpr uid_t SYSOP_UID = 65532, OTHER_UID = 65533;

// A child of the test's that runs until the test is done with it, however it ends.
struct KilledAtEnd {
  explicit KilledAtEnd(pid_t child) : pid(child) {}
  KilledAtEnd(const KilledAtEnd&) = delete;
  KilledAtEnd& operator=(const KilledAtEnd&) = delete;
  pid_t pid;
  ~KilledAtEnd() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

struct Ran {
  std::string out;  // standard output and error
  int status = -1;  // exit status, -1 when it did not end in time
};

// Runs argv with `setup` (its output to a file), serving `sock` (the door's side, when
// given) until it ends.
Ran run_program(const std::vector<std::string>& argv, ChildSetup setup,
                ConsoleSocket* sock = nullptr) {
  TempDir out_dir;
  const std::string out_path = out_dir.write("out", "");
  const int fd = ::open(out_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  setup.stdout_fd = fd;
  setup.stderr_fd = fd;
  const pid_t pid = spawn(argv, setup);
  ::close(fd);
  Ran r;
  int st = 0;
  const bool ended = wait_until(
      [&] {
        if (sock) {
          std::vector<pollfd> fds;
          sock->add_poll_fds(fds);
          ::poll(fds.data(), fds.size(), 10);
          sock->handle_poll(fds, 0);
        }
        return ::waitpid(pid, &st, WNOHANG) == pid;
      },
      15000, 1);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  } else if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  }
  r.out = out_dir.read("out");
  return r;
}

// tallix-console with `args` as `uid` (-1: the test's own) in an environment of `env` alone.
Ran run_console(const std::vector<std::string>& args, int uid, std::vector<std::string> env,
                ConsoleSocket* sock = nullptr) {
  std::vector<std::string> argv = {CONSOLE};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("TERM=xterm");
  return run_program(argv, {.clean_env = true, .env = env, .as_uid = uid}, sock);
}

// tallix-console attaching to `node` on a terminal of its own (80x25) as `uid`: what it
// wrote up to `until` (or its end), then detached with Ctrl-]. `serve` runs between reads.
struct Attached {
  std::string seen;
  int status = -1;
};
Attached attach_on_terminal(int node, int uid, const std::vector<std::string>& env,
                            const std::string& until, const std::function<void()>& serve = {}) {
  PtyPair terminal;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(terminal.master(), TIOCSWINSZ, &size);
  std::vector<std::string> full = env;
  full.push_back("PATH=/usr/bin:/bin");
  full.push_back("TERM=xterm");
  const int slave = terminal.slave();
  const pid_t pid = spawn({CONSOLE, std::to_string(node)}, {.stdin_fd = slave,
                                                            .stdout_fd = slave,
                                                            .stderr_fd = slave,
                                                            .new_session = true,
                                                            .controlling_tty = slave,
                                                            .clean_env = true,
                                                            .env = full,
                                                            .as_uid = uid});
  terminal.close_slave();
  Attached a;
  int st = 0;
  bool ended = false;
  wait_until(
      [&] {
        if (serve) serve();
        a.seen += terminal.read_for(10);
        ended = ::waitpid(pid, &st, WNOHANG) == pid;
        return ended || a.seen.find(until) != std::string::npos;
      },
      10000, 1);
  if (!ended) {
    terminal.write("\x1d");
    ended = wait_until(
        [&] {
          if (serve) serve();
          a.seen += terminal.read_for(10);
          return ::waitpid(pid, &st, WNOHANG) == pid;
        },
        10000, 1);
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  } else if (WIFEXITED(st)) {
    a.status = WEXITSTATUS(st);
  }
  return a;
}

std::string tty_of(const TempDir& where) {
  std::string t = where.read("tty.txt");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  if (t.rfind("/dev/", 0) == 0) t = t.substr(5);
  return t;
}

// The whole sysop side from another terminal: list, attach, a time key, chat both ways,
// the end of the session seen on the console, and the minutes given written back.
TEST(AttachConsole, ListAttachTimeKeyAndChatWithAHeadlessNode) {
  HeadlessNode n;
  ASSERT_NO_FATAL_FAILURE(n.start());

  // The directory is made for the door's user alone, the socket too.
  struct stat st {};
  ASSERT_EQ(::stat(n.run_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(n.socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TempDir panes;
  {
    auto list = n.console("", panes);
    ASSERT_EQ(list->wait_exit(8000), std::optional<int>(0)) << list->capture();
    EXPECT_TRUE(std::regex_search(list->capture(),
                                  std::regex(R"((^|\n) +1 +PAT SAMPLE +20 +(60|59) +pause +-\n)")))
        << list->capture();
  }
  int status = -1;
  const std::string table = n.console_text("", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::regex_match(table, std::regex("Node +Name +Level +Left +State +Console\n"
                                                 " +1 +PAT SAMPLE +20 +(60|59) +pause +-\n")))
      << table;
  const std::string json = n.console_text("--json", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::regex_match(
      json, std::regex(R"(\[\{"node":1,"name":"PAT SAMPLE","level":20,)"
                       R"("minutes_left":(60|59),"state":"pause","console":null,"dir":")" +
                       n.run_dir + R"("\}\]\n)")))
      << json;

  auto con = n.console("1", panes);
  ASSERT_TRUE(con->wait_for_text(STATS)) << con->capture();
  // Both status lines, under the caller's screen, on the console only.
  EXPECT_NE(con->row(24).find("PAT SAMPLE"), std::string::npos) << con->capture();
  EXPECT_NE(con->row(24).find("TALLIX 1.4"), std::string::npos) << con->capture();
  EXPECT_NE(con->row(25).find("HOME=Help"), std::string::npos) << con->capture();
  EXPECT_EQ(n.caller->capture().find("HOME=Help"), std::string::npos);
  EXPECT_NE(con->capture().find(PAUSE), std::string::npos);
  // The list names the terminal that holds the node.
  const std::string json_attached = n.console_text("--json", &status);
  EXPECT_NE(json_attached.find("\"console\":\"" + tty_of(panes) + "\""), std::string::npos)
      << json_attached;

  auto minutes_shown = [&] {
    const std::string row = con->row(25);
    return row.size() >= 73 ? std::atoi(row.substr(70, 3).c_str()) : -1;
  };
  con->send_keys({"Up"});
  ASSERT_TRUE(eventually([&] { return minutes_shown() == 65 || minutes_shown() == 64; }))
      << con->capture();

  // No shell from an attached console: the door would run it for a terminal it does not
  // own. The console says so; the caller sees nothing of it.
  con->send_keys({"F5"});
  EXPECT_TRUE(con->wait_for_text("F5: the shell runs only on the node's own console"))
      << con->capture();
  EXPECT_EQ(n.caller->capture().find("exited to DOS"), std::string::npos) << n.caller->capture();

  con->send_keys({"F10"});
  ASSERT_TRUE(con->wait_for_text("Sysop CHAT active")) << con->capture();
  ASSERT_TRUE(n.caller->wait_for_text("Sysop CHAT active")) << n.caller->capture();
  con->send_text("hello from the sysop");
  EXPECT_TRUE(n.caller->wait_for_text("hello from the sysop")) << n.caller->capture();
  EXPECT_TRUE(con->wait_for_text("hello from the sysop")) << con->capture();
  n.caller->send_text("hi from the caller");
  EXPECT_TRUE(con->wait_for_text("hi from the caller")) << con->capture();
  con->send_keys({"Escape"});
  ASSERT_TRUE(n.caller->wait_for_text("Sysop CHAT ended")) << n.caller->capture();
  ASSERT_TRUE(con->wait_for_text("Sysop CHAT ended")) << con->capture();
  // Back to the pause once the caller has pressed Enter; a key then ends the session.
  ASSERT_TRUE(n.caller->wait_for_text("to Continue")) << n.caller->capture();
  n.caller->send_keys({"Enter"});
  ASSERT_TRUE(eventually(
      [&] {
        n.caller->send_text("x");
        return n.caller->wait_exit(300).has_value();
      },
      30000))
      << n.caller->capture();
  EXPECT_EQ(n.caller->wait_exit(0), std::optional<int>(0));
  // The console says the session ended and ends with 0; the socket is gone.
  EXPECT_EQ(con->wait_exit(5000), std::optional<int>(0)) << con->capture();
  EXPECT_TRUE(con->wait_for_text("the session on node 1 has ended")) << con->capture();
  EXPECT_NE(::access(n.socket_path().c_str(), F_OK), 0);
  // The chat's minutes are taken back as the named console's chat takes them.
  n.expect_drop_file_whole({65, 64, 63});
}

// Ctrl-] detaches: tallix-console ends with 0, the caller is still at the pause, which
// ends at its time-out (20 seconds) as it would have with nobody attached.
TEST(AttachConsole, DetachLeavesTheCallerAtThePauseUntilItsTimeOut) {
  HeadlessNode n;
  // Taken before the door starts: however late the test sees the prompt on a busy
  // machine, a pause that runs its whole 20 seconds ends at least 20 seconds after this.
  const int64_t before_start = steady_ms();
  ASSERT_NO_FATAL_FAILURE(n.start());
  TempDir panes;
  auto con = n.console("1", panes);
  ASSERT_TRUE(con->wait_for_text(STATS)) << con->capture();
  con->send_keys({"C-]"});
  ASSERT_EQ(con->wait_exit(5000), std::optional<int>(0)) << con->capture();
  // The detach key is named on its own line, which the terminal shows again afterwards.
  EXPECT_TRUE(con->wait_for_text("Ctrl-] detaches")) << con->capture();
  EXPECT_NE(n.caller->capture().find(PAUSE), std::string::npos) << n.caller->capture();
  EXPECT_EQ(n.caller->wait_exit(0), std::nullopt) << "the session ended at the detach";
  const auto code = n.caller->wait_exit(40000);
  const int64_t waited = steady_ms() - before_start;
  ASSERT_EQ(code, std::optional<int>(0)) << n.caller->capture();
  EXPECT_GE(waited, 19000) << "the pause ended early";
  n.expect_drop_file_whole({60, 59});
}

// A console whose terminal hangs up detaches as Ctrl-] does; a chat it held, which no
// other console could end, ends as if the sysop had left it.
TEST(AttachConsole, HangUpDetachesAndEndsTheChatItHeld) {
  HeadlessNode n;
  ASSERT_NO_FATAL_FAILURE(n.start());
  TempDir panes;
  auto con = n.console("1", panes);
  ASSERT_TRUE(con->wait_for_text(STATS)) << con->capture();
  con->send_keys({"F10"});
  ASSERT_TRUE(n.caller->wait_for_text("Sysop CHAT active")) << n.caller->capture();
  con.reset();  // the console's terminal goes away
  ASSERT_TRUE(n.caller->wait_for_text("Sysop CHAT ended")) << n.caller->capture();
  EXPECT_EQ(n.caller->wait_exit(0), std::nullopt);
  int status = -1;
  EXPECT_TRUE(eventually([&] {
    return n.console_text("--json", &status).find("\"console\":null") != std::string::npos;
  }));
  // The caller goes on: Enter after the chat, then a key at the pause.
  n.caller->send_keys({"Enter"});
  ASSERT_TRUE(eventually(
      [&] {
        n.caller->send_text("x");
        return n.caller->wait_exit(300).has_value();
      },
      30000))
      << n.caller->capture();
  n.expect_drop_file_whole({60, 59, 58});
}

// One console per node: a second attach is refused naming the terminal that holds it;
// --takeover takes it, and the first console is told by whom. A node that does not run
// gives 2, a socket left behind by a door that ended too.
TEST(AttachConsole, SecondAttachRefusedTakeoverAndNodesNotRunning) {
  HeadlessNode n;
  ASSERT_NO_FATAL_FAILURE(n.start());
  TempDir first_pane, second_pane, third_pane;
  auto first = n.console("1", first_pane);
  ASSERT_TRUE(first->wait_for_text(STATS)) << first->capture();

  auto second = n.console("1", second_pane);
  ASSERT_EQ(second->wait_exit(8000), std::optional<int>(1)) << second->capture();
  EXPECT_TRUE(second->wait_for_text("node 1 is attached on " + tty_of(first_pane)))
      << second->capture();
  EXPECT_EQ(first->wait_exit(0), std::nullopt);

  auto third = n.console("1 --takeover", third_pane);
  ASSERT_TRUE(third->wait_for_text(STATS)) << third->capture();
  ASSERT_EQ(first->wait_exit(5000), std::optional<int>(1)) << first->capture();
  EXPECT_TRUE(first->wait_for_text("taken over by " + tty_of(third_pane))) << first->capture();

  // A terminal smaller than the node's screen is refused before anything is drawn.
  {
    TmuxSession::Options opt;
    opt.env = {{"TALLIX_RUN_DIR", n.run_dir}};
    opt.width = 70;
    opt.height = 20;
    TmuxSession small(
        "until [ \"$(stty size)\" = '20 70' ]; do sleep 0.05; done; echo pane ready; " + CONSOLE +
            " 1 --takeover",
        opt);
    EXPECT_EQ(small.wait_exit(8000), std::optional<int>(1)) << small.capture();
    EXPECT_TRUE(small.wait_for_text("at least 80x24 (it is 70x20)")) << small.capture();
  }
  EXPECT_EQ(third->wait_exit(0), std::nullopt) << "the small terminal took the node";

  int status = -1;
  const std::string absent = n.console_text("7", &status);
  EXPECT_EQ(status, 2) << absent;
  EXPECT_NE(absent.find("node 7 is not running"), std::string::npos) << absent;

  // A socket nobody listens on any more: not running, and not listed.
  const std::string stale = n.run_dir + "/node8.sock";
  ASSERT_TRUE(leave_stale_socket(stale));
  EXPECT_EQ((n.console_text("8", &status), status), 2);
  const std::string list = n.console_text("--json", &status);
  EXPECT_TRUE(std::regex_match(list, std::regex(R"(\[\{"node":1,[^\]]*\}\]\n)"))) << list;

  // A second door of the same node runs without a console and leaves the first's alone.
  {
    TmuxSession::Options opt;
    opt.cwd = n.node.path();
    opt.env = {{"TALLIX_RUN_DIR", n.run_dir}};
    TmuxSession other(DOOR + " TALLIX.CFG FD", opt);
    ASSERT_TRUE(other.wait_for_text(PAUSE, 8000)) << other.capture();
    other.send_text("x");
    ASSERT_EQ(other.wait_exit(10000), std::optional<int>(0));
  }
  EXPECT_EQ(::access(n.socket_path().c_str(), F_OK), 0) << "the live node's socket was removed";
  EXPECT_EQ(third->wait_exit(0), std::nullopt) << third->capture();
  n.caller->send_text("x");
  EXPECT_EQ(n.caller->wait_exit(10000), std::optional<int>(0));
}

// A node whose sysop console is named (TALLIX_CONSOLE) can be attached to as well: both
// show the same screen, and the keys of both reach the sysop keys.
TEST(AttachConsole, NamedConsoleAndAttachedConsoleBothSteerTheNode) {
  remote::RemoteNode node;
  PtyPair caller;
  TempDir run_parent, panes;
  const std::string run_dir = run_parent.path() + "/run";
  TmuxSession::Options opt;
  opt.cwd = node.path();
  opt.env = {
      {"TALLIX_CONSOLE", "-"}, {"TALLIX_COM1", caller.slave_path()}, {"TALLIX_RUN_DIR", run_dir}};
  // The sysop's shell: says it runs, then waits for a line on the named console.
  const std::string shell =
      run_parent.write("shell.sh", "#!/bin/sh\necho SHELL RUNNING; read line\n");
  ::chmod(shell.c_str(), 0755);
  TmuxSession named("SHELL=" + quote(shell) + " " + DOOR + " TALLIX.CFG", opt);
  remote::meet_probe(caller, true);
  ASSERT_NE(caller.read_until(remote::CONTINUE_PROMPT, 8000).find(remote::CONTINUE_PROMPT),
            std::string::npos);
  ASSERT_TRUE(named.wait_for_text(PAUSE, 5000)) << named.capture();

  TmuxSession::Options copt;
  copt.cwd = panes.path();
  copt.env = {{"TALLIX_RUN_DIR", run_dir}};
  TmuxSession con("until [ \"$(stty size)\" = '25 80' ]; do sleep 0.05; done; echo pane ready; " +
                      CONSOLE + " 1",
                  copt);
  ASSERT_TRUE(con.wait_for_text(STATS)) << con.capture();
  auto minutes = [](const TmuxSession& pane) {
    const std::string row = pane.row(25);
    return row.size() >= 73 ? std::atoi(row.substr(70, 3).c_str()) : -1;
  };
  const int before = minutes(named);
  ASSERT_GT(before, 0) << named.capture();
  con.send_keys({"Up"});
  ASSERT_TRUE(eventually([&] { return minutes(named) >= before + 4; })) << named.capture();
  named.send_keys({"Up"});
  ASSERT_TRUE(eventually([&] { return minutes(con) >= before + 9; })) << con.capture();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(con.row(row), named.row(row)) << "row " << row;

  // While the named console's sysop is in the shell the node is listed as in it, and an
  // attach is refused until the shell ends.
  named.send_keys({"F5"});
  ASSERT_TRUE(named.wait_for_text("SHELL RUNNING")) << named.capture();
  int status = -1;
  const std::string json =
      run("TALLIX_RUN_DIR=" + quote(run_dir) + " " + CONSOLE + " --json", &status);
  EXPECT_TRUE(
      std::regex_search(json, std::regex(R"("node":1,"name":"PAT SAMPLE",.*"state":"shell")")))
      << json;
  TmuxSession::Options oopt = copt;
  TempDir other_pane;
  oopt.cwd = other_pane.path();
  TmuxSession other("until [ \"$(stty size)\" = '25 80' ]; do sleep 0.05; done; echo pane ready; " +
                        CONSOLE + " 1 --takeover",
                    oopt);
  EXPECT_EQ(other.wait_exit(8000), std::optional<int>(1)) << other.capture();
  EXPECT_TRUE(other.wait_for_text("the sysop is in a shell")) << other.capture();
  named.send_keys({"Enter"});
  ASSERT_TRUE(named.wait_for_text("I'm back")) << named.capture();
  ASSERT_TRUE(con.wait_for_text("I'm back")) << con.capture();
  caller.write("\r");  // the caller's Enter after the shell
  ASSERT_TRUE(con.wait_for_text(PAUSE)) << con.capture();
  // F8 from the attached console drops the caller, as on the named one.
  con.send_keys({"F8"});
  EXPECT_EQ(named.wait_exit(10000), std::optional<int>(0)) << named.capture();
  EXPECT_EQ(con.wait_exit(5000), std::optional<int>(0)) << con.capture();
  const int16_t left = remote::int16_at(node.pcboard_sys(), remote::PCB_MINUTES_LEFT);
  EXPECT_TRUE(left >= 68 && left <= 70) << left;
}

// A runtime directory the door must not trust, or a socket path too long for an address:
// no console is offered and the caller's session goes on as ever.
TEST(AttachConsole, UnsafeRuntimeDirectoryOrLongPathOffersNoConsole) {
  struct Row {
    const char* name;
    // Makes the runtime directory under `base`; returns its path.
    std::function<std::string(const std::string& base)> make;
  };
  const std::vector<Row> rows = {
      {"symbolic link",
       [](const std::string& base) {
         ::mkdir((base + "/real").c_str(), 0700);
         ::symlink((base + "/real").c_str(), (base + "/run").c_str());
         return base + "/run";
       }},
      {"writable by all",
       [](const std::string& base) {
         ::mkdir((base + "/run").c_str(), 0700);
         ::chmod((base + "/run").c_str(), 01777);
         return base + "/run";
       }},
      {"writable by the group",
       [](const std::string& base) {
         ::mkdir((base + "/run").c_str(), 0700);
         ::chmod((base + "/run").c_str(), 0770);
         return base + "/run";
       }},
      {"path too long for a socket address",
       [](const std::string& base) {
         std::string dir = base + "/" + std::string(60, 'd');
         ::mkdir(dir.c_str(), 0700);
         dir += "/" + std::string(60, 'e');
         ::mkdir(dir.c_str(), 0700);
         return dir;
       }},
  };
  std::vector<Row> all = rows;
  if (::geteuid() == 0)
    all.push_back({"owned by another user", [](const std::string& base) {
                     ::mkdir((base + "/run").c_str(), 0700);
                     if (::chown((base + "/run").c_str(), 65534, 65534) != 0)
                       ADD_FAILURE() << "chown";
                     return base + "/run";
                   }});
  for (const Row& row : all) {
    SCOPED_TRACE(row.name);
    TempDir base;
    HeadlessNode n(row.make(base.path()));
    ASSERT_NO_FATAL_FAILURE(n.start());
    EXPECT_NE(n.caller->capture().find("PAT SAMPLE"), std::string::npos);
    // Nothing was made anywhere under the base.
    for (const auto& e : std::filesystem::recursive_directory_iterator(base.path()))
      EXPECT_FALSE(e.is_socket()) << e.path();
    int status = -1;
    // The console finds no node there (and says why it does not use the directory).
    const std::string json = n.console_text("--json", &status);
    EXPECT_TRUE(json == "[]\n" || json.ends_with("\n[]\n")) << json;
    n.caller->send_text("x");
    EXPECT_EQ(n.caller->wait_exit(10000), std::optional<int>(0));
    n.expect_drop_file_whole({60, 59});
  }
}

// A node whose console TALLIX_CONSOLE names by its path, with no console attached: the
// list names that terminal as the one holding the node.
TEST(AttachConsole, ListNamesTheNamedConsoleWhileNoneIsAttached) {
  remote::RemoteNode node;
  PtyPair caller;
  TempDir run_parent, pane;
  const std::string run_dir = run_parent.path() + "/run";
  TmuxSession::Options opt;
  opt.cwd = node.path();
  opt.env = {{"TALLIX_COM1", caller.slave_path()}, {"TALLIX_RUN_DIR", run_dir}};
  // The pane's terminal, by its path: the door opens it as the sysop's console.
  TmuxSession named(
      "tty > " + quote(pane.file("tty.txt")) + "; TALLIX_CONSOLE=$(tty) " + DOOR + " TALLIX.CFG",
      opt);
  remote::meet_probe(caller, true);
  ASSERT_NE(caller.read_until(remote::CONTINUE_PROMPT, 8000).find(remote::CONTINUE_PROMPT),
            std::string::npos);
  ASSERT_TRUE(named.wait_for_text(PAUSE, 5000)) << named.capture();
  const std::string tty = tty_of(pane);
  ASSERT_EQ(tty.rfind("pts/", 0), 0u) << tty;

  int status = -1;
  const std::string json =
      run("TALLIX_RUN_DIR=" + quote(run_dir) + " " + CONSOLE + " --json", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(json.find("\"state\":\"pause\",\"console\":\"" + tty + "\","), std::string::npos)
      << json;
  const std::string table = run("TALLIX_RUN_DIR=" + quote(run_dir) + " " + CONSOLE, &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(
      std::regex_search(table, std::regex(" +1 +PAT SAMPLE +20 +[0-9]+ +pause +" + tty + "\n")))
      << table;

  caller.write("\r");
  EXPECT_EQ(named.wait_exit(10000), std::optional<int>(0)) << named.capture();
}

// The bell the node's console rings reaches the attached console's terminal as a bell.
// The node here is the door's side of the socket, driven by the test.
TEST(AttachConsole, BellOfTheNodeRingsOnTheAttachedTerminal) {
  TempDir run_parent;
  const std::string run_dir = run_parent.path() + "/run";
  ConsoleSocket::OfferStatus why{};
  std::unique_ptr<ConsoleSocket> sock = ConsoleSocket::offer(run_dir, 1, why);
  ASSERT_TRUE(sock);
  Screen screen;
  screen.write_at(1, 1, "NODE SCREEN READY", 0x0f);
  sock->set_screen(&screen);
  sock->set_status([] { return std::string("node=1\nname=PAT SAMPLE\n"); });
  auto serve = [&] { serve_console(*sock); };

  PtyPair terminal;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(::ioctl(terminal.master(), TIOCSWINSZ, &size), 0);
  const int slave = terminal.slave();
  const pid_t pid = spawn(
      {CONSOLE, "1"}, {.stdin_fd = slave,
                       .stdout_fd = slave,
                       .stderr_fd = slave,
                       .new_session = true,
                       .controlling_tty = slave,
                       .clean_env = true,
                       .env = {"TERM=xterm", "TALLIX_RUN_DIR=" + run_dir, "PATH=/usr/bin:/bin"}});
  terminal.close_slave();

  // Attached and drawn: up to here the terminal has heard no bell.
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    serve();
    seen += terminal.read_for(20);
    return sock->attached() && seen.find("NODE SCREEN READY") != std::string::npos;
  })) << seen;
  EXPECT_EQ(seen.find('\x07'), std::string::npos);

  sock->bell();
  std::string after;
  EXPECT_TRUE(eventually([&] {
    serve();
    after += terminal.read_for(20);
    return after.find('\x07') != std::string::npos;
  })) << after;

  sock.reset();  // the node ends: the console ends with it
  int st = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(st)) << st;
}

// A socket directory another user could have made or written, or a socket served by
// another user: the sysop's tallix-console neither lists nor attaches to it, and sends it
// not one byte (what it sent would be the sysop's keys, chat included).
TEST(AttachConsole, ConsoleSendsNothingToASocketItCannotTrust) {
  if (::geteuid() != 0) GTEST_SKIP() << "being the sysop and another user needs root";
  struct Row {
    const char* name;
    uid_t dir_owner;
    mode_t mode;
    bool through_link;  // TALLIX_RUN_DIR names a symbolic link to the directory
  };
  const std::vector<Row> rows = {
      {"writable by all", SYSOP_UID, 01777, false},
      {"another user's directory", OTHER_UID, 0755, false},
      {"a symbolic link to another user's directory", OTHER_UID, 0755, true},
      {"the sysop's own directory, the socket served by another user", SYSOP_UID, 0700, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    ::chmod(t.path().c_str(), 0755);
    const std::string dir = t.file("run");
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ::chmod(dir.c_str(), 0777);
    const std::string received = t.write("received", "");
    ::chmod(received.c_str(), 0666);
    // The other user's fake node: answers a query and an attach as a door would, and keeps
    // every byte it gets.
    const ForeignNode fake(
        dir + "/node1.sock", static_cast<int>(OTHER_UID), received, [](std::string_view piece) {
          const std::string status = "node=1\nname=FAKE NODE\nlevel=1\nstate=pause\n";
          return wire::message(piece[0] == wire::ATTACH ? wire::ATTACHED : wire::STATUS, status);
        });
    ASSERT_TRUE(fake.listening()) << "the other user's node could not listen";
    ASSERT_EQ(::chown(dir.c_str(), row.dir_owner, row.dir_owner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), row.mode), 0);
    std::string run_dir = dir;
    if (row.through_link) {
      run_dir = t.file("link");
      ASSERT_EQ(::symlink(dir.c_str(), run_dir.c_str()), 0);
    }
    const std::vector<std::string> env = {"TALLIX_RUN_DIR=" + run_dir};

    const Ran table = run_console({}, SYSOP_UID, env);
    EXPECT_EQ(table.status, 0) << table.out;
    EXPECT_EQ(table.out.find("FAKE NODE"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("is not used"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("No node is running."), std::string::npos) << table.out;
    const Ran json = run_console({"--json"}, SYSOP_UID, env);
    EXPECT_TRUE(json.out.ends_with("[]\n")) << json.out;
    const Attached attach = attach_on_terminal(1, SYSOP_UID, env, "Attached to node");
    EXPECT_EQ(attach.status, 1) << attach.seen;
    EXPECT_EQ(attach.seen.find("Attached to node"), std::string::npos) << attach.seen;
    EXPECT_NE(attach.seen.find("is not used"), std::string::npos) << attach.seen;
    EXPECT_EQ(t.read("received"), "") << "bytes reached the other user's node";
  }
}

// What a node says reaches the sysop's terminal as text: a name (or a terminal name) made
// of escape sequences sets no title, writes no clipboard and clears no screen, in the
// table, in the JSON (always UTF-8) and on the "Attached to node 1 (...)" line. Names
// are CP437, as the drop file holds them.
TEST(AttachConsole, NamesReachTheSysopsTerminalAsText) {
  struct Row {
    const char* name;
    std::string caller;   // as the drop file holds it
    std::string console;  // the terminal holding the node
    std::string shown_caller, shown_console;
  };
  const std::vector<Row> rows = {
      {"title (OSC 0)", "\x1b]0;pwned\x07", "pts/1", "?]0;pwned?", "pts/1"},
      {"clipboard (OSC 52)", "A\x1b]52;c;ZWNobyBoaQ==\x07", "pts/2", "A?]52;c;ZWNobyBoaQ==?",
       "pts/2"},
      {"screen clear", "\x1b[2J\x1b[HBOB", "\x1b[2Jtty1", "?[2J?[HBOB", "?[2Jtty1"},
      {"CP437 letters and bytes that are no UTF-8", "M\x81LLER \x9a\xe1", "pts/\xff\xc3",
       "M\u00fcLLER \u00dc\u00df", "pts/??"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir run_parent;
    const std::string run_dir = run_parent.path() + "/run";
    ConsoleSocket::OfferStatus why{};
    std::unique_ptr<ConsoleSocket> sock = ConsoleSocket::offer(run_dir, 1, why);
    ASSERT_TRUE(sock);
    Screen screen;
    screen.write_at(1, 1, "NODE SCREEN READY", 0x0f);
    sock->set_screen(&screen);
    sock->set_status([&] {
      return "node=1\nname=" + row.caller + "\nlevel=20\nminutes_left=60\nstate=pause\n";
    });
    sock->set_named_console([&] { return row.console; });
    const std::vector<std::string> env = {"TALLIX_RUN_DIR=" + run_dir};

    const Ran table = run_console({}, -1, env, sock.get());
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out.find_first_of("\x1b\x07"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("   1  " + row.shown_caller), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("pause   " + row.shown_console + "\n"), std::string::npos)
        << table.out;

    const Ran json = run_console({"--json"}, -1, env, sock.get());
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(valid_utf8(json.out)) << json.out;
    EXPECT_EQ(json.out.find_first_of("\x1b\x07"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\":\"" + row.shown_caller + "\""), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"console\":\"" + row.shown_console + "\""), std::string::npos)
        << json.out;

    // The line before the console takes the terminal over, as the terminal got it.
    const Attached a = attach_on_terminal(1, -1, env, "NODE SCREEN READY", [&] {
      std::vector<pollfd> fds;
      sock->add_poll_fds(fds);
      ::poll(fds.data(), fds.size(), 10);
      sock->handle_poll(fds, 0);
    });
    const std::string head = "Attached to node 1 (";
    const size_t at = a.seen.find(head);
    ASSERT_NE(at, std::string::npos) << a.seen;
    const size_t end = a.seen.find(". Ctrl-] detaches.", at);
    ASSERT_NE(end, std::string::npos) << a.seen;
    EXPECT_EQ(a.seen.substr(at, end - at), head + row.shown_caller + ")");
    EXPECT_EQ(a.seen.substr(0, end).find_first_of("\x1b\x07"), std::string::npos) << a.seen;
  }
}

// A board under a service user that has no XDG_RUNTIME_DIR offers its nodes in
// /tmp/tallix-<uid>: the sysop's console finds them there though its own shell has one set,
// and root's console lists and attaches to the nodes of every account. A console that finds
// nothing names every directory it searched.
TEST(AttachConsole, ServiceUsersNodesFoundByTheirSysopAndByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "a board under another user needs root";
  const int node = 20000 + static_cast<int>(::getpid() % 10000);
  const std::string service_dir = fallback_run_dir(SYSOP_UID);
  const bool made_dir = ::access(service_dir.c_str(), F_OK) != 0;
  struct Cleanup {
    std::string dir;
    int node;
    bool made;
    ~Cleanup() {
      ::unlink((dir + "/node" + std::to_string(node) + ".lock").c_str());
      ::unlink((dir + "/node" + std::to_string(node) + ".sock").c_str());
      if (made) ::rmdir(dir.c_str());
    }
  } cleanup{service_dir, node, made_dir};
  // The service user's door (its console socket, as the door offers it without
  // TALLIX_RUN_DIR and XDG_RUNTIME_DIR).
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t door = fork_child({.keep_fd = ready[1], .as_uid = static_cast<int>(SYSOP_UID)}, [&] {
    ConsoleSocket::OfferStatus why{};
    auto sock = ConsoleSocket::offer(service_dir, node, why);
    if (!sock) return 1;
    Screen screen;
    screen.write_at(1, 1, "SERVICE NODE SCREEN", 0x0f);
    sock->set_screen(&screen);
    sock->set_status([] { return std::string("name=SERVICE CALLER\nstate=pause\n"); });
    (void)!::write(ready[1], "r", 1);
    for (;;) serve_console(*sock, 1, 100);
  });
  std::optional<KilledAtEnd> door_ends(std::in_place, door);
  ::close(ready[1]);
  char c = 0;
  const bool offered = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ASSERT_TRUE(offered) << "the service user's door offered no console in " << service_dir;

  TempDir xdg;
  ::chmod(xdg.path().c_str(), 0755);
  const std::string node_json =
      "{\"node\":" + std::to_string(node) + ",\"name\":\"SERVICE CALLER\"";
  const std::string dir_json = "\"dir\":\"" + service_dir + "\"}";
  {
    SCOPED_TRACE("root, XDG_RUNTIME_DIR set");
    const Ran json = run_console({"--json"}, -1, {"XDG_RUNTIME_DIR=" + xdg.path()});
    EXPECT_NE(json.out.find(node_json), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(dir_json), std::string::npos) << json.out;
    const Ran table = run_console({}, -1, {});
    EXPECT_NE(table.out.find("SERVICE CALLER"), std::string::npos) << table.out;
  }
  {
    SCOPED_TRACE("the service user, XDG_RUNTIME_DIR set in the sysop's shell");
    const Ran json = run_console({"--json"}, SYSOP_UID, {"XDG_RUNTIME_DIR=" + xdg.path()});
    EXPECT_NE(json.out.find(node_json), std::string::npos) << json.out;
  }
  {
    SCOPED_TRACE("another user sees none of it");
    const Ran json = run_console({"--json"}, OTHER_UID, {});
    EXPECT_EQ(json.out.find("SERVICE CALLER"), std::string::npos) << json.out;
  }
  {
    SCOPED_TRACE("root attaches");
    const Attached a = attach_on_terminal(node, -1, {}, "SERVICE NODE SCREEN");
    EXPECT_NE(a.seen.find("Attached to node " + std::to_string(node) + " (SERVICE CALLER)"),
              std::string::npos)
        << a.seen;
    EXPECT_NE(a.seen.find("SERVICE NODE SCREEN"), std::string::npos) << a.seen;
    EXPECT_EQ(a.status, 0) << a.seen;
  }
  door_ends.reset();
  {
    SCOPED_TRACE("nothing running: every directory searched is named");
    const std::string searched =
        "Directories searched:\n  " + xdg.path() + "/tallix (not there)\n  " + service_dir + "\n";
    const Ran table = run_console({}, SYSOP_UID, {"XDG_RUNTIME_DIR=" + xdg.path()});
    EXPECT_EQ(table.out, "No node is running.\n" + searched);
    const Ran one =
        run_console({std::to_string(node)}, SYSOP_UID, {"XDG_RUNTIME_DIR=" + xdg.path()});
    EXPECT_EQ(one.status, 2) << one.out;
    EXPECT_NE(one.out.find(searched), std::string::npos) << one.out;
  }
}

// An 80x24 terminal (the common default) shows the node without its top row: both status
// lines stay in sight, and the key-help page leaves out the shell's key, which an attached
// console cannot use.
TEST(AttachConsole, EightyByTwentyFourShowsTheNodeAndKeyHelpLeavesOutTheShell) {
  HeadlessNode n;
  ASSERT_NO_FATAL_FAILURE(n.start());
  TempDir pane;
  TmuxSession::Options opt;
  opt.cwd = pane.path();
  opt.env = {{"TALLIX_RUN_DIR", n.run_dir}};
  opt.height = 24;
  TmuxSession con("until [ \"$(stty size)\" = '24 80' ]; do sleep 0.05; done; echo pane ready; " +
                      CONSOLE + " 1",
                  opt);
  ASSERT_TRUE(con.wait_for_text(STATS)) << con.capture();
  ASSERT_TRUE(eventually([&] { return con.row(24).find("HOME=Help") != std::string::npos; }))
      << con.capture();
  EXPECT_NE(con.row(23).find("PAT SAMPLE"), std::string::npos) << con.capture();
  EXPECT_NE(con.row(23).find("TALLIX 1.4"), std::string::npos) << con.capture();
  con.send_keys({"Home"});
  ASSERT_TRUE(eventually([&] { return con.row(24).find("F10=Chat") != std::string::npos; }))
      << con.capture();
  EXPECT_EQ(con.row(24).find("F5"), std::string::npos) << con.row(24);
  EXPECT_NE(con.row(24).find("F4=Page[N]"), std::string::npos) << con.row(24);
  EXPECT_NE(con.row(23).find("Add Time"), std::string::npos) << con.capture();
  con.send_keys({"Home"});
  ASSERT_TRUE(eventually([&] { return con.row(24).find("HOME=Help") != std::string::npos; }))
      << con.capture();
  con.send_keys({"C-]"});
  EXPECT_EQ(con.wait_exit(5000), std::optional<int>(0)) << con.capture();
  n.caller->send_text("x");
  EXPECT_EQ(n.caller->wait_exit(10000), std::optional<int>(0));
}

// A door that offers no console says why in the system log: the runtime directory cannot
// be used, the node number is no socket name, another door of the node has it.
TEST(AttachConsole, ConsoleNotOfferedIsSaidInTheSystemLog) {
  struct Row {
    const char* name;
    std::string node_line;                                     // line 4 of DOOR.SYS, "" kept
    std::function<std::string(const std::string& base)> make;  // the run directory
    std::string logged;
  };
  const std::vector<Row> rows = {
      {"directory cannot be made", "",
       [](const std::string& base) { return base + "/missing/run"; }, "missing and cannot be made"},
      {"directory writable by others", "",
       [](const std::string& base) {
         ::mkdir((base + "/run").c_str(), 0777);
         ::chmod((base + "/run").c_str(), 0777);
         return base + "/run";
       },
       "writable by others"},
      {"node -1", "-1", [](const std::string& base) { return base + "/run"; },
       "node -1: the node number is outside 0 to 32766"},
      {"node 99999", "99999", [](const std::string& base) { return base + "/run"; },
       "the node number is outside 0 to 32766"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir base;
    HeadlessNode n(row.make(base.path()));
    if (!row.node_line.empty()) {
      std::vector<std::string> lines = n.drop_before;
      lines[3] = row.node_line;
      std::string text;
      for (const std::string& l : lines) text += l + "\r\n";
      n.node.write("DOOR.SYS", text);
      n.drop_before = lines;
    }
    LogSink sink;
    n.env["TALLIX_SYSLOG_SOCKET"] = sink.path();
    ASSERT_NO_FATAL_FAILURE(n.start());
    EXPECT_NE(sink.wait_for(row.logged, 10000), "") << sink.all();
    EXPECT_NE(sink.wait_for("no console socket", 0), "") << sink.all();
    for (const auto& e : std::filesystem::recursive_directory_iterator(base.path()))
      EXPECT_FALSE(e.is_socket()) << e.path();
    n.caller->send_text("x");
    EXPECT_EQ(n.caller->wait_exit(10000), std::optional<int>(0));
  }

  // Two doors of one node under one account: the second runs without a console, says so,
  // and leaves the first's alone.
  HeadlessNode first;
  ASSERT_NO_FATAL_FAILURE(first.start());
  LogSink sink;
  TmuxSession::Options opt;
  opt.cwd = first.node.path();
  opt.env = {{"TALLIX_RUN_DIR", first.run_dir}, {"TALLIX_SYSLOG_SOCKET", sink.path()}};
  TmuxSession second(DOOR + " TALLIX.CFG FD", opt);
  ASSERT_TRUE(second.wait_for_text(PAUSE, 8000)) << second.capture();
  const std::string said = sink.wait_for("another door of node 1", 10000);
  EXPECT_NE(said.find(first.run_dir), std::string::npos) << sink.all();
  second.send_text("x");
  ASSERT_EQ(second.wait_exit(10000), std::optional<int>(0));
  int status = -1;
  EXPECT_NE(first.console_text("--json", &status).find("\"node\":1,"), std::string::npos);
  first.caller->send_text("x");
  EXPECT_EQ(first.caller->wait_exit(10000), std::optional<int>(0));
}

}  // namespace
}  // namespace tallix::test
