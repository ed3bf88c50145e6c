// The caller's line under stress, in whole sessions: keys typed while the port is closed
// for its re-initialisation, and output stopped by the caller's XOFF (Ctrl-S).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "door/tallix.h"
#include "platform/errors.h"
#include "platform/serial_link.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/spawn.h"
#include "tests/support/wait.h"
#include "vestry/input.h"
#include "vestry/vestry.h"

namespace tallix::test {
namespace {

using namespace remote;

LocalTime local_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool wait_until_true(const std::function<bool()>& ready, int timeout_ms) {
  return wait_until(ready, timeout_ms, 5);
}

// Forks a child that runs `body` in the node's folder with the caller's line as its
// controlling terminal (so a Ctrl-C the line turned into a signal would reach it), as
// TALLIX_COM1 and, for FD, as its standard input and output; no console is named and the
// carrier signals are taken. The child keeps the test's descriptors (the master among them).
ChildResult run_on_line(PtyPair& pty, Line line, const std::string& node_path,
                        const std::function<std::string()>& body, int timeout_ms = 20000) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int report_fd = report[1];
  const int slave = pty.slave();
  const pid_t pid = fork_child({.stdin_fd = line == Line::FD ? slave : INHERIT,
                                .stdout_fd = line == Line::FD ? slave : INHERIT,
                                .stderr_fd = INHERIT,
                                .new_session = true,
                                .controlling_tty = slave,
                                .close_other_fds = false},
                               [&] {
                                 ::close(report[0]);
                                 std::string r;
                                 try {
                                   if (::chdir(node_path.c_str()) != 0) {
                                     r = "no node";
                                   } else {
                                     ::setenv("TALLIX_COM1", pty.slave_path().c_str(), 1);
                                     ::unsetenv("TALLIX_CONSOLE");
                                     EventWait::process().take_signals(kCarrierLossSignals);
                                     r = body();
                                   }
                                 } catch (const std::exception& e) {
                                   r = std::string("exception: ") + e.what();
                                 }
                                 (void)!::write(report_fd, r.data(), r.size());
                                 return 0;
                               });
  ::close(report[1]);
  ChildResult r = wait_report(pid, report[0], timeout_ms);
  ::close(report[0]);
  return r;
}

// The caller's line, with the caller typing Ctrl-C and a key while the port is closed for
// its first re-initialisation.
class TypesWhileClosed : public ForwardingLink {
 public:
  TypesWhileClosed(SerialLink& inner, PtyPair& pty)
      : ForwardingLink(inner), inner_(inner), pty_(pty) {}
  void close_for_reinit() override {
    if (typed_) return inner_.close_for_reinit();
    typed_ = true;
    inner_.send("<closing>");
    inner_.close_for_reinit();
    termios t{};
    ::tcgetattr(pty_.slave(), &t);
    note +=
        (t.c_lflag & (ECHO | ICANON | ISIG)) == 0 ? "raw-while-closed " : "cooked-while-closed ";
    pty_.write("\x03x");
    // Until the line has taken both keys as input bytes (cooked, Ctrl-C would be a signal).
    int queued = 0;
    wait_until_true([&] { return ::ioctl(pty_.slave(), TIOCINQ, &queued) == 0 && queued == 2; },
                    2000);
  }
  std::string note;

