// The caller's character set, end to end: the built door on the DOOR.SYS sample node with
// the caller on its standard input/output (FD), as a UTF-8 terminal shows it and as bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/reference_charset.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

using namespace remote;

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A copy of the DOOR.SYS sample node.
struct DoorSysNode : SampleNode {
  DoorSysNode() : SampleNode("doorsys") {}
};

// A UTF-8 terminal (tmux in UTF-8) shows the statistics screen's box lines when the door
// is told that the caller's terminal takes UTF-8.
TEST(Utf8Caller, TheTerminalShowsTheBoxLines) {
  struct Row {
    const char* name;
    const char* args;
    std::map<std::string, std::string> env;
  };
  const std::vector<Row> rows = {
      {"the word UTF8", " TALLIX.CFG FD UTF8", {}},
      {"TALLIX_CHARSET", " TALLIX.CFG FD", {{"TALLIX_CHARSET", "utf-8"}}},
  };
  const std::string separator = std::string(7, ' ') + repeated("\u2550", 63);
  const std::string uploaded = std::string(12, ' ') + repeated("\u2550", 6) + "  Uploaded   -  ";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSysNode node;
    TmuxSession::Options opt;
    opt.cwd = node.dir.path();
    opt.env = row.env;
    opt.env["LANG"] = "C.UTF-8";
    TmuxSession pane(tallix_program() + row.args, opt);
    ASSERT_TRUE(pane.wait_for_text(CONTINUE_PROMPT, 8000)) << pane.capture();
    for (int r : {7, 11, 15})
      EXPECT_EQ(pane.row(r), separator) << "row " << r << "\n" << pane.capture();
    for (int r : {9, 13})
      EXPECT_EQ(pane.row(r).rfind(uploaded, 0), 0u) << "row " << r << "\n" << pane.capture();
    EXPECT_EQ(pane.row(8).rfind("            FILES:  Downloaded -  ", 0), 0u) << pane.capture();
    pane.send_text("x");
    EXPECT_EQ(pane.wait_exit(10000), 0);
  }
}

// What the caller is sent up to the prompt, with the door's arguments and environment.
std::string caller_bytes(const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  DoorSysNode node;
  PtyPair caller;
  const pid_t pid = start_door(node.dir.path(), args, caller.slave(), env);
  std::string got = meet_probe(caller, true);
  got += caller.read_until(CONTINUE_PROMPT, 5000);
  caller.write("x");
  EXPECT_EQ(wait_child(pid, 3000).exit_code, 0);
  const size_t end = got.find(CONTINUE_PROMPT);
  EXPECT_NE(end, std::string::npos) << got;
  return got.substr(0, end == std::string::npos ? got.size() : end);
}

// The default sends the PC's own bytes, as every BBS terminal expects; UTF-8 sends the
// very same screen with each of them as its character, and nothing else changed.
TEST(Utf8Caller, UTF8IsTheDefaultsBytesTranslatedAndNothingMore) {
  const std::string cp437 = caller_bytes({"TALLIX.CFG", "FD"}, {});
  EXPECT_NE(cp437.find(std::string(63, '\xCD')), std::string::npos) << cp437;
  EXPECT_EQ(cp437.find("\u2550"), std::string::npos);
  EXPECT_EQ(caller_bytes({"TALLIX.CFG", "FD"}, {"TALLIX_CHARSET=CP437"}), cp437);

  const std::string utf8 = caller_bytes({"TALLIX.CFG", "FD", "UTF8"}, {});
  EXPECT_NE(utf8.find(repeated("\u2550", 63)), std::string::npos) << utf8;
  EXPECT_EQ(utf8, reference_cp437_to_utf8(cp437));
}

}  // namespace
}  // namespace tallix::test
