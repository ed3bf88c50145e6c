// The session record as a BBS's door entry asks for it: the door on a pseudo-terminal
// caller appends one whole JSON line at the end of each session, or nothing at all when
// no record is asked for.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include "standings/records.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/log_sink.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/wait.h"

namespace tallix::test {
namespace {

using remote::CONTINUE_PROMPT;
using remote::meet_probe;
using remote::start_door;

// A DOOR.SYS node whose caller is `name`.
std::unique_ptr<SampleNode> node_for(const std::string& name) {
  auto node = std::make_unique<SampleNode>("doorsys");
  node->dir.write("DOOR.SYS", with_line(node->dir.read("DOOR.SYS"), 10, name));
  return node;
}

// Polls every 10 ms for up to 6000 rounds, about 60 s. Gives the exit code, -1 when a signal ended
// the child, or -2 when the child had to be killed here.
int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 6000; ++i) {
    // With WNOHANG the call gives 0 while the child still runs, so status counts only when the
    // return value is pid itself.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

// getline gives the same lines whether or not the text ends in a newline, so a test that cares
// about the last newline must look at the text itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs one session on `node` through to its pause and answers it with a key.
std::string one_session(SampleNode& node, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
  // The terminal is closed only on return, after wait_exit, so the door ends by the key and not by
  // a lost caller.
  PtyPair caller;
  std::vector<std::string> all = {"TALLIX.CFG", "FD"};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = start_door(node.path(), all, caller.slave(), env);
  meet_probe(caller, true);
  const std::string seen = caller.read_until(CONTINUE_PROMPT, 20000);
  caller.write("x");
  // ASSERT_ macros need a void function, and this one returns the screen text, so a bad exit is
  // only noted and the test goes on.
  EXPECT_EQ(wait_exit(pid), 0);
  return seen;
}

TEST(SessionRecordFile, OneWholeLineASessionAndNothingWhenNotAsked) {
  auto node = node_for("PAT SAMPLE");
  one_session(*node, {});
  struct stat st {};
  EXPECT_NE(::stat(node->dir.file("SESSIONS.JSONL").c_str(), &st), 0);

  // One session is asked by argument and the next by environment, both for the same file. Two
  // lines at the end show that both ways work and that the second session appended to the first
  // one's line.
  one_session(*node, {"RECORD=" + node->dir.file("Sessions.jsonl")});
  one_session(*node, {}, {"TALLIX_RECORD=" + node->dir.file("Sessions.jsonl")});
  const auto lines = lines_of(node->dir.read("Sessions.jsonl"));
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    standings::SessionRow row;
    ASSERT_TRUE(standings::parse_session_line(line, row)) << line;
    EXPECT_EQ(row.name, "PAT SAMPLE");
    EXPECT_EQ(row.node, 1);
    EXPECT_EQ(row.level, 20);
    EXPECT_EQ(row.files_up, 5);
    EXPECT_TRUE(row.judged);
    EXPECT_EQ(row.ended, "normal");
  }
}

// The hang-up comes only after the prompt was read, so the session is cut at its pause. The door
// must still exit by itself with 0; wait_exit would give -1 if a signal had ended it.
TEST(SessionRecordFile, AHangUpIsRecordedAsACutShortSession) {
  auto node = node_for("PAT SAMPLE");
  PtyPair caller;
  const pid_t pid =
      start_door(node->path(), {"TALLIX.CFG", "FD", "RECORD=rec.jsonl"}, caller.slave());
  meet_probe(caller, true);
  caller.read_until(CONTINUE_PROMPT, 20000);
  caller.hang_up();
  EXPECT_EQ(wait_exit(pid), 0);
  const auto lines = lines_of(node->dir.read("rec.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  standings::SessionRow row;
  ASSERT_TRUE(standings::parse_session_line(lines[0], row));
  EXPECT_EQ(row.ended, "hangup");
}

// The link is in place before the door starts. The refused record must not spoil the session:
// one_session still expects exit code 0.
TEST(SessionRecordFile, ALinkIsNotFollowedAndTheSysopIsToldWhy) {
  auto node = node_for("PAT SAMPLE");
  const std::string target = node->dir.write("elsewhere.txt", "keep\n");
  ASSERT_EQ(::symlink(target.c_str(), node->dir.file("rec.jsonl").c_str()), 0);
  LogSink sink;
  one_session(*node, {"RECORD=rec.jsonl"}, {sink.env_entry()});
  EXPECT_EQ(node->dir.read("elsewhere.txt"), "keep\n");
  EXPECT_NE(sink.wait_for("session record").find("rec.jsonl"), std::string::npos) << sink.all();
}

TEST(SessionRecordFile, SixtyFourDoorsAtOnceLeaveSixtyFourWholeLines) {
  constexpr int DOORS = 64;
  TempDir shared;
  const std::string records = shared.file("sessions.jsonl");
  std::vector<std::unique_ptr<SampleNode>> nodes;
  std::vector<std::unique_ptr<PtyPair>> callers;
  std::vector<pid_t> pids;
  for (int i = 0; i < DOORS; ++i) {
    // Long names make each line long, so that a torn or interleaved write would show.
    nodes.push_back(node_for("CALLER " + std::to_string(i) + " " +
                             std::string(40, static_cast<char>('A' + i % 26))));
    // Held until the test ends, so no caller hangs up while other doors are still starting or
    // writing.
    callers.push_back(std::make_unique<PtyPair>());
    pids.push_back(start_door(nodes.back()->path(), {"TALLIX.CFG", "FD", "RECORD=" + records},
                              callers.back()->slave()));
  }
  for (int i = 0; i < DOORS; ++i) {
    meet_probe(*callers[i], true, 20000);
    ASSERT_NE(callers[i]->read_until(CONTINUE_PROMPT, 60000).find(CONTINUE_PROMPT),
              std::string::npos);
  }
  // Every door is at its pause: the keys go out together, and the records are appended
  // at once.
  for (auto& c : callers) c->write("x");
  for (const pid_t pid : pids) EXPECT_EQ(wait_exit(pid), 0);
  const std::string text = shared.read("sessions.jsonl");
  ASSERT_FALSE(text.empty());
  // Checked on the raw text, because lines_of would hide a missing newline after the last record.
  EXPECT_EQ(text.back(), '\n');
  std::set<std::string> names;
  for (const auto& line : lines_of(text)) {
    standings::SessionRow row;
    ASSERT_TRUE(standings::parse_session_line(line, row)) << line;
    names.insert(row.name);
  }
  // The number in each name keeps it unique although the letters repeat after 26. 64 names show
  // that no record was lost, and 64 lines that none was written twice.
  EXPECT_EQ(names.size(), static_cast<size_t>(DOORS));
  EXPECT_EQ(lines_of(text).size(), static_cast<size_t>(DOORS));
}

}  // namespace
}  // namespace tallix::test
