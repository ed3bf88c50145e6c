// The caller goes away: a hang-up on the caller's side, or SIGHUP / SIGTERM to the door,
// during the ANSI probe or at the pause. The door must end promptly with exit code 0 and
// hand the caller back to the BBS with the drop file written back.
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "tests/data/remote/remote_node.h"
#include "tests/support/wait.h"

namespace tallix::test {
namespace {

using namespace remote;

enum class When { PROBE, PAUSE };

struct Case {
  const char* name;
  Line line;
  Event event;
  When when;
};

class CallerGoesAway : public ::testing::TestWithParam<Case> {};

TEST_P(CallerGoesAway, DoorEndsAtOnceAndWritesBack) {
  const Case& c = GetParam();
  RemoteNode node;
  PtyPair caller;
  termios before{};
  ASSERT_EQ(::tcgetattr(caller.slave(), &before), 0);
  int minute_before = minute_of_day_now();
  pid_t pid = start_on(c.line, node.path(), caller);
  std::string got = meet_probe(caller, c.when == When::PAUSE);
  ASSERT_NE(got.find("\x1b[6n"), std::string::npos) << got;
  if (c.when == When::PAUSE) {
    got = caller.read_until(CONTINUE_PROMPT, 5000);
    ASSERT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << got;
  }
  ASSERT_TRUE(still_running(pid));

  int64_t t0 = steady_ms();
  deliver(c.event, caller, pid);
  ChildResult r = wait_child(pid, 3000);
  int64_t took = steady_ms() - t0;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << "killed by a signal";
  EXPECT_EQ(r.exit_code, 0);
  // Just under the shortest wait the door could wrongly sit out (the probe's 2 seconds).
  EXPECT_LT(took, 1800) << "the door took " << took << " ms to notice";
  EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()))
      << "PCBOARD.SYS was not written back";

