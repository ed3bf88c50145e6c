/*
 * Runs one poll over the waiter's descriptors, those of the registered sources and a signalfd
 * carrying the blocked signals. wait() repeats poll_once() and serves the sources after each poll
 * until something ends it or the deadline passes; wait_child() and, when there are sources,
 * sleep_ms() loop over wait(). Signals that were read go through act_on(), which raises a flag,
 * marks the hang-up or ends the program. Crash signals take a separate path through a handler, and
 * both paths share one restore function.
 */
#include "platform/wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace tallix {

namespace {

void (*g_crash_restore)() = nullptr;

// The signal stays blocked while its handler runs, so the raised one is delivered, with the
// default action, when the handler returns.
extern "C" void on_crash_signal(int sig) {
  if (g_crash_restore != nullptr) g_crash_restore();
  // The default action follows: the program ends as the signal meant it to.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A descriptor above the standard ones: a closed standard descriptor must stay closed
// (the link's standard input/output open looks at 0 and 1).
int above_standard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // Takes the lowest free number from 3 up; on failure the result is -1 and the original is closed
  // all the same.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// The descriptor becomes readable when the process ends, which lets a poll wait for a child; -1
// makes wait_child() look more often instead.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return above_standard(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return -1;
#endif
}

int count_ready(const std::vector<pollfd>& fds, size_t n) {
  int ready = 0;
  for (size_t i = 0; i < n; ++i)
    if (fds[i].revents != 0) ++ready;
  return ready;
}

// Signals not taken by the wait are ignored while a child runs, and given back after.
class IgnoredMeanwhile {
 public:
  IgnoredMeanwhile(std::initializer_list<int> sigs, const sigset_t& taken) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : sigs) {
      // A taken signal is already blocked and reaches the program through the signalfd, where
      // dropping_ deals with it instead.
      if (sigismember(&taken, sig) == 1 || count_ == kMost) continue;
      Saved& s = saved_[count_++];
      s.sig = sig;
      ::sigaction(sig, &ignore, &s.old);
    }
  }
  ~IgnoredMeanwhile() {
    for (int i = 0; i < count_; ++i) ::sigaction(saved_[i].sig, &saved_[i].old, nullptr);
  }
  IgnoredMeanwhile(const IgnoredMeanwhile&) = delete;
  IgnoredMeanwhile& operator=(const IgnoredMeanwhile&) = delete;

 private:
  struct Saved {
    int sig = 0;
    struct sigaction old {};
  };
  static constexpr int kMost = 8;
  Saved saved_[kMost];
  int count_ = 0;
};

}  // namespace

WaitSource::~WaitSource() {
  // The wait holds plain pointers, so a source must leave the list before its memory goes.
  if (wait_ != nullptr) wait_->remove_source(*this);
}

EventWait::EventWait(Clock* time) : time_(time) {
  sigemptyset(&taken_);
  sigemptyset(&dropping_);
}

EventWait::~EventWait() {
  for (WaitSource* s : sources_) s->wait_ = nullptr;
  if (signal_fd_ < 0) return;
  // What is pending is read first: unblocked, it would take its default action.
  read_signals();
  ::sigprocmask(SIG_UNBLOCK, &taken_, nullptr);
  ::close(signal_fd_);
}

EventWait& EventWait::process() {
  static EventWait* const wait = new EventWait();
  return *wait;
}

void EventWait::take_signals(std::span<const TakenSignal> signals) {
  for (const TakenSignal& t : signals) {
    sigaddset(&taken_, t.sig);
    table_[t.sig] = {t.action, t.flag, true};
  }
  ::sigprocmask(SIG_BLOCK, &taken_, nullptr);
  // An existing signalfd gets the larger set in place, so its number stays the same for whoever
  // holds it.
  if (signal_fd_ >= 0) {
    ::signalfd(signal_fd_, &taken_, 0);
    return;
  }
  signal_fd_ = above_standard(::signalfd(-1, &taken_, SFD_NONBLOCK | SFD_CLOEXEC));
}

void EventWait::act_on(int sig) {
  if (sig <= 0 || sig >= NSIG || !table_[sig].taken) return;
  if (sigismember(&dropping_, sig) == 1) return;
  const Taken& t = table_[sig];
  if (t.action == SignalAction::RAISE_FLAG) {
    if (t.flag != nullptr) *t.flag = 1;
    return;
  }
  if (t.action == SignalAction::HANG_UP) {
    hang_up_ = true;
    return;
  }
  run_crash_restore();
  ::signal(sig, SIG_DFL);
  // Still blocked, the raised signal only becomes pending; unblocking delivers it, so the parent
  // sees a death by signal and not an exit code.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::raise(sig);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);  // not reached: the signal ends the program once unblocked
}

void EventWait::read_signals() {
  if (signal_fd_ < 0) return;
  signalfd_siginfo info[16];
  for (;;) {
    const ssize_t n = ::read(signal_fd_, info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof info[0]; ++i)
      act_on(static_cast<int>(info[i].ssi_signo));
  }
}

bool EventWait::hung_up() {
  read_signals();
  return hang_up_;
}

void EventWait::clear_hang_up() {
  // A hang-up signal that has already arrived is read now, or it would raise the hang-up again
  // after the clearing.
  read_signals();
  hang_up_ = false;
}

void EventWait::add_source(WaitSource& source) {
  if (source.wait_ == this) return;
  if (source.wait_ != nullptr) source.wait_->remove_source(source);
  source.wait_ = this;
  sources_.push_back(&source);
}

