// A system log socket of the test's own: a datagram socket bound in a temporary directory,
// named to the programs under test through TALLIX_SYSLOG_SOCKET, whose messages the test
// reads back as a log daemon would receive them.
#pragma once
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

}  // namespace tallix::test
