/*
 * Receives log messages on a non-blocking datagram socket in a temporary directory. Nothing reads
 * in the background: each query first drains the socket into messages_, which only grows, so a
 * message found once can be found again by a later call.
 */
#include "tests/support/log_sink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/tempdir.h"

namespace tallix::test {

LogSink::LogSink() : dir_(make_temp_dir("tallix-log")), path_(dir_ + "/log.sock") {
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The length test leaves room for the ending zero, which the strcpy below relies on.
  if (fd_ < 0 || path_.size() >= sizeof addr.sun_path)
    throw std::runtime_error("cannot make a log socket in " + dir_);
  std::strcpy(addr.sun_path, path_.c_str());
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot bind " + path_ + ": " + std::strerror(errno));
}

LogSink::~LogSink() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void LogSink::drain() {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // An empty queue ends the loop with -1; an empty datagram gives 0 and is kept as an empty
    // message.
    if (n < 0) return;
    messages_.emplace_back(buf, static_cast<size_t>(n));
  }
}

const std::vector<std::string>& LogSink::messages() {
  drain();
  return messages_;
}

std::string LogSink::wait_for(const std::string& needle, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Starts at the oldest kept message, then looks at each one once, however often the loop wakes.
  size_t seen = 0;
  for (;;) {
    drain();
    for (; seen < messages_.size(); ++seen)
      if (messages_[seen].find(needle) != std::string::npos) return messages_[seen];
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count() < 200 ? left.count() : 200));
  }
}

std::string LogSink::all() {
  drain();
  std::string out;
  for (const auto& m : messages_) out += m + "\n";
  return out;
}

}  // namespace tallix::test
