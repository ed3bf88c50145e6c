// A system log socket of the test's own: a datagram socket bound in a temporary directory,
// named to the programs under test through TALLIX_SYSLOG_SOCKET, whose messages the test
// reads back as a log daemon would receive them.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

namespace tallix::test {

class LogSink {
 public:
  LogSink();  // binds <temp dir>/log.sock; throws std::runtime_error when it cannot
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  const std::string& path() const { return path_; }
  // "TALLIX_SYSLOG_SOCKET=<path>", for a child's environment.
  std::string env_entry() const { return "TALLIX_SYSLOG_SOCKET=" + path_; }
  // Every message received so far (and kept from earlier calls), oldest first.
  const std::vector<std::string>& messages();
  // Waits (polling, up to timeout_ms) until a message holding `needle` has arrived; returns
  // it, or "" when none came.
  std::string wait_for(const std::string& needle, int timeout_ms = 20000);
  // Every message received so far joined with newlines, for a failure's message.
  std::string all();

 private:
  void drain();
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> messages_;
};

// The system log of this process goes to `sink` while the object lives (for code under test
// that runs in the test's own process).
class LogTo {
 public:
  explicit LogTo(const LogSink& sink) {
    const char* was = std::getenv("TALLIX_SYSLOG_SOCKET");
    if (was != nullptr) old_ = was;
    ::setenv("TALLIX_SYSLOG_SOCKET", sink.path().c_str(), 1);
  }
  ~LogTo() {
    if (old_.empty())
      ::unsetenv("TALLIX_SYSLOG_SOCKET");
    else
      ::setenv("TALLIX_SYSLOG_SOCKET", old_.c_str(), 1);
  }
  LogTo(const LogTo&) = delete;
  LogTo& operator=(const LogTo&) = delete;

 private:
  std::string old_;
};

}  // namespace tallix::test
