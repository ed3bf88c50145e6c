#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tallix::test {

namespace {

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
  close_slave();
  hang_up();
}

void PtyPair::write(std::string_view bytes) {
  int64_t deadline = now_ms() + 5000;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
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
    if (!want.empty() && got.find(want) != std::string::npos) break;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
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
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::close(report[0]);
    if (stdin_fd >= 0 && stdin_fd != 0) ::dup2(stdin_fd, 0);
    if (stdout_fd >= 0 && stdout_fd != 1) ::dup2(stdout_fd, 1);
    // As after exec: the child holds only its standard descriptors and the report, so a
    // hang-up by the parent (closing its end) is seen.
    if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
    int code = 99;
    try {
      code = body(report[1]);
    } catch (const std::exception& e) {
      std::string what = std::string("exception: ") + e.what() + "\n";
      (void)!::write(report[1], what.data(), what.size());
    }
    // No atexit handlers, no gtest teardown: the parent owns those. The child's own
    // clean-up (the link's close) ran inside body.
    ::_exit(code);
  }
  ::close(report[1]);
  ChildResult result;
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{report[0], POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[1024];
    ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n > 0) {
      result.report.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // the child has closed its end (it ended)
  }
  ::close(report[0]);
  ChildResult ended = wait_child(pid, static_cast<int>(deadline - now_ms()));
  ended.report = std::move(result.report);
  return ended;
}

pid_t spawn_on_tty(const std::vector<std::string>& argv, int tty_fd,
                   const std::vector<std::string>& extra_env) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setsid();
    ::ioctl(tty_fd, TIOCSCTTY, 0);
    ::dup2(tty_fd, 0);
    ::dup2(tty_fd, 1);
    ::dup2(tty_fd, 2);
    for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

ChildResult wait_child(pid_t pid, int timeout_ms) {
  ChildResult r;
  int64_t deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return r;
    if (now_ms() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && !r.timed_out) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

}  // namespace tallix::test
