// The built door on the DOOR.SYS and DORINFO1.DEF sample nodes, with the caller on the
// door's standard input/output (FD) in a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sample_node.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

struct Node {
  const char* folder;
  const char* drop_file;
  const char* caller;
  int minutes_line;     // the line that carries the minutes left
  const char* minutes;  // its text as read
  int logon_line;       // a line written as the current time, 0: none
};

TEST(DropFileNodes, StatisticsScreenNamesTheCallerAndTheDropFileComesBackRight) {
  const std::vector<Node> nodes = {
      {"doorsys", "DOOR.SYS", "PAT SAMPLE", 19, "60", 44},
      {"dorinfo", "DORINFO1.DEF", "PAT SAMPLE", 12, " 60", 0},
  };
  for (const auto& node : nodes) {
    SCOPED_TRACE(node.folder);
    TempDir dir;
    copy_sample(node.folder, dir.path());
    const std::vector<std::string> before = lines_of(dir.read(node.drop_file));
    TmuxSession::Options opt;
    opt.cwd = dir.path();
    TmuxSession tmux(std::string(TALLIX_BUILD_DIR) + "/tallix TALLIX.CFG FD", opt);
    ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", 8000)) << tmux.capture();
    EXPECT_NE(tmux.capture().find(std::string("Current File Stats: ") + node.caller),
              std::string::npos)
        << tmux.capture();
    tmux.send_text("x");
    ASSERT_EQ(tmux.wait_exit(10000), 0);

    const std::vector<std::string> after = lines_of(dir.read(node.drop_file));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      const int line = static_cast<int>(i) + 1;
      SCOPED_TRACE("line " + std::to_string(line));
      if (line == node.minutes_line) {
        // The minutes left: as read, or one less when a minute boundary passed.
        const int was = std::stoi(node.minutes);
        const int now = std::stoi(after[i]);
        EXPECT_TRUE(now == was || now == was - 1) << after[i];
        EXPECT_EQ(after[i][0] == ' ', node.minutes[0] == ' ') << "the same number form";
      } else if (line == node.logon_line) {
        EXPECT_TRUE(std::regex_match(after[i], std::regex("\\d\\d:\\d\\d"))) << after[i];
      } else {
        EXPECT_EQ(after[i], before[i]);
      }
    }
  }
}

}  // namespace
}  // namespace tallix::test
