// The caller's terminal as the door finds it, end to end with the built door on a
// pseudo-terminal: the character set found in the ANSI probe, a caller who floods the
// probe, a line whose stop and start characters a BBS filled wrongly, and the line's modes
// after the door.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/caller_terminal.h"

namespace tallix::test {
namespace {

using namespace remote;
using Kind = CallerTerminal::Kind;

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct DoorSysNode : SampleNode {
  DoorSysNode() : SampleNode("doorsys") {}
};

// The statistics screen's separator line, as the caller's terminal shows it.
const std::string kSeparator = repeated("\u2550", 63);

// --- The character set found in the probe ---

TEST(CharsetFoundInTheProbe, EachTerminalGetsTheBytesItShowsRightAndNothingStays) {
  struct Row {
    const char* name;
    Kind terminal;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool door_sends_utf8;
    std::string probe = "\r\xC2\xA2\x1b[6n";  // what the caller gets first
  };
  const std::vector<Row> rows = {
      {"the default, as it always was", Kind::CP437, {"TALLIX.CFG", "FD"}, {}, false, " \x1b[6n"},
      {"a UTF-8 terminal", Kind::UTF8, {"TALLIX.CFG", "FD", "CHARSET=AUTO"}, {}, true},
      {"a UTF-8 terminal, TALLIX_CHARSET=auto",
       Kind::UTF8,
       {"TALLIX.CFG", "FD"},
       {"TALLIX_CHARSET=auto"},
       true},
      {"a CP437 terminal", Kind::CP437, {"TALLIX.CFG", "FD", "CHARSET=AUTO"}, {}, false},
      {"a UTF-8 terminal behind a board that translates",
       Kind::TRANSLATING_BOARD,
       {"TALLIX.CFG", "FD", "CHARSET=AUTO"},
       {},
       false},
      {"a terminal that never answers",
       Kind::SILENT,
       {"TALLIX.CFG", "FD", "CHARSET=AUTO"},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSysNode node;
    PtyPair line;
    const pid_t pid = start_door(node.dir.path(), row.args, line.slave(), row.env);
    CallerTerminal terminal(line, row.terminal);
    const bool prompted = terminal.run_until(CONTINUE_PROMPT, 8000);
    EXPECT_TRUE(prompted) << terminal.shown();
    EXPECT_EQ(terminal.requests(), 1);
    EXPECT_EQ(terminal.received().substr(0, row.probe.size()), row.probe);
    // The screen's box lines show as box lines on every terminal.
    EXPECT_NE(terminal.shown().find(kSeparator), std::string::npos) << terminal.shown();
    if (row.door_sends_utf8) {
      EXPECT_NE(terminal.received().find(kSeparator), std::string::npos);
    } else {
      EXPECT_NE(terminal.received().find(std::string(63, '\xCD')), std::string::npos);
    }
    // The probe's test text was blanked again before the screen was cleared.
    EXPECT_EQ(terminal.probe_row_at_clear(), "");
    line.write("x");
    EXPECT_EQ(wait_child(pid, 5000).exit_code, 0);
  }
}

// --- A caller who floods the probe ---

// Reads from the caller's side `fd` (non-blocking) until `want` has arrived or timeout_ms.
std::string read_until(int fd, std::string_view want, int timeout_ms) {
  std::string got;
  const int64_t end = steady_ms() + timeout_ms;
  while (got.find(want) == std::string::npos && steady_ms() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (n == 0) break;
  }
  return got;
}

// Sends the caller's bytes on `fd` as fast as the line takes them until stopped, and reads
// away what the door sends meanwhile.
class Flood {
 public:
  explicit Flood(int fd) : fd_(fd) {
    thread_ = std::thread([this] {
      const std::string chunk(64 * 1024, 'z');
      char sink[4096];
      while (!stop_) {
        const ssize_t w = ::write(fd_, chunk.data(), chunk.size());
        const ssize_t n = ::read(fd_, sink, sizeof sink);
        if (n > 0) received_.append(sink, static_cast<size_t>(n));
        if (w <= 0 && n <= 0) {
          pollfd p{fd_, POLLIN | POLLOUT, 0};
          ::poll(&p, 1, 10);
        }
      }
    });
  }
  ~Flood() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Only after stop().
  const std::string& received() const { return received_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string received_;
};

// The caller's connection on the door's standard input and output: a pseudo-terminal or
// a socket (which carries a flood much faster than a terminal).
struct CallerConnection {
  explicit CallerConnection(bool socket) {
    if (!socket) {
      pty = std::make_unique<PtyPair>();
      caller_fd = pty->master();
      door_fd = pty->slave();
      return;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error("socketpair");
    caller_fd = sv[0];
    door_fd = sv[1];
    // A deep send buffer: the door never finds the line empty while the flood goes on,
    // however late the sending thread is scheduled on a busy machine.
    int deep = 32 << 20;
    if (::setsockopt(caller_fd, SOL_SOCKET, SO_SNDBUFFORCE, &deep, sizeof deep) != 0)
      ::setsockopt(caller_fd, SOL_SOCKET, SO_SNDBUF, &deep, sizeof deep);
    ::fcntl(caller_fd, F_SETFL, ::fcntl(caller_fd, F_GETFL) | O_NONBLOCK);
  }
  ~CallerConnection() {
    if (!pty) {
      ::close(caller_fd);
      ::close(door_fd);
    }
  }
  pid_t start(const std::string& cwd) const {
    if (pty) return start_door(cwd, {"TALLIX.CFG", "FD"}, door_fd);
    return spawn({tallix_program(), "TALLIX.CFG", "FD"}, {.cwd = cwd,
                                                          .stdin_fd = door_fd,
                                                          .stdout_fd = door_fd,
                                                          .new_session = true,
                                                          .unset_env = {"TALLIX_CONSOLE"}});
  }
  std::unique_ptr<PtyPair> pty;
  int caller_fd = -1;
  int door_fd = -1;
};

TEST(FloodDuringTheProbe, TheProbeEndsOnTimeAndAHangUpSignalEndsTheDoor) {
  struct Row {
    const char* name;
    bool socket;
    bool sighup;
  };
  const Row rows[] = {
      {"a terminal, the flood alone", false, false},
      {"a terminal, the flood and SIGHUP", false, true},
      {"a socket, the flood alone", true, false},
      {"a socket, the flood and SIGHUP", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSysNode node;
    CallerConnection line(row.socket);
    const pid_t pid = line.start(node.dir.path());
    ASSERT_NE(read_until(line.caller_fd, "\x1b[6n", 5000).find("\x1b[6n"), std::string::npos);
    Flood flood(line.caller_fd);
    int64_t signalled_ms = -1;
    if (row.sighup) {
      ::poll(nullptr, 0, 300);  // well inside the probe's 2 seconds
      ::kill(pid, SIGHUP);
      signalled_ms = steady_ms();
    }
    // Without the signal the flood's bytes answer the key prompt once the probe is over.
    const ChildResult r = wait_child(pid, 12000);
    const int64_t ended_ms = steady_ms();
    flood.stop();
    EXPECT_FALSE(r.timed_out) << "the door still ran while the caller sent";
    EXPECT_EQ(r.exit_code, 0);
    if (row.sighup) {
      EXPECT_LT(ended_ms - signalled_ms, 5000) << "the signal did not end the door promptly";
    } else {
      EXPECT_NE(flood.received().find(CONTINUE_PROMPT), std::string::npos);
    }
  }
}

// --- A line whose stop and start characters the BBS filled wrongly ---

// The modes a BBS gives the pseudo-terminal it runs the door on when it copies the BSD
// table of default control characters into Linux's c_cc: the stop character lands on
// Ctrl-\ and the start character on Ctrl-C (which that BBS drops from the caller), with
// XON/XOFF and "any key restarts" on.
termios bsd_table_in_linux_order(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  t.c_iflag = BRKINT | ICRNL | IMAXBEL | IXON | IXANY;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOKE | ECHOCTL;
  t.c_cflag = (t.c_cflag & (CBAUD | CBAUDEX)) | CREAD | CS8 | HUPCL;
  // The BSD order: EOF EOL EOL2 ERASE WERASE KILL REPRINT - INTR QUIT SUSP DSUSP START
  // STOP LNEXT DISCARD MIN TIME STATUS -.
  const cc_t bsd[] = {0x04, 0,    0,    0x7f, 0x17, 0x15, 0x12, 0, 0x03, 0x1c,
                      0x1a, 0x19, 0x11, 0x13, 0x16, 0x0f, 1,    0, 0x14, 0};
  for (size_t i = 0; i < NCCS && i < sizeof bsd; ++i) t.c_cc[i] = bsd[i];
  return t;
}

TEST(WronglyFilledStopCharacters, TheCallersScreenArrives) {
  struct Row {
    const char* name;
    bool stopped_before_start;  // a Ctrl-\ reached the line before the door took it
  };
  for (const Row row : {Row{"Ctrl-\\ from the caller during the probe", false},
                        Row{"the line stopped before the door starts", true}}) {
    SCOPED_TRACE(row.name);
    DoorSysNode node;
    PtyPair line;
    const termios given = bsd_table_in_linux_order(line.slave());
    ASSERT_EQ(::tcsetattr(line.slave(), TCSANOW, &given), 0);
    ASSERT_EQ(given.c_cc[VSTOP], 0x1c);
    ASSERT_EQ(given.c_cc[VSTART], 0x03);
    if (row.stopped_before_start) line.write("\x1c");
    const pid_t pid = start_door(node.dir.path(), {"TALLIX.CFG", "FD"}, line.slave());
    std::string got = line.read_until("\x1b[6n", 5000);
    ASSERT_NE(got.find("\x1b[6n"), std::string::npos) << "the probe never arrived";
    // The caller's terminal sends a Ctrl-\ and then nothing: no byte restarts the line.
    if (!row.stopped_before_start) line.write("\x1c");
    got += line.read_until(CONTINUE_PROMPT, 8000);
    EXPECT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << "the screen never arrived";
    line.write("x");
    EXPECT_EQ(wait_child(pid, 5000).exit_code, 0);
    // The BBS gets its line back as it gave it.
    termios after{};
    ::tcgetattr(line.slave(), &after);
    EXPECT_EQ(after.c_iflag, given.c_iflag);
    EXPECT_EQ(after.c_lflag, given.c_lflag);
    EXPECT_EQ(after.c_cc[VSTOP], given.c_cc[VSTOP]);
    EXPECT_EQ(after.c_cc[VSTART], given.c_cc[VSTART]);
  }
}

// --- The line's modes after the door ---

TEST(LineModesAfterTheDoor, AComDeviceGetsItsModesBackHangUpOnCloseIncluded) {
  RemoteNode node;
  PtyPair line;
  termios found{};
  ::tcgetattr(line.slave(), &found);
  found.c_cflag |= HUPCL;
  found.c_lflag |= ECHO | ICANON | ISIG;
  ASSERT_EQ(::tcsetattr(line.slave(), TCSANOW, &found), 0);
  const pid_t pid = start_on(Line::COM1, node.path(), line);
  meet_probe(line, true, 5000);
  ASSERT_NE(line.read_until(CONTINUE_PROMPT, 8000).find(CONTINUE_PROMPT), std::string::npos);
  termios during{};
  ::tcgetattr(line.slave(), &during);
  EXPECT_EQ(during.c_cflag & HUPCL, 0u) << "closing the port would drop DTR";
  line.write("x");
  EXPECT_EQ(wait_child(pid, 5000).exit_code, 0);
  termios after{};
  ::tcgetattr(line.slave(), &after);
  EXPECT_EQ(after.c_cflag, found.c_cflag);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
}

}  // namespace
}  // namespace tallix::test
