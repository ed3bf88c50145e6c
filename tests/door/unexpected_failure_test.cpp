// A failure that no layer classifies (an exception that is no DoorError) still ends the
// session through the error trap: VESTRY.ERR, the system log and the error screen, the link
// closed and the program's end orderly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "door/tallix.h"
#include "tests/support/log_sink.h"
#include "tests/vestry/harness.h"

namespace tallix::test {
namespace {

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A caller's line whose driver fails, on the first write to the caller, with a fault of
// its own kind.
class FailingLink : public ScriptedLink {
 public:
  using ScriptedLink::ScriptedLink;
  void send(std::string_view) override {
    throw std::logic_error("the line driver lost its buffer");
  }
};

TEST(UnexpectedFailure, ReachesTheErrorTrapAsTheDoorsOwnFailure) {
  LogSink sink;
  LogTo log_to(sink);
  Harness h;
  const std::string source = std::string(TALLIX_SOURCE_DIR) + "/examples/gtuser/";
  h.dir.write("TALLIX.CFG", whole_file(source + "TALLIX.CFG"));
  h.dir.write("TALLIX.REQ", whole_file(source + "TALLIX.REQ"));
  h.dir.write("GTUSER.BBS", "A PAT SAMPLE SAMPLETON 2400,9600 ANSI 12/19/26 60 90 10:00\r\n");
  FailingLink line(h.clock);
  h.s.link = &line;

  int code = -1;
  ASSERT_NO_THROW(code = door_main(h.s, "TALLIX.CFG FD"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.s.end_reason, SessionEnd::Error);
  EXPECT_FALSE(line.is_open());

  // Code 5 in the door's own step, as the trap records every failure.
  const std::string errors = whole_file(h.dir.path() + "/VESTRY.ERR");
  EXPECT_EQ(errors.rfind("Vestry: ERROR #  5  in Line 0  ON ", 0), 0u) << errors;
  EXPECT_NE(sink.wait_for("the line driver lost its buffer"), "") << sink.all();
  const Screen& screen = h.s.console->screen();
  std::string row;
  for (int c = 20; c < 20 + 21; ++c) row.push_back(static_cast<char>(screen.at(20, c).ch));
  EXPECT_EQ(row, "Illegal Function Call");
}

}  // namespace
}  // namespace tallix::test
