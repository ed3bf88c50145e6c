/*
 * Runs a command in a tmux server private to one session and talks to it by starting one tmux
 * client per request. The constructor writes a configuration and a wrapper script into a fresh
 * directory, then starts the session detached; the socket and the command's exit status live in
 * that directory too. Each request passes through tmux(), which adds the socket path, and
 * run_capture, which collects the output. Waiting is done by polling: the pane's text for
 * wait_for_text, the status file for wait_exit.
 */
#include "tests/support/tmux.h"

#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"

namespace tallix::test {

namespace {

// Inside single quotes the shell treats only the quote itself as special, so it is closed, escaped
// and reopened: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs argv with stdout captured (stdin from /dev/null); outside any tmux the test may run in.
std::string run_capture(const std::vector<std::string>& argv, int* status) {
  int out[2];
  // spawn is told below to leave other descriptors open, so close-on-exec is what limits the
  // program to its stdout copy of the pipe.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid =
      spawn(argv, {.stdout_fd = out[1], .unset_env = {"TMUX"}, .close_other_fds = false});
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // The output is drained before waitpid, because a child that fills the pipe would block and
  // never end. The loop sees the end only because the parent's writing end was closed first.
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1; 127 means that the program could not be run.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command) : TmuxSession(command, Options{}) {}

TmuxSession::TmuxSession(const std::string& command, const Options& options) {
  // The server's socket lives in the session's own directory (under TMPDIR), not in
  // tmux's shared one: nothing is left behind and parallel tests never meet.
  dir_ = make_temp_dir("tallix-tmux");
  socket_ = dir_ + "/tmux.sock";
  // The path needs room for a closing null byte, so a length equal to the array's size is refused
  // as well.
  if (socket_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    // The destructor does not run for an object whose constructor throws, so the directory is
    // removed here and again below.
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("TMPDIR is too long a path for a tmux socket: " + socket_);
  }

  // The pane keeps its last screen after the command ends, has all 25 rows (no status
  // line) and the command's exit status lands in a file.
  {
    // The inner blocks close both files, so that their content is on disk before tmux reads them.
    std::ofstream conf(dir_ + "/tmux.conf");
    conf << "set -g remain-on-exit on\n"
            "set -g status off\n"
            "set -g history-limit 0\n";
  }
  {
    std::ofstream script(dir_ + "/run.sh");
    // The echo has to follow the command directly for $? to be its status. Writing to status.tmp
    // and renaming it means that wait_exit finds either no file or a complete one.
    script << command << "\n"
           << "echo $? > " << shell_quote(dir_ + "/status.tmp") << " && mv "
           << shell_quote(dir_ + "/status.tmp") << " " << shell_quote(dir_ + "/status") << "\n";
  }

  // Options before new-session belong to tmux itself, those after it to the new session, which is
  // named t; later requests address it by that name.
  std::vector<std::string> args = {"-u",
                                   "-f",
                                   dir_ + "/tmux.conf",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   "t",
                                   "-x",
                                   std::to_string(options.width),
                                   "-y",
                                   std::to_string(options.height)};
  if (!options.cwd.empty()) {
    args.push_back("-c");
    args.push_back(options.cwd);
  }
  for (const auto& [name, value] : options.env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  // tmux passes this one string to a shell, so the script's path is quoted.
  args.push_back("sh " + shell_quote(dir_ + "/run.sh"));
  int status = 0;
  tmux(args, &status);
  if (status != 0) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("tmux could not start the session");
  }
}

TmuxSession::~TmuxSession() {
  int status = 0;
  // The server is stopped while its socket still exists; without the socket it could not be
  // reached.
  tmux({"kill-server"}, &status);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, int* status) const {
  std::vector<std::string> argv = {"tmux", "-S", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_capture(argv, status);
}

void TmuxSession::send_keys(const std::vector<std::string>& key_names) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), key_names.begin(), key_names.end());
  tmux(args);
}

void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

std::string TmuxSession::capture() const {
  // -J joins wrapped lines but keeps the blanks at their ends: they are dropped here.
  std::istringstream in(tmux({"capture-pane", "-p", "-J", "-t", "t"}));
  std::string out, line;
  while (std::getline(in, line)) {
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

std::string TmuxSession::capture_with_attributes() const {
  return tmux({"capture-pane", "-p", "-J", "-e", "-t", "t"});
}

std::string TmuxSession::row(int row) const {
  std::istringstream in(capture());
  std::string line;
  for (int r = 1; std::getline(in, line); ++r)
    if (r == row) return line;
  return {};
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
  return wait_until([&] { return capture().find(text) != std::string::npos; }, timeout_ms, 50);
}

std::optional<int> TmuxSession::wait_exit(int timeout_ms) const {
  std::optional<int> status;
  wait_until(
      [&] {
        // The file is opened anew at each poll. Until the script has renamed it into place the
        // read fails and status stays empty, which is also what is returned at the deadline.
        std::ifstream in(dir_ + "/status");
        int code = 0;
        if (in >> code) status = code;
        return status.has_value();
      },
      timeout_ms, 50);
  return status;
}

}  // namespace tallix::test