 private:
  SerialLink& inner_;
  PtyPair& pty_;
  bool typed_ = false;
};

TEST(KeysWhileThePortIsReinitialised, NoEchoNoSignalTheSessionGoesOnAndWritesBack) {
  for (Line line : {Line::COM1, Line::FD}) {
    SCOPED_TRACE(line_name(line));
    RemoteNode node;
    PtyPair pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    ChildResult r = run_on_line(pty, line, node.path(), [&]() -> std::string {
      FakeClock clock(local_now());
      const int first_minute = minute_of_day(clock.now());
      HeadlessConsole console;
      SerialLink serial(&clock);
      TypesWhileClosed link(serial, pty);
      Session s(clock, console, link);
      std::string report;
      try {
        start_session(s, line == Line::FD ? "TALLIX.CFG FD" : "TALLIX.CFG");
        InputRequest press_enter;  // as after a chat: one key, no time-out
        press_enter.max_len = 1;
        const InputResult got = get_input(s, press_enter);
        report += link.note + "got:" + got.text + " ";
        link.send("<end>");
        end_session(s, "N");
      } catch (const ProgramExit&) {
        report += "ended ";
      } catch (const DoorError& e) {
        report += "error " + std::to_string(e.code) + " ";
      }
      serial.close();
      return report + "minutes:" + std::to_string(first_minute) + " " +
             std::to_string(minute_of_day(clock.now()));
    });
    EXPECT_EQ(r.signal, 0) << "the door was killed";
    EXPECT_EQ(r.exit_code, 0);
    const std::string prefix = "raw-while-closed got:x ended minutes:";
    ASSERT_EQ(r.report.substr(0, prefix.size()), prefix) << r.report;
    // Between the close and the door's next text the caller got only the new line that
    // ends the input: no echo of the keys by the system.
    const std::string out = pty.read_until("<end>", 3000);
    const size_t closing = out.find("<closing>");
    const size_t end = out.find("<end>");
    ASSERT_NE(closing, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(closing + 9, end - closing - 9), "\r\n") << "echoed by the system";
    // The write-back ran at a minute of the run: its first or its last.
    std::istringstream minutes(r.report.substr(prefix.size()));
    int first = -1, last = -1;
    minutes >> first >> last;
    EXPECT_TRUE(node.minutes_used_written(first, last)) << "PCBOARD.SYS was not written back";
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

// Puts the flow control the BBS uses on the caller's line and stops it as the caller's
// Ctrl-S does; true once the line holds output back.
bool stop_line(PtyPair& pty) {
  termios t{};
  if (::tcgetattr(pty.slave(), &t) != 0) return false;
  t.c_iflag |= IXON;
  if (::tcsetattr(pty.slave(), TCSANOW, &t) != 0) return false;
  pty.write("\x13");
  return wait_until_true(
      [&] {
        pollfd p{pty.slave(), POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
      },
      3000);
}

// A whole session on the fake clock whose caller stopped the output before the door began
// and never resumed it: the door goes through its screen, pause and end as usual and is
// not held by its sends (about forty of them, each of which once waited its time-out).
TEST(StoppedOutput, ASessionWhoseCallerNeverResumesEndsOnTimeAndWritesBack) {
  for (Line line : {Line::COM1, Line::FD}) {
    SCOPED_TRACE(line_name(line));
    RemoteNode node;
    PtyPair pty;
    ASSERT_TRUE(stop_line(pty));
    ChildResult r = run_on_line(pty, line, node.path(), [&]() -> std::string {
      FakeClock clock(local_now());
      const int first_minute = minute_of_day(clock.now());
      HeadlessConsole console;
      SerialLink link(&clock);
      Session s(clock, console, link);
      door_main(s, line == Line::FD ? "TALLIX.CFG FD" : "TALLIX.CFG");
      return std::to_string(clock.monotonic_ms()) + " " + std::to_string(first_minute) + " " +
             std::to_string(minute_of_day(clock.now()));
    });
    pty.write("\x11");
    EXPECT_EQ(r.signal, 0);
    ASSERT_EQ(r.exit_code, 0) << r.report;
    const int64_t took_ms = std::stoll(r.report);
    // The probe's 2 seconds, the pause's 20, the rest of one send's time-out at the end.
    EXPECT_LT(took_ms, 2'000 + 21'000 + SerialLink::kSendWaitMs)
        << "the session took " << took_ms / 1000 << " s on the fake clock";
    std::istringstream minutes(r.report.substr(r.report.find(' ') + 1));
    int first = -1, last = -1;
    minutes >> first >> last;
    EXPECT_TRUE(node.minutes_used_written(first, last)) << "PCBOARD.SYS was not written back";
    EXPECT_NE(node.dir().read("TALLIX.LOG").size(), 0u);
  }
}

// Up to the end of the pause's prompt, digits masked: the screen shows the time left,
// which a minute boundary can change.
std::string masked(std::string s) {
  const size_t prompt = s.find(CONTINUE_PROMPT);
  if (prompt != std::string::npos) s.resize(prompt + std::string(CONTINUE_PROMPT).size());
  for (char& c : s)
    if (c >= '0' && c <= '9') c = '#';
  return s;
}

// What the caller gets from its answer to the probe up to the pause's prompt.
std::string reference_screen(const RemoteNode& node) {
  PtyPair caller;
  pid_t pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, caller.slave());
  meet_probe(caller, true);
  std::string got = caller.read_until(CONTINUE_PROMPT, 8000);
  caller.write("k");
  wait_child(pid, 8000);
  return got;
}

TEST(StoppedOutput, CtrlSThenCtrlQResumesTheOutputWholeAndTheFlagsStayTheBbss) {
  RemoteNode reference_node;
  const std::string reference = reference_screen(reference_node);
  ASSERT_NE(reference.find(CONTINUE_PROMPT), std::string::npos) << reference;

  RemoteNode node;
  PtyPair caller;
  termios given{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &given), 0);
  given.c_iflag |= IXON | IXANY;  // the BBS's flow control
  given.c_iflag &= ~static_cast<tcflag_t>(IXOFF);
  ASSERT_EQ(::tcsetattr(caller.slave(), TCSANOW, &given), 0);
  const int minute_before = minute_of_day_now();
  pid_t pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, caller.slave());
  ASSERT_NE(meet_probe(caller, false).find("\x1b[6n"), std::string::npos);
  caller.write("\x1b[12;40R\x13");  // the probe's answer, then Ctrl-S
  // The door goes through its screen to the log while the caller's output is stopped.
  EXPECT_TRUE(wait_until_true(
      [&] { return std::filesystem::exists(node.dir().file("TALLIX.LOG")); }, 10'000))
      << "the door was held by the stopped line";
  termios during{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &during), 0);
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY), given.c_iflag & (IXON | IXOFF | IXANY));
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
  caller.write("\x11");  // Ctrl-Q
  const std::string got = caller.read_until(CONTINUE_PROMPT, 8000);
  EXPECT_EQ(masked(got), masked(reference)) << "the output after Ctrl-Q is not the whole screen";
  caller.write("k");
  ChildResult r = wait_child(pid, 8000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()))
      << "PCBOARD.SYS was not written back";
  termios after{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &after), 0);
  EXPECT_EQ(after.c_iflag, given.c_iflag);
  EXPECT_EQ(after.c_lflag, given.c_lflag);
}

}  // namespace
}  // namespace tallix::test
