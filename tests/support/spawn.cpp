/*
 * Forks a child and prepares it before it runs a function or a program. fork_child builds the
 * environment in the parent, forks, and lets set_up_child apply the ChildSetup in the child; spawn
 * is fork_child with a body that calls execvp. The order inside set_up_child matters, since later
 * steps take away what earlier ones use.
 */
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tallix::test {

namespace {

bool names(const std::string& entry, const std::string& name) {
  // The '=' test keeps PATH from matching an entry such as PATHEXT=x.
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The child's environment, made before the fork so that the child only points at it.
std::vector<std::string> environment_for(const ChildSetup& s) {
  std::vector<std::string> out;
  if (!s.clean_env) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto dropped = [&](const std::string& name) { return names(entry, name); };
      if (std::any_of(s.unset_env.begin(), s.unset_env.end(), dropped)) continue;
      // An inherited entry that env sets anew is left out, so the child does not see two values
      // for one name.
      if (std::any_of(s.env.begin(), s.env.end(),
                      [&](const std::string& set) { return names(entry, name_of(set)); }))
        continue;
      out.push_back(entry);
    }
  }
  out.insert(out.end(), s.env.begin(), s.env.end());
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  // The pointers lead into the strings themselves, so the vector must outlive them and stay
  // unchanged.
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A standard descriptor of the child: `fd` as ChildSetup gives it.
void set_standard(int fd, int target, int null_flags) {
  if (fd == INHERIT) return;
  if (fd == DEV_NULL) fd = ::open("/dev/null", null_flags);
  // The copy made by dup2 has no close-on-exec flag, so it survives the exec even when fd itself
  // would not.
  if (fd != target) ::dup2(fd, target);
}

// In the child, after the fork: everything but the program.
void set_up_child(const ChildSetup& s, char** envp) {
  if (!s.cwd.empty() && ::chdir(s.cwd.c_str()) != 0) ::_exit(126);
  if (s.new_session) ::setsid();
  // Only a session leader without a terminal can take one this way, hence setsid comes first.
  if (s.controlling_tty >= 0) ::ioctl(s.controlling_tty, TIOCSCTTY, 0);
  set_standard(s.stdin_fd, 0, s.stdin_fd == s.stdout_fd ? O_RDWR : O_RDONLY);
  set_standard(s.stdout_fd, 1, s.stdin_fd == s.stdout_fd ? O_RDWR : O_WRONLY);
  set_standard(s.stderr_fd, 2, O_WRONLY);
  environ = envp;
  // This waits until the standard descriptors are copied, as their sources may be closed here.
  // With keep_fd 7 it closes 3 to 6 and then 8 upwards; with keep_fd 3 the first range would be
  // empty and is skipped.
  if (s.close_other_fds) {
    if (s.keep_fd > 3) ::close_range(3, static_cast<unsigned>(s.keep_fd) - 1, 0);
    ::close_range(s.keep_fd >= 3 ? static_cast<unsigned>(s.keep_fd) + 1 : 3U, ~0U, 0);
  }
  if (s.as_uid >= 0) {
    const auto id = static_cast<uid_t>(s.as_uid);
    // Groups go first: after setuid the process no longer has the privilege to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(125);
  }
}

}  // namespace

pid_t fork_child(const ChildSetup& setup, const std::function<int()>& body) {
  std::vector<std::string> env = environment_for(setup);
  std::vector<char*> envp = pointers_to(env);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    set_up_child(setup, envp.data());
    ::_exit(body());
  }
  return pid;
}

pid_t spawn(const std::vector<std::string>& argv, const ChildSetup& setup) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargv = pointers_to(args);
  return fork_child(setup, [&] {
    ::execvp(cargv[0], cargv.data());
    // Reached only when execvp fails, because on success it does not return.
    return 127;
  });
}

}  // namespace tallix::test
