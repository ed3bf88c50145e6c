// A whole door session on the fake clock for a GTUSER.BBS caller whose BBS clock runs a
// little ahead of the door's: the logon time in the file is later than the door's "now".
// The caller gets the statistics screen and the time the file gives, and is not sent away
// with "time has expired".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "door/tallix.h"
#include "tests/vestry/harness.h"

namespace tallix::test {
namespace {

const std::string EXPIRED = "Sorry, but your time has expired!";

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LogonAhead, AGtuserCallerLoggedOnByAClockAheadKeepsTheTimeLeft) {
  struct Row {
    const char* name;
    LocalTime now;      // the door's clock
    const char* logon;  // the BBS's clock at logon
  };
  const Row rows[] = {
      {"a minute ahead", {2026, 12, 20, 10, 20, 5}, "10:21"},
      {"three hours ahead", {2026, 12, 20, 10, 20, 5}, "13:20"},
      {"ahead across midnight", {2026, 12, 20, 23, 58, 30}, "00:04"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h(row.now);
    const std::string source = std::string(TALLIX_SOURCE_DIR) + "/examples/gtuser/";
    h.dir.write("TALLIX.CFG", whole_file(source + "TALLIX.CFG"));
    h.dir.write("TALLIX.REQ", whole_file(source + "TALLIX.REQ"));
    h.dir.write("GTUSER.BBS", std::string("A PAT SAMPLE SAMPLETON 2400,9600 ANSI 12/19/26 60 90 ") +
                                  row.logon + "\r\n");
    h.link.at(0, "\x1b[12;40R");  // the answer to the ANSI probe
    h.link.at(5000, "x");         // the key at the pause

    door_main(h.s, "TALLIX.CFG FD");

    EXPECT_NE(h.link.sent.find("Current File Stats: PAT SAMPLE"), std::string::npos) << h.link.sent;
    EXPECT_EQ(h.link.sent.find(EXPIRED), std::string::npos) << "sent away at once";
    EXPECT_EQ(h.s.caller.start_minutes_left, 60);
    EXPECT_EQ(h.s.caller.minutes_used, 0);
    EXPECT_GE(h.s.caller.minutes_left, 59);
  }
}

}  // namespace
}  // namespace tallix::test
