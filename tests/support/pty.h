// Pseudo-terminals and child processes for tests that need a real caller line: the test
// holds the master (the caller's side), the code under test the slave.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallix::test {

class PtyPair {
 public:
  PtyPair();  // throws std::runtime_error when no pseudo-terminal can be had
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }  // non-blocking; -1 after hang_up()
  int slave() const { return slave_; }    // -1 after close_slave()
  const std::string& slave_path() const { return slave_path_; }

  // Writes every byte to the master (what the caller types).
  void write(std::string_view bytes);
  // Reads from the master until `want` has arrived or timeout_ms has passed; returns all
  // that was read (check it contains `want`).
  std::string read_until(std::string_view want, int timeout_ms = 2000);
  // Reads whatever arrives on the master within timeout_ms.
  std::string read_for(int timeout_ms);
  // The caller hangs up: the master is closed.
  void hang_up();
  // Closes the test's own descriptor of the slave (code under test opens it by path).
  void close_slave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// How a child process ended.
struct ChildResult {
  int exit_code = -1;  // exit status, or -1 when it was killed or did not end in time
  int signal = 0;      // the signal that ended it, if any
  bool timed_out = false;
  std::string report;  // what the child wrote to its report descriptor
};

// Runs body in a forked child whose standard input is stdin_fd and standard output
// stdout_fd (-1 keeps the test's own). body gets a descriptor to write a report on and
// returns the exit code. The child is killed when it runs longer than timeout_ms.
ChildResult run_child(int stdin_fd, int stdout_fd, const std::function<int(int report_fd)>& body,
                      int timeout_ms = 10000);

// Collects what pid writes on report_fd (the reading end of a pipe whose writing end only
// the child holds) until the child closes it or timeout_ms has passed, then waits for pid
// to end (at least a second more before it is killed).
ChildResult wait_report(pid_t pid, int report_fd, int timeout_ms);

// Starts a program with standard input, output and error on tty_fd, in a new session whose
// controlling terminal is tty_fd (as a BBS starts a door on the caller's pseudo-terminal).
// extra_env entries are "NAME=value". Returns the child's pid.
pid_t spawn_on_tty(const std::vector<std::string>& argv, int tty_fd,
                   const std::vector<std::string>& extra_env = {});
// Waits for pid to end, at most timeout_ms (then kills it).
ChildResult wait_child(pid_t pid, int timeout_ms = 10000);

}  // namespace tallix::test
