// A driver for end-to-end tests: runs a command in a detached tmux pane of 80 x 25 on a
// server of its own, types into it and reads what the pane shows.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_dir.h"

namespace tallix::test {

class TmuxSession {
 public:
  struct Options {
    std::map<std::string, std::string> env;  // set in the pane's environment
    std::string cwd;                         // working directory ("" keeps the test's)
    int width = 80;
    int height = 25;
  };

  // Starts `command` (a shell command line) in the pane. Throws std::runtime_error when
  // tmux cannot start it.
  explicit TmuxSession(const std::string& command);
  TmuxSession(const std::string& command, const Options& options);
  ~TmuxSession();  // kills the server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Key names as tmux knows them ("Up", "F5", "C-F3", "Escape", "Enter", "M-x").
  void send_keys(const std::vector<std::string>& key_names);
  // Text typed as it is (send-keys -l).
  void send_text(const std::string& text);

  // The pane's text, one line per row (trailing blanks dropped, wrapped lines joined).
  std::string capture() const;
  // The same with the escape sequences of colours and attributes (capture-pane -e).
  std::string capture_with_attributes() const;
  // Row `row` (1-based) of the pane's text, "" when the pane has fewer rows.
  std::string row(int row) const;

  // Polls the pane every 50 ms until `text` appears; false when the deadline passes.
  bool wait_for_text(const std::string& text, int timeout_ms = 5000) const;
  // Waits until the command has ended; its exit status, or nullopt at the deadline.
  std::optional<int> wait_exit(int timeout_ms = 10000) const;

  // The path of the server's socket (for tmux -S).
  const std::string& socket_path() const { return socket_; }

 private:
  std::string socket_;
  std::string dir_;  // holds the command script and its exit-status file
  // Runs tmux with args on this session's server; returns its standard output.
  std::string tmux(const std::vector<std::string>& args, int* status = nullptr) const;
};

}  // namespace tallix::test
