/*
 * Gives a test the caller's end of a pseudo-terminal and runs code in child processes whose
 * outcome it collects as a ChildResult. PtyPair drives its non-blocking master by trying the read
 * or write first and polling only when nothing moves, up to a deadline. run_child ties a forked
 * body to the parent by a pipe; wait_report drains that pipe and hands the pid to wait_child,
 * which reaps the process or kills it when time is up. spawn_on_tty returns a bare pid that still
 * has to be reaped, for instance by wait_child.
 */
#include "tests/support/pty.h"

#include "tests/support/spawn.h"
#include "tests/support/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tallix::test {

namespace {

// The steady clock keeps deadlines right when the system time is changed during a test.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PtyPair::PtyPair() {
  char name[128];
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  slave_path_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
  // Both closers skip a descriptor that is already -1, so a test may have called either one
  // before.
  close_slave();
  hang_up();
}

void PtyPair::write(std::string_view bytes) {
  // The five seconds cover the whole call, not each chunk.
  int64_t deadline = now_ms() + 5000;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part of the bytes; the rest stays in the view for the next turn.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) throw std::runtime_error("pty write: the slave does not read");
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, left < 100 ? left : 100);
  }
}

std::string PtyPair::read_until(std::string_view want, int timeout_ms) {
  std::string got;
  int64_t deadline = now_ms() + timeout_ms;
  while (master_ >= 0) {
    // The whole of got is searched each time, so a match split over two reads ("Pass", then
    // "word") is found. An empty want would match at once; it is excluded so that read_for keeps
    // reading until the time is up.
    if (!want.empty() && got.find(want) != std::string::npos) break;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      // The deadline is looked at only when a read finds nothing, so bytes already waiting are
      // taken even with a timeout of 0.
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;  // EIO: no slave is open any more
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, left);
  }
  return got;
}

std::string PtyPair::read_for(int timeout_ms) { return read_until({}, timeout_ms); }

void PtyPair::hang_up() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyPair::close_slave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

ChildResult run_child(int stdin_fd, int stdout_fd, const std::function<int(int)>& body,
                      int timeout_ms) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // As after exec: the child holds only its standard descriptors and the report, so a
  // hang-up by the parent (closing its end) is seen.
  const int report_fd = report[1];
  // A negative descriptor is mapped to INHERIT here because -1 means DEV_NULL in ChildSetup.
  const pid_t pid = fork_child({.stdin_fd = stdin_fd >= 0 ? stdin_fd : INHERIT,
                                .stdout_fd = stdout_fd >= 0 ? stdout_fd : INHERIT,
                                .stderr_fd = INHERIT,
                                .keep_fd = report_fd},
                               [&] {
                                 // This code stands when body throws a std::exception, whose text
                                 // then goes into the report.
                                 int code = 99;
                                 try {
                                   code = body(report_fd);
                                 } catch (const std::exception& e) {
                                   std::string what = std::string("exception: ") + e.what() + "\n";
                                   (void)!::write(report_fd, what.data(), what.size());
                                 }
                                 // The child's own clean-up (the link's close) ran inside body.
                                 return code;
                               });
  ::close(report[1]);
  // The parent's copy of the writing end has to be closed before this call: while it is open the
  // pipe has no end, and wait_report would sit until its deadline after the child is gone.
  ChildResult ended = wait_report(pid, report[0], timeout_ms);
  ::close(report[0]);
  return ended;
}

ChildResult wait_report(pid_t pid, int report_fd, int timeout_ms) {
  std::string report;
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{report_fd, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the check of left at the top ends the
    // loop.
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[1024];
    ssize_t n = ::read(report_fd, buf, sizeof buf);
    if (n > 0) {
      report.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // the child has closed its end (it ended)
  }
  // The report has ended with the child (or the time is up): a second more to be reaped.
  const int64_t left = deadline - now_ms();
  // With a timeout of 10000 and a pipe closed after 300 ms, about 9700 ms remain for the exit;
  // once the deadline has passed, left is 0 or less and 1000 is used.
  ChildResult ended = wait_child(pid, static_cast<int>(left > 1000 ? left : 1000));
  ended.report = std::move(report);
  return ended;
}

pid_t spawn_on_tty(const std::vector<std::string>& argv, int tty_fd,
                   const std::vector<std::string>& extra_env) {
  return spawn(argv, {.stdin_fd = tty_fd,
                      .stdout_fd = tty_fd,
                      .stderr_fd = tty_fd,
                      .new_session = true,
                      .controlling_tty = tty_fd,
                      .env = extra_env,
                      .close_other_fds = false});
}

ChildResult wait_child(pid_t pid, int timeout_ms) {
  ChildResult r;
  int status = 0;
  bool lost = false;  // not a child of ours (or already reaped)
  const bool ended = wait_until(
      [&] {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        // An interrupted waitpid is tried again at the next poll; other errors end the wait at
        // once.
        lost = w < 0 && errno != EINTR;
        return w == pid || lost;
      },
      timeout_ms > 0 ? timeout_ms : 0, 5);
  // The result keeps its defaults here: exit_code -1, signal 0, timed_out false.
  if (lost) return r;
  // SIGKILL cannot be caught or ignored, so the blocking waitpid after it gets the status and
  // leaves no zombie.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    r.timed_out = true;
  }
  // A child may exit by itself just before the kill; timed_out still wins and exit_code stays -1.
  if (WIFEXITED(status) && !r.timed_out) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace tallix::test