  // The caller's line is given back as it was (a hung-up terminal cannot be asked).
  if (c.event != Event::HANG_UP) {
    termios after{};
    ASSERT_EQ(::tcgetattr(caller.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, CallerGoesAway,
    ::testing::Values(Case{"Com1HangUpAtPause", Line::COM1, Event::HANG_UP, When::PAUSE},
                      Case{"Com1HangUpInProbe", Line::COM1, Event::HANG_UP, When::PROBE},
                      Case{"Com1SighupAtPause", Line::COM1, Event::SIGHUP_SIGNAL, When::PAUSE},
                      Case{"Com1SigtermAtPause", Line::COM1, Event::SIGTERM_SIGNAL, When::PAUSE},
                      Case{"Com1SigtermInProbe", Line::COM1, Event::SIGTERM_SIGNAL, When::PROBE},
                      Case{"FdHangUpAtPause", Line::FD, Event::HANG_UP, When::PAUSE},
                      Case{"FdHangUpInProbe", Line::FD, Event::HANG_UP, When::PROBE},
                      Case{"FdSighupAtPause", Line::FD, Event::SIGHUP_SIGNAL, When::PAUSE},
                      Case{"FdSigtermAtPause", Line::FD, Event::SIGTERM_SIGNAL, When::PAUSE},
                      Case{"FdSighupInProbe", Line::FD, Event::SIGHUP_SIGNAL, When::PROBE},
                      // SIGINT and SIGQUIT from another process end the door as SIGTERM does.
                      Case{"Com1SigintAtPause", Line::COM1, Event::SIGINT_SIGNAL, When::PAUSE},
                      Case{"Com1SigquitInProbe", Line::COM1, Event::SIGQUIT_SIGNAL, When::PROBE},
                      Case{"FdSigintAtPause", Line::FD, Event::SIGINT_SIGNAL, When::PAUSE},
                      Case{"FdSigintInProbe", Line::FD, Event::SIGINT_SIGNAL, When::PROBE},
                      Case{"FdSigquitAtPause", Line::FD, Event::SIGQUIT_SIGNAL, When::PAUSE}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A caller whose line is already dead when the door starts: a hung-up terminal is no
// usable standard input, so the door shows its driver message for its 5 seconds and ends;
// it neither hangs nor dies.
TEST(CallerGoesAway, LineDeadBeforeTheStartEndsTheSession) {
  RemoteNode node;
  PtyPair caller;
  caller.hang_up();
  int64_t t0 = steady_ms();
  pid_t pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, caller.slave());
  ChildResult r = wait_child(pid, 9000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  // The message's 5 seconds, and not another 2-second wait after them.
  EXPECT_LT(steady_ms() - t0, 6800);
}

// A caller whose terminal has stopped the output (XOFF) and never resumes: the BBS's
// SIGTERM or SIGHUP must still end the door promptly, with the write-back.
TEST(CallerGoesAway, SignalEndsADoorWhoseOutputIsStopped) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    RemoteNode node;
    PtyPair caller;
    int minute_before = minute_of_day_now();
    pid_t pid = start_on(Line::COM1, node.path(), caller);
    ASSERT_NE(caller.read_until("\x1b[6n", 3000).find("\x1b[6n"), std::string::npos);
    caller.write("\x1b[12;40R\x13");  // the answer, then XOFF
    std::string got = caller.read_for(500);
    ASSERT_EQ(got.find(CONTINUE_PROMPT), std::string::npos) << "the output did not stop";
    int64_t t0 = steady_ms();
    ::kill(pid, sig);
    ChildResult r = wait_child(pid, 5000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(steady_ms() - t0, 1800);  // the stuck output is not waited out
    EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()));
  }
}

// The caller's connection as a socket (a BBS bridging a telnet caller) on standard
// input/output: the probe's answer may come in pieces, and the caller closing the
// connection at the pause is a hang-up like any other.
TEST(SocketCaller, AnswerInPiecesThenKeyOrClose) {
  struct Row {
    const char* name;
    bool close_instead_of_key;
  };
  for (const Row row : {Row{"key", false}, Row{"close", true}}) {
    SCOPED_TRACE(row.name);
    RemoteNode node;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int minute_before = minute_of_day_now();
    pid_t pid = start_door(node.path(), {"TALLIX.CFG", "FD"}, sv[1]);
    ::close(sv[1]);
    auto read_until = [&](const std::string& want, int timeout_ms) {
      std::string got;
      int64_t deadline = steady_ms() + timeout_ms;
      while (got.find(want) == std::string::npos) {
        int left = static_cast<int>(deadline - steady_ms());
        if (left <= 0) break;
        pollfd p{sv[0], POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(sv[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      return got;
    };
    ASSERT_NE(read_until("\x1b[6n", 3000).find("\x1b[6n"), std::string::npos);
    ASSERT_EQ(::write(sv[0], "\x1b[12", 4), 4);
    // The door has taken the first piece off the socket; then, after a deliberate pause
    // (the caller's terminal is slow), the rest comes.
    int unread = -1;
    ASSERT_TRUE(
        wait_until([&] { return ::ioctl(sv[0], SIOCOUTQ, &unread) == 0 && unread == 0; }, 3000))
        << unread << " bytes of the answer's first piece were not read";
    ::poll(nullptr, 0, 300);
    ASSERT_EQ(::write(sv[0], ";40R", 4), 4);
    std::string screen = read_until(CONTINUE_PROMPT, 5000);
    EXPECT_NE(screen.find("\x1b[4;13f\x1b[1;35;40mCurrent File Stats"), std::string::npos)
        << "an answer in two pieces was not taken as ANSI: " << screen;
    ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos);
    int64_t t0 = steady_ms();
    if (row.close_instead_of_key)
      ::close(sv[0]);
    else
      ASSERT_EQ(::write(sv[0], "x", 1), 1);
    ChildResult r = wait_child(pid, 3000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(steady_ms() - t0, 1800);  // not the pause's 20 seconds, nor a 2-second wait
    EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()));
    if (!row.close_instead_of_key) ::close(sv[0]);
  }
}

}  // namespace
}  // namespace tallix::test
