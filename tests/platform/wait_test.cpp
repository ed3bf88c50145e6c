#include "platform/wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty.h"

namespace tallix {
namespace {

using test::ChildResult;
using test::run_child;

void report(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

bool blocked_now(int sig) {
  sigset_t now;
  ::sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    ::close(r);
    ::close(w);
  }
};

// What one wait sees of a descriptor and a signal that are there, or not, when it begins.
TEST(EventWait, DescriptorsAndSignalsTogether) {
  struct Row {
    const char* name;
    bool byte_waiting;
    bool signal_pending;
    int timeout_ms;
    int ready;       // descriptors ready
    bool signalled;  // the signal ended the wait before anything was ready
    bool flag;
  };
  // A lost signal or a missed byte would sit out the minute and return 0.
  const Row rows[] = {
      {"signal before the wait", false, true, 60000, 0, true, true},
      {"byte waiting", true, false, 60000, 1, false, false},
      {"byte and signal", true, true, 60000, 1, false, true},
      {"neither: the time-out", false, false, 50, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    volatile std::sig_atomic_t flag = 0;
    Pipe p;
    {
      EventWait wait;
      wait.take_signals({{SIGUSR1, SignalAction::RAISE_FLAG, &flag}});
      EXPECT_TRUE(blocked_now(SIGUSR1));
      if (row.byte_waiting) {
        ASSERT_EQ(::write(p.w, "x", 1), 1);
      }
      if (row.signal_pending) ::raise(SIGUSR1);
      EXPECT_EQ(flag, 0) << "the signal is read by the wait, not by a handler";
      std::vector<pollfd> fds{{p.r, POLLIN, 0}};
      const WaitAnswer a = wait.wait(fds, row.timeout_ms);
      EXPECT_EQ(a.ready, row.ready);
      EXPECT_EQ(a.signalled, row.signalled);
      EXPECT_EQ(a.timed_out(), row.ready == 0 && !row.signalled);
      EXPECT_FALSE(a.failed);
      EXPECT_FALSE(a.hang_up) << "a flag signal is no hang-up";
      EXPECT_EQ((fds[0].revents & POLLIN) != 0, row.byte_waiting);
      EXPECT_EQ(flag != 0, row.flag);
    }
    // Given back once the wait is gone.
    EXPECT_FALSE(blocked_now(SIGUSR1));
  }
}

// Another process's signal during a long wait ends it at once, and the flag is up after.
TEST(EventWait, ASignalDuringTheWaitEndsIt) {
  ChildResult r = run_child(-1, -1, [](int rep) {
    static volatile std::sig_atomic_t flag = 0;
    EventWait wait;
    wait.take_signals({{SIGTERM, SignalAction::RAISE_FLAG, &flag}});
    Pipe about_to_wait;
    const pid_t self = ::getpid();
    // The sender starts with the signal blocked (inherited), as the waiting thread has it.
    std::thread sender([&] {
      char c;
      if (::read(about_to_wait.r, &c, 1) == 1) ::kill(self, SIGTERM);
    });
    std::vector<pollfd> none;
    (void)!::write(about_to_wait.w, "go", 1);
    const WaitAnswer answer = wait.wait(none, 60000);
    sender.join();
    report(rep,
           std::string(answer.signalled ? "ended" : "ran out") + " flag=" + (flag ? "1" : "0"));
    return 0;
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.report, "ended flag=1");
}

// A hang-up signal is the wait's hang-up: the answer tells it, with the descriptors ready
// beside it, and it stays up until cleared; a link raises the same hang-up.
TEST(EventWait, TheAnswerTellsTheHangUp) {
  ChildResult r = run_child(-1, -1, [](int rep) {
    EventWait wait;
    wait.take_signals({{SIGHUP, SignalAction::HANG_UP}});
    Pipe p;
    std::vector<pollfd> fds{{p.r, POLLIN, 0}};
    std::string out;
    auto say = [&](const char* what, const WaitAnswer& a) {
      out += std::string(what) + ":" + std::to_string(a.ready) + (a.hang_up ? "H" : "-") +
             (a.signalled ? "S" : "-") + (a.timed_out() ? "T" : "-") + " ";
    };
    say("quiet", wait.wait(fds, 10));
    ::raise(SIGHUP);
    out += wait.hang_up_seen() ? "early " : "";  // not read yet
    say("signal", wait.wait(fds, 60000));
    (void)!::write(p.w, "x", 1);
    say("byte", wait.wait(fds, 60000));
    out += wait.hung_up() ? "up " : "down ";
    wait.clear_hang_up();
    char c;
    (void)!::read(p.r, &c, 1);
    say("cleared", wait.wait(fds, 10));
    wait.raise_hang_up();
    say("raised", wait.wait(fds, 10));
    report(rep, out);
    return 0;
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.report, "quiet:0--T signal:0HS- byte:1H-- up cleared:0--T raised:0H-T ");
}

// A source that answers every byte on `in` with a byte on `out`.
class EchoSource : public WaitSource {
 public:
  EchoSource(int in, int out) : in_(in), out_(out) {}
  void add_poll_fds(std::vector<pollfd>& fds) override { fds.push_back({in_, POLLIN, 0}); }
  bool handle_poll(const std::vector<pollfd>& fds, size_t first) override {
    if (!(fds[first].revents & POLLIN)) return false;
    char c;
    if (::read(in_, &c, 1) == 1) (void)!::write(out_, &c, 1);
    return true;
  }

 private:
  int in_, out_;
};

// The wait for a child serves the sources all the while; the child starts with every signal
// unblocked and at its default action; of the signals that arrive meanwhile the ignored
// ones are dropped and the others acted on.
TEST(EventWait, WaitForAChild) {
  ChildResult r = run_child(-1, -1, [](int rep) {
    static volatile std::sig_atomic_t ended = 0, interrupted = 0;
    EventWait wait;
    wait.take_signals({{SIGTERM, SignalAction::RAISE_FLAG, &ended},
                       {SIGINT, SignalAction::RAISE_FLAG, &interrupted}});
    ::signal(SIGQUIT, SIG_IGN);  // as a program may have it
    Pipe ask, answer;
    EchoSource echo(ask.r, answer.w);
    wait.add_source(echo);
    const pid_t child = ::fork();
    if (child == 0) {
      reset_signals_for_child();
      sigset_t now;
      ::sigprocmask(SIG_BLOCK, nullptr, &now);
      bool clean = sigismember(&now, SIGTERM) == 0 && sigismember(&now, SIGINT) == 0;
      struct sigaction quit {};
      ::sigaction(SIGQUIT, nullptr, &quit);
      clean = clean && quit.sa_handler == SIG_DFL;
      // The door's wait answers while the child runs: a wait that did not serve would
      // leave the child here until it is killed.
      char c = 'q';
      (void)!::write(ask.w, &c, 1);
      const bool served = ::read(answer.r, &c, 1) == 1 && c == 'q';
      ::kill(::getppid(), SIGINT);
      ::kill(::getppid(), SIGTERM);
      _exit(clean ? (served ? 0 : 2) : 1);
    }
    const int status = wait.wait_child(child, {SIGINT, SIGQUIT});
    report(rep, "exit=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                    " term=" + (ended ? "1" : "0") + " int=" + (interrupted ? "1" : "0"));
    return 0;
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.report, "exit=0 term=1 int=0");
}

int g_restore_report = -1;
void report_restore() { (void)!::write(g_restore_report, "restored", 8); }

// A signal that ends the program puts the terminal back first, then ends it as it means.
TEST(EventWait, ASignalThatEndsTheProgramRestoresFirst) {
  ChildResult r = run_child(-1, -1, [](int rep) {
    g_restore_report = rep;
    install_crash_restore(report_restore);
    EventWait wait;
    wait.take_signals({{SIGUSR1, SignalAction::END, nullptr}});
    ::raise(SIGUSR1);
    std::vector<pollfd> none;
    wait.wait(none, 60000);
    report(rep, " and went on");
    return 0;
  });
  EXPECT_EQ(r.signal, SIGUSR1);
  EXPECT_EQ(r.report, "restored");
}

// A fault the program made itself goes through the crash handler, not the wait.
TEST(EventWait, ACrashRestoresTheTerminal) {
  ChildResult r = run_child(-1, -1, [](int rep) {
    g_restore_report = rep;
    install_crash_restore(report_restore);
    ::raise(SIGSEGV);
    report(rep, " and went on");
    return 0;
  });
  EXPECT_EQ(r.signal, SIGSEGV);
  EXPECT_EQ(r.report, "restored");
}

}  // namespace
}  // namespace tallix
