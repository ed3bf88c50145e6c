// Serial devices by port number, and the identities that tell two names of one device.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

// Each row sets or clears its variable before the call and clears it after, so no row sees the
// value of another. With port 3 and no variable the path ends in 3 - 1 = 2.
TEST(ComDevicePath, TheVariableOfThePortElseTheTtySOneLower) {
  struct Row {
    int port;
    std::optional<std::string> variable;  // TALLIX_COM<port>; nullopt: not set
    std::string path;
  };
  const std::vector<Row> rows = {
      {1, std::nullopt, "/dev/ttyS0"},
      {3, std::nullopt, "/dev/ttyS2"},
      {3, "", "/dev/ttyS2"},  // set but empty: as if not set
      {2, "/dev/ttyUSB0", "/dev/ttyUSB0"},
  };
  for (const Row& row : rows) {
    const std::string name = "TALLIX_COM" + std::to_string(row.port);
    SCOPED_TRACE(name + (row.variable ? "=" + *row.variable : " unset"));
    if (row.variable)
      ::setenv(name.c_str(), row.variable->c_str(), 1);
    else
      ::unsetenv(name.c_str());
    EXPECT_EQ(com_device_path(row.port), row.path);
    ::unsetenv(name.c_str());
  }
}

TEST(DeviceIdentity, ATerminalByPathAndByDescriptorIsOneDevice) {
  test::PtyPair one, two;
  const std::string by_path = device_identity_of_path(one.slave_path());
  // A search back from position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(by_path.rfind("rdev:", 0), 0u) << by_path;
  EXPECT_EQ(device_identity_of_fd(one.slave()), by_path);
  EXPECT_NE(device_identity_of_path(two.slave_path()), by_path);
}

TEST(DeviceIdentity, AFileIsItsInodeUnderEveryName) {
  test::TempDir dir;
  const std::string a = dir.write("a", "x"), b = dir.write("b", "x");
  // A hard link is a second name for the same inode, so a2 must give the identity of a, while b
  // has equal content but an inode of its own.
  std::filesystem::create_hard_link(a, dir.file("a2"));
  const std::string id = device_identity_of_path(a);
  EXPECT_EQ(id.rfind("ino:", 0), 0u) << id;
  EXPECT_EQ(device_identity_of_path(dir.file("a2")), id);
  EXPECT_NE(device_identity_of_path(b), id);
  const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(device_identity_of_fd(fd), id);
  ::close(fd);
  // A missing path and a bad descriptor both give the empty string, not an identity.
  EXPECT_EQ(device_identity_of_path(dir.file("missing")), "");
  EXPECT_EQ(device_identity_of_fd(-1), "");
}

// /dev/tty names the controlling terminal: it is that terminal, not the alias's own number.
TEST(DeviceIdentity, DevTtyIsTheControllingTerminal) {
  test::PtyPair pty;
  const std::string terminal = device_identity_of_fd(pty.slave());
  // This needs a child process: TIOCSCTTY takes effect only for a session leader without a
  // controlling terminal, which setsid() makes of the child.
  const test::ChildResult r = test::run_child(pty.slave(), -1, [](int report) {
    ::setsid();
    // Exit code 2 tells a failed set-up from a wrong identity, which would show in the report
    // instead.
    if (::ioctl(0, TIOCSCTTY, 0) != 0) return 2;
    const std::string id = device_identity_of_path("/dev/tty");
    const std::string text = id + "\n";
    (void)!::write(report, text.data(), text.size());
    return 0;
  });
  ASSERT_EQ(r.exit_code, 0) << r.report;
  EXPECT_EQ(r.report, terminal + "\n");
}

}  // namespace
}  // namespace tallix
