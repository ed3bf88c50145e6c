// --help and --version of the three programs, run as a sysop runs them: the text on standard
// output, exit status 0, nothing written in the current directory and the terminal as it was.
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/program_info.h"
#include "tests/support/pty.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

std::string program_path(const std::string& name) {
  return std::string(TALLIX_BUILD_DIR) + "/" + name;
}

struct Output {
  ChildResult result;
  std::string out;
};

// Runs `program arg` in `cwd` with standard input from /dev/null and standard output to a pipe.
Output run_in(const std::string& cwd, const std::string& program, const std::string& arg) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string path = program_path(program);
  Output o;
  int null_in = ::open("/dev/null", O_RDONLY);
  o.result = run_child(null_in, fds[1], [&](int) {
    if (::chdir(cwd.c_str()) != 0) return 126;
    ::close(fds[0]);
    ::execl(path.c_str(), path.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  ::close(null_in);
  ::close(fds[1]);
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return o;
}

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

struct InfoCase {
  const char* name;
  const char* program;
  const char* arg;
};

std::ostream& operator<<(std::ostream& os, const InfoCase& c) { return os << c.name; }

class InfoRequest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoRequest, PrintsOnStandardOutputAndLeavesNoFile) {
  const InfoCase& c = GetParam();
  TempDir dir;
  Output o = run_in(dir.path(), c.program, c.arg);
  EXPECT_EQ(o.result.exit_code, 0) << o.out;
  EXPECT_FALSE(o.result.timed_out);
  if (std::string(c.arg) == "--version") {
    EXPECT_EQ(o.out, std::string(c.program) + " " + std::string(project_version()) + "\n");
  } else {
    EXPECT_EQ(o.out.rfind("Usage: " + std::string(c.program) + " ", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("--version"), std::string::npos) << o.out;
  }
  // No VESTRY.ERR, no settings file created: the directory stays empty.
  EXPECT_TRUE(entries_of(dir.path()).empty()) << entries_of(dir.path()).front();
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, InfoRequest,
                         ::testing::Values(InfoCase{"tallix_help", "tallix", "--help"},
                                           InfoCase{"tallix_version", "tallix", "--version"},
                                           InfoCase{"tlxcfg_help", "tlxcfg", "--help"},
                                           InfoCase{"tlxcfg_version", "tlxcfg", "--version"},
                                           InfoCase{"console_help", "tallix-console", "--help"},
                                           InfoCase{"console_version", "tallix-console",
                                                    "--version"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// On the sysop's own terminal: the help arrives as plain text and the terminal's modes are
// those it had before.
TEST(InfoRequestOnTerminal, LeavesTheTerminalAsItWas) {
  for (const char* program : {"tallix", "tlxcfg", "tallix-console"}) {
    SCOPED_TRACE(program);
    PtyPair tty;
    termios before{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &before), 0);
    pid_t pid = spawn_on_tty({program_path(program), "--help"}, tty.slave());
    const std::string shown = tty.read_until("--version", 5000);
    ChildResult r = wait_child(pid, 5000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(shown.find(std::string("Usage: ") + program), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "escape sequence in: " << shown;
    termios after{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
  }
}

}  // namespace
}  // namespace tallix::test