void EventWait::remove_source(WaitSource& source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
  if (source.wait_ == this) source.wait_ = nullptr;
}

int64_t EventWait::now_ms() const {
  if (time_ != nullptr) return time_->monotonic_ms();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

WaitAnswer EventWait::poll_once(std::vector<pollfd>& fds, int timeout_ms) {
  for (auto& f : fds) f.revents = 0;
  WaitAnswer a;
  if (time_ != nullptr) {
    a = time_->wait(fds, timeout_ms);
    a.hang_up = a.hang_up || hang_up_;
    return a;
  }
  const size_t own = fds.size();
  // The signalfd goes last, so the waiter's indices hold and the resize below removes it.
  if (signal_fd_ >= 0) fds.push_back({signal_fd_, POLLIN, 0});
  if (fds.empty()) {
    if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    a.hang_up = hang_up_;
    return a;
  }
  const int r = ::poll(fds.data(), fds.size(), timeout_ms);
  const int err = errno;
  const bool signalled = fds.size() > own && fds.back().revents != 0;
  fds.resize(own);
  if (signalled) read_signals();
  a.hang_up = hang_up_;
  if (r < 0) {
    a.failed = err != EINTR;
    a.signalled = err == EINTR;
    errno = err;
    return a;
  }
  a.ready = count_ready(fds, own);
  // A signal with nothing ready ends the wait: the waiter looks at what it means.
  a.signalled = a.ready == 0 && signalled;
  return a;
}

WaitAnswer EventWait::wait(std::vector<pollfd>& fds, int timeout_ms, bool end_on_source_event) {
  if (sources_.empty()) return poll_once(fds, timeout_ms);
  // The deadline is fixed once, so that serving sources does not stretch the wait: with 1000 ms
  // and an event after 300 that does not end it, the next poll gets about 700.
  const int64_t end = now_ms() + std::max(timeout_ms, 0);
  for (;;) {
    std::vector<pollfd> all = fds;
    // Where each source's descriptors start in the joint list: with two from the waiter and one
    // from the first source, the first two sources get 2 and 3. Rebuilt each round, because
    // sources may come and go.
    std::vector<size_t> firsts;
    for (WaitSource* s : sources_) {
      s->flush();
      firsts.push_back(all.size());
      s->add_poll_fds(all);
    }
    const int64_t left = end - now_ms();
    WaitAnswer a = poll_once(all, static_cast<int>(std::max<int64_t>(left, 0)));
    for (size_t i = 0; i < fds.size(); ++i) fds[i].revents = all[i].revents;
    if (a.signalled || a.failed) {
      a.ready = 0;
      return a;  // a signal: the waiter looks at what it means
    }
    bool event = false;
    // A source may leave the wait while it is served: the list is walked by copy.
    const std::vector<WaitSource*> served = sources_;
    for (size_t i = 0; i < served.size(); ++i)
      if (served[i]->handle_poll(all, firsts[i])) event = true;
    // poll_once() counted the sources' descriptors as well; the answer counts the waiter's own.
    a.ready = count_ready(fds, fds.size());
    a.source_event = event;
    a.hang_up = hang_up_;
    if (a.ready > 0 || (event && end_on_source_event)) return a;
    // An event that does not end the wait is forgotten, so that reaching the deadline still reads
    // as timed out.
    a.source_event = false;
    if (now_ms() >= end) return a;
  }
}

void EventWait::sleep_ms(int ms) {
  if (sources_.empty()) {
    if (time_ != nullptr) {
      time_->sleep_ms(ms);
    } else if (ms > 0) {
      // Taken signals are blocked: they wait to be read, the sleep lasts its time.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return;
  }
  // A signal cuts one wait short, and the loop then waits for what is left.
  std::vector<pollfd> none;
  const int64_t end = now_ms() + std::max(ms, 0);
  while (now_ms() < end) wait(none, static_cast<int>(end - now_ms()), false);
}

int EventWait::wait_child(pid_t pid, std::initializer_list<int> ignored) {
  IgnoredMeanwhile quiet(ignored, taken_);
  for (int sig : ignored) sigaddset(&dropping_, sig);
  const int pidfd = open_pidfd(pid);
  int status = -1;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      status = st;
      break;
    }
    // A result of 0 means the child still runs; an error such as ECHILD leaves the status at -1.
    if (r < 0 && errno != EINTR) break;
    std::vector<pollfd> fds;
    if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    // Without a process descriptor the child is looked at every tenth of a second.
    wait(fds, pidfd >= 0 ? 1000 : 100, false);
  }
  if (pidfd >= 0) ::close(pidfd);
  read_signals();  // what came while the child ran, the ignored ones dropped
  // Emptied only after that read, or an ignored signal still pending would be acted on later.
  sigemptyset(&dropping_);
  return status;
}

// Ignored signals and the blocked mask survive exec, so the new program would otherwise inherit
// them.
void reset_signals_for_child() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM})
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void install_crash_restore(void (*restore)()) {
  // Set before the handlers go in, so that a signal arriving at once finds it.
  g_crash_restore = restore;
  struct sigaction sa {};
  sa.sa_handler = on_crash_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS}) ::sigaction(sig, &sa, nullptr);
}

void run_crash_restore() {
  if (g_crash_restore != nullptr) g_crash_restore();
}

}  // namespace tallix
