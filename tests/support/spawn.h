// Starting a child process for a test: one place that forks, sets the child up (working
// directory, session and controlling terminal, standard descriptors, environment, user)
// and then either execs a program or runs a function.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tallix::test {

// What a child's standard descriptor is: one of the test's descriptors, or one of these.
inline constexpr int DEV_NULL = -1;  // /dev/null
inline constexpr int INHERIT = -2;   // the test's own, as it is

struct ChildSetup {
  std::string cwd{};  // "" keeps the test's
  int stdin_fd = DEV_NULL;
  int stdout_fd = DEV_NULL;
  int stderr_fd = DEV_NULL;
  bool new_session = false;              // setsid(): no terminal, no process group of the test's
  int controlling_tty = -1;              // made the controlling terminal (TIOCSCTTY) after setsid
  bool clean_env = false;                // the environment holds only `env`, nothing of the test's
  std::vector<std::string> unset_env{};  // names taken out of the test's environment
  std::vector<std::string> env{};        // "NAME=value", set on top
  bool close_other_fds = true;           // every descriptor above 2 is closed but keep_fd
  int keep_fd = -1;
  int as_uid = -1;  // >= 0: runs as this user and group, with no supplementary groups
};

// Starts argv[0] (looked up in PATH when it has no slash) with the set-up; returns its pid.
// Throws std::runtime_error when it cannot fork. A child that cannot change to cwd ends
// with 126, one that cannot take the user with 125, one that cannot exec with 127.
pid_t spawn(const std::vector<std::string>& argv, const ChildSetup& setup);

// Runs body in a forked child with the set-up; the child ends with body's return value
// (no atexit handlers, no test teardown: the parent owns those). Returns its pid.
pid_t fork_child(const ChildSetup& setup, const std::function<int()>& body);

}  // namespace tallix::test
