// tallix-console end to end: a remote FD session runs headless in one tmux pane (the pane
// is the caller's terminal), the sysop lists and attaches to it from other panes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console_socket.h"
#include "tests/data/remote/remote_node.h"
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

  explicit HeadlessNode(std::string run = "")
      : run_dir(run.empty() ? run_parent.path() + "/run" : run) {
    copy_sample("doorsys", node.path());
    drop_before = lines_of(node.read("DOOR.SYS"));
  }

  void start() {
    TmuxSession::Options opt;
    opt.cwd = node.path();
    opt.env = {{"TALLIX_RUN_DIR", run_dir}};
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
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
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
  auto serve = [&] {
    std::vector<pollfd> fds;
    sock->add_poll_fds(fds);
    ::poll(fds.data(), fds.size(), 20);
    sock->handle_poll(fds, 0);
  };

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

}  // namespace
}  // namespace tallix::test
