/*
 * Checks how a message becomes a system log datagram, then sends real ones to a socket the test
 * itself listens on. The identity set before a call goes into the text of each later message, so
 * the tests set it first and end with a plain name and no node number, leaving no node behind for
 * whatever runs next.
 */
#include "platform/system_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/log_sink.h"

namespace tallix {
namespace {

TEST(SystemLog, DatagramHasPriorityStampIdentityNodeAndSanitisedText) {
  set_system_log_identity("tallix", 3);
  const std::string d =
      system_log_datagram(LogSeverity::Error, "Dec 31 01:02:03", "bad\x1b]0;x\x07 name");
  // The priority is facility times 8 plus severity: user (1) with error (3) gives 11, with warning
  // (4) gives 12.
  EXPECT_EQ(
      d, "<11>Dec 31 01:02:03 tallix[" + std::to_string(::getpid()) + "]: node 3: bad?]0;x? name");
  set_system_log_identity("tallix");
  EXPECT_EQ(system_log_datagram(LogSeverity::Warning, "Jan  1 00:00:00", "x"),
            "<12>Jan  1 00:00:00 tallix[" + std::to_string(::getpid()) + "]: x");
}

TEST(SystemLog, ReachesTheNamedSocketAndANamedSocketThatIsGoneIsHarmless) {
  test::LogSink sink;
  ::setenv("TALLIX_SYSLOG_SOCKET", sink.path().c_str(), 1);
  set_system_log_identity("tallix", 7);
  system_log(LogSeverity::Notice, "hello sysop");
  const std::string got = sink.wait_for("hello sysop", 5000);
  EXPECT_NE(got.find("<13>"), std::string::npos) << got;
  EXPECT_NE(got.find("tallix["), std::string::npos) << got;
  EXPECT_NE(got.find("]: node 7: hello sysop"), std::string::npos) << got;
  ::setenv("TALLIX_SYSLOG_SOCKET", "/nonexistent/dir/log.sock", 1);
  system_log(LogSeverity::Error, "lost");  // must neither throw nor block
  ::unsetenv("TALLIX_SYSLOG_SOCKET");
  set_system_log_identity("tallix");
}

}  // namespace
}  // namespace tallix
