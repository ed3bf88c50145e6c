// How a BBS points the built door at its settings and its node: settings files on Linux
// paths, and one settings file shared by nodes that run at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/data/remote/remote_node.h"

namespace tallix::test {
namespace {

using namespace remote;

// A door process that is killed if the test leaves before it ended.
struct Door {
  explicit Door(pid_t p) : pid(p) {}
  Door(Door&& other) noexcept : pid(std::exchange(other.pid, -1)) {}
  Door(const Door&) = delete;
  ~Door() {
    if (pid > 0 && still_running(pid)) wait_child(pid, 0);
  }
  pid_t pid;
};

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

// A settings file whose path holds LOCAL or FD in a folder name still gives the caller on
// COM1 a remote session, written back at the end.
TEST(LinuxSettingsPath, FolderNamesInThePathAreNoOptions) {
  struct Row {
    const char* name;
    const char* folder;  // where TALLIX.CFG lies below the node
  };
  const std::vector<Row> rows = {
      {"a folder named local", "usr/local/etc/tallix"},
      {"a folder named fdoors", "srv/bbs/fdoors"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RemoteNode node;
    PtyPair caller;
    const std::string settings = node.dir().mkdir(row.folder) + "/TALLIX.CFG";
    std::filesystem::rename(node.dir().file("TALLIX.CFG"), settings);
    const int minute_before = minute_of_day_now();
    Door door(start_door(node.path(), {settings}, -1, {"TALLIX_COM1=" + caller.slave_path()}));
    ASSERT_NE(meet_probe(caller, true).find("\x1b[6n"), std::string::npos)
        << "no probe on COM1: the session is not a remote one";
    const std::string screen = caller.read_until(CONTINUE_PROMPT, 5000);
    ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos) << screen;
    EXPECT_NE(screen.find("Current File Stats: PAT SAMPLE"), std::string::npos) << screen;
    caller.write("x");
    const ChildResult r = wait_child(door.pid, 3000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(node.minutes_used_written(minute_before, minute_of_day_now()))
        << "PCBOARD.SYS was not written back";
  }
}

// One caller's node: its drop file, as the BBS wrote it.
struct NodeCaller {
  int node;
  std::string name;  // DOOR.SYS line 10
  int minutes;       // DOOR.SYS line 19
  std::string drop;  // the drop file's path below the test's directory
};

std::string door_sys_for(const NodeCaller& n) {
  std::vector<std::string> lines = lines_of(sample_file("doorsys", "DOOR.SYS"));
  lines[9] = n.name;
  lines[18] = std::to_string(n.minutes);
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

// How a BBS tells the shared settings file which node runs: the settings' line 1, and per
// node the door's arguments and environment ("@" stands for the test's directory, "#" for
// the node's number).
struct Launch {
  const char* name;
  const char* line1;
  std::vector<std::string> args;
  std::vector<std::string> env;
  const char* drop;  // where each node's drop file lies
};

std::string filled(std::string s, const std::string& dir, int node) {
  for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, dir);
  for (size_t p; (p = s.find('#')) != std::string::npos;) s.replace(p, 1, std::to_string(node));
  return s;
}

TEST(SharedSettings, OneFileServesTwoNodesAtOnce) {
  const std::vector<Launch> launches = {
      {"NODE= on the command line",
       "@/drop/node%NODE%/DOOR.SYS",
       {"NODE=#"},
       {},
       "drop/node#/DOOR.SYS"},
      {"a variable of the BBS",
       "@/sbbs/node%PCBNODE%/DOOR.SYS",
       {},
       {"PCBNODE=#"},
       "sbbs/node#/DOOR.SYS"},
      {"DROP= on the command line",
       "@/nowhere/DOOR.SYS",
       {"DROP=@/Drop/n#/door.sys"},
       {},
       "Drop/n#/door.sys"},
  };
  for (const auto& launch : launches) {
    SCOPED_TRACE(launch.name);
    TempDir dir;
    for (const char* f : {"TALLIX.CFG", "TALLIX.REQ"}) dir.write(f, sample_file("doorsys", f));
    set_drop_file(dir.path(), filled(launch.line1, dir.path(), 0));

    std::vector<NodeCaller> nodes = {{1, "PAT SAMPLE", 60, ""}, {2, "LEE OTHER", 45, ""}};
    for (auto& n : nodes) {
      n.drop = filled(launch.drop, "", n.node);
      dir.write(n.drop, door_sys_for(n));
    }

    // Both doors start, and both wait at the pause before either caller presses a key.
    std::vector<std::unique_ptr<PtyPair>> callers;
    std::vector<Door> doors;
    doors.reserve(nodes.size());
    for (const auto& n : nodes) {
      callers.push_back(std::make_unique<PtyPair>());
      std::vector<std::string> args{"TALLIX.CFG", "FD"};
      for (const auto& a : launch.args) args.push_back(filled(a, dir.path(), n.node));
      std::vector<std::string> env;
      for (const auto& e : launch.env) env.push_back(filled(e, dir.path(), n.node));
      doors.emplace_back(start_door(dir.path(), args, callers.back()->slave(), env));
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(nodes[i].name);
      meet_probe(*callers[i], true);
      const std::string screen = callers[i]->read_until(CONTINUE_PROMPT, 5000);
      ASSERT_NE(screen.find(CONTINUE_PROMPT), std::string::npos) << screen;
      EXPECT_NE(screen.find("Current File Stats: " + nodes[i].name), std::string::npos) << screen;
    }
    for (size_t i = 0; i < nodes.size(); ++i) ASSERT_TRUE(still_running(doors[i].pid));
    for (size_t i = 0; i < nodes.size(); ++i) {
      callers[i]->write("x");
      EXPECT_EQ(wait_child(doors[i].pid, 3000).exit_code, 0);
    }

    for (const auto& n : nodes) {
      SCOPED_TRACE(n.name);
      const std::vector<std::string> before = lines_of(door_sys_for(n));
      const std::vector<std::string> after = lines_of(dir.read(n.drop));
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        if (i + 1 == 19) {
          // The minutes left: as read, or one less when a minute boundary passed.
          const int now = std::stoi(after[i]);
          EXPECT_TRUE(now == n.minutes || now == n.minutes - 1) << after[i];
        } else if (i + 1 == 44) {
          EXPECT_TRUE(std::regex_match(after[i], std::regex("\\d\\d:\\d\\d"))) << after[i];
        } else {
          EXPECT_EQ(after[i], before[i]);
        }
      }
    }
    const std::string log = dir.read("TALLIX.LOG");
    EXPECT_NE(log.find("PAT SAMPLE"), std::string::npos) << log;
    EXPECT_NE(log.find("LEE OTHER"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(dir.file("VESTRY.ERR")));
  }
}

}  // namespace
}  // namespace tallix::test
