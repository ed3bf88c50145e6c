// The caller's line for the link tests: a fresh pseudo-terminal whose slave TALLIX_COM1
// names, so that a link opened on port 1 opens it, and the line's modes as the tests look
// at them. Header only: a fixture template for plain and parameterised tests.
#pragma once
#include <termios.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "platform/wait.h"
#include "tests/support/pty.h"
#include "tests/support/wait.h"

namespace tallix::test {

// The modes of the terminal on fd (a failure to read them fails the test).
inline termios line_modes(int fd) {
  termios t{};
  EXPECT_EQ(::tcgetattr(fd, &t), 0) << "no terminal modes on descriptor " << fd;
  return t;
}

// No line editing, no echo, no signal keys: the line is the door's.
inline bool raw_modes(const termios& t) { return (t.c_lflag & (ECHO | ICANON | ISIG)) == 0; }

inline bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

// Waits until `ready` holds, looking every few milliseconds (a line changes quickly), at
// most timeout_ms; false when it never held.
inline bool wait_for_line(const std::function<bool()>& ready, int timeout_ms = 3000) {
  return wait_until(ready, timeout_ms, 5);
}

// The pseudo-terminal `pty` is port 1 for the test, and the program's wait's hang-up is
// down when the test begins and after it ends (a link that found its line gone raised it).
template <typename Base = ::testing::Test>
class OnComLine : public Base {
 protected:
  void SetUp() override {
    ::setenv("TALLIX_COM1", pty.slave_path().c_str(), 1);
    EventWait::process().clear_hang_up();
  }
  void TearDown() override {
    ::unsetenv("TALLIX_COM1");
    EventWait::process().clear_hang_up();
  }

  PtyPair pty;
};

}  // namespace tallix::test
