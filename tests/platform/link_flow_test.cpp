// The caller's line under stress: the port re-initialisation keeps the line's modes, a
// stopped line (XOFF) never holds the sender, the flow-control flags of the BBS's
// connection stay as given, and a flood of input is held in a bounded buffer.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/link.h"
#include "platform/serial_link.h"
#include "tests/support/com_line.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/pty.h"

namespace tallix {
namespace {

using test::ChildResult;
using test::line_modes;
using test::PtyPair;
using test::raw_modes;
using test::run_child;
using test::wait_for_line;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A terminal as a BBS or a login leaves it: echo, line editing, signals.
void make_cooked(int fd) {
  termios t = line_modes(fd);
  t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
}

// Bytes the kernel holds for the reader of the slave side.
int input_queued(int fd) {
  int n = 0;
  return ::ioctl(fd, TIOCINQ, &n) == 0 ? n : -1;
}

// Everything the link receives within timeout_ms.
std::string receive(SerialLink& link, size_t want, int timeout_ms = 3000) {
  std::string got;
  wait_for_line(
      [&] {
        while (link.char_waiting()) got.push_back(static_cast<char>(link.get_char()));
        return got.size() >= want;
      },
      timeout_ms);
  return got;
}

class ComLine : public test::OnComLine<> {
 protected:
  void open(SerialLink& link, int flow = 3) {
    int16_t word = 0;
    link.open(1, word, 8, 0, 0, flow, 0);
    ASSERT_TRUE(link.is_open());
  }
};

TEST_F(ComLine, ReinitialisationKeepsTheLineRawAndCloseGivesBackWhatWasFound) {
  struct Row {
    const char* name;
    bool reopen;  // the session ends after the reopen, or while the port is closed
  };
  for (const Row row : {Row{"ends after the reopen", true}, Row{"ends while closed", false}}) {
    SCOPED_TRACE(row.name);
    make_cooked(pty.slave());
    const termios found = line_modes(pty.slave());
    {
      SerialLink link;
      open(link);
      link.close_for_reinit();
      EXPECT_FALSE(link.is_open());
      EXPECT_EQ(link.poll_fd(), -1) << "the device is really closed";
      EXPECT_TRUE(raw_modes(line_modes(pty.slave()))) << "the closed line went back to cooked mode";
      // Keys typed while the port is closed are neither echoed nor signals, and wait.
      pty.write("\x03x");
      EXPECT_TRUE(wait_for_line([&] { return input_queued(pty.slave()) == 2; }))
          << "the keys did not reach the line as bytes";
      if (row.reopen) {
        open(link);
        EXPECT_TRUE(raw_modes(line_modes(pty.slave())));
        EXPECT_EQ(receive(link, 2), "\x03x");
        link.send("<after>");
        EXPECT_EQ(pty.read_until("<after>"), "<after>") << "a key was echoed by the system";
      }
      link.close();
    }
    const termios after = line_modes(pty.slave());
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    ::tcflush(pty.slave(), TCIOFLUSH);
  }
}

TEST(FdLine, ReinitialisationKeepsTheDescriptorsAndTheModes) {
  PtyPair pty;
  make_cooked(pty.slave());
  const termios found = line_modes(pty.slave());
  ChildResult r = run_child(pty.slave(), pty.slave(), [](int rep) {
    SerialLink link;
    int16_t word = 0;
    link.open(1, word, 8, 0, 0, 3, 1);
    std::string report = word == kFossilAnswer ? "open " : "no answer ";
    link.close_for_reinit();
    termios t{};
    ::tcgetattr(0, &t);
    report += raw_modes(t) ? "raw-while-closed " : "cooked-while-closed ";
    report += ::fcntl(0, F_GETFD) >= 0 ? "fd0-open " : "fd0-closed ";
    word = 0;
    link.open(1, word, 8, 0, 0, 3, 1);
    ::tcgetattr(0, &t);
    report += word == kFossilAnswer && raw_modes(t) ? "raw-again" : "not-raw";
    link.close();
    (void)!::write(rep, report.data(), report.size());
    return 0;
  });
  EXPECT_EQ(r.report, "open raw-while-closed fd0-open raw-again");
  const termios after = line_modes(pty.slave());
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
}

TEST(FdLine, FlowControlFlagsStayAsTheBbsGaveThem) {
  const tcflag_t kFlow = IXON | IXOFF | IXANY;
  for (tcflag_t given : {tcflag_t{0}, tcflag_t{IXON}, tcflag_t{IXON | IXANY}, tcflag_t{IXOFF}}) {
    SCOPED_TRACE("flags " + std::to_string(given));
    PtyPair pty;
    termios t = line_modes(pty.slave());
    t.c_iflag = (t.c_iflag & ~kFlow) | given;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &t), 0);
    ChildResult r = run_child(pty.slave(), pty.slave(), [&](int rep) {
      SerialLink link;
      int16_t word = 0;
      link.open(1, word, 8, 0, 0, 3, 1);
      termios in{};
      ::tcgetattr(0, &in);
      std::string report =
          std::to_string(in.c_iflag & kFlow) + (raw_modes(in) ? " raw" : " cooked");
      link.close();
      (void)!::write(rep, report.data(), report.size());
      return 0;
    });
    EXPECT_EQ(r.report, std::to_string(given) + " raw");
  }
}

// The caller stops the output with XOFF (Ctrl-S). Forty texts are sent as a session sends
// them, ten of them held and released as one screen behind the texts still waiting; the
// fake clock shows how long the sender was held.
TEST_F(ComLine, AStoppedLineNeverHoldsTheSenderAndResumesWhole) {
  struct Row {
    const char* name;
    bool resumes;  // Ctrl-Q inside the time-out; else the line stays stopped
  };
  for (const Row row : {Row{"Ctrl-Q after 10 seconds", true}, Row{"never resumed", false}}) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    SerialLink link(&clock);
    open(link);
    pty.write("\x13");
    ASSERT_TRUE(wait_for_line([&] {
      pollfd p{pty.slave(), POLLOUT, 0};
      return ::poll(&p, 1, 0) == 0;
    })) << "the line did not stop";
    std::string texts;
    for (int i = 0; i < 40; ++i) {
      std::string text =
          "line " + std::to_string(i) + " of the screen " + std::string(60, '.') + "\r\n";
      texts += text;
      if (i == 20) link.hold_output();
      link.send(text);
      if (i == 29) link.release_output();
    }
    EXPECT_LE(clock.monotonic_ms(), SerialLink::kStallMs + 500)
        << "the sends were held " << clock.monotonic_ms() << " ms on a stopped line";
    clock.advance_ms(10'000);
    EXPECT_FALSE(link.carrier_lost());
    EXPECT_FALSE(link.output_stuck());
    if (row.resumes) {
      pty.write("\x11");
      std::string got;
      EXPECT_TRUE(wait_for_line([&] {
        link.carrier_lost();  // each look moves waiting output on
        got += pty.read_for(0);
        return got.size() >= texts.size();
      }));
      EXPECT_TRUE(got == texts) << "got " << got.size() << " of " << texts.size() << " bytes";
      EXPECT_FALSE(link.output_stuck());
    } else {
      clock.advance_ms(SerialLink::kSendWaitMs);
      EXPECT_FALSE(link.carrier_lost()) << "a stopped line is no lost carrier";
      EXPECT_TRUE(link.output_stuck());
      const int64_t before = clock.monotonic_ms();
      link.send("dropped at once");
      EXPECT_EQ(clock.monotonic_ms(), before) << "a stuck line held a send";
      EXPECT_EQ(link.output_waiting(), 0u);
      // The caller's keys still arrive.
      pty.write("k");
      EXPECT_EQ(receive(link, 1), "k");
      pty.write("\x11");
    }
    link.close();
    pty.read_for(50);
  }
}

// A caller floods the line while the door reads nothing: the link holds at most its
// buffer's worth, the oldest bytes, and drops the rest without holding the sender back.
TEST_F(ComLine, AFloodIsHeldInABoundedBufferAndTheRestDropped) {
  SerialLink link;
  open(link, 0);
  std::string flood(1 << 20, '\0');
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>('!' + (i * 7) % 90);
  size_t written = 0;
  size_t most_held = 0;
  const int64_t give_up = now_ms() + 60'000;
  while (written < flood.size() && now_ms() < give_up) {
    ssize_t n = ::write(pty.master(), flood.data() + written,
                        std::min<size_t>(4096, flood.size() - written));
    if (n > 0) written += static_cast<size_t>(n);
    link.carrier_lost();  // the door's look at the line each pass
    most_held = std::max(most_held, link.input_buffered());
    if (n <= 0) {
      pollfd p{link.poll_fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  ASSERT_EQ(written, flood.size()) << "the flood was held back: the door stopped reading";
  EXPECT_LE(most_held, SerialLink::kReadBufferBytes);
  EXPECT_EQ(link.input_buffered(), SerialLink::kReadBufferBytes);
  EXPECT_GT(link.input_dropped(), 0u);
  EXPECT_TRUE(receive(link, SerialLink::kReadBufferBytes) ==
              flood.substr(0, SerialLink::kReadBufferBytes))
      << "the buffer does not hold the oldest bytes in order";
  EXPECT_FALSE(link.carrier_lost());
  link.close();
}

// A door that takes one byte per look while the flood goes on holds no more than the
// buffer either: what was taken is not kept.
TEST_F(ComLine, TakingBytesWhileFloodedKeepsTheBufferBounded) {
  SerialLink link;
  open(link, 0);
  const std::string chunk(4096, 'f');
  size_t written = 0, taken = 0, most_held = 0;
  const int64_t give_up = now_ms() + 60'000;
  while (written < (4u << 20) && now_ms() < give_up) {
    ssize_t n = ::write(pty.master(), chunk.data(), chunk.size());
    if (n > 0) written += static_cast<size_t>(n);
    link.carrier_lost();
    if (link.get_char() == 'f') ++taken;
    most_held = std::max(most_held, link.input_buffered());
    if (n <= 0) {
      pollfd p{link.poll_fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  ASSERT_EQ(written, 4u << 20);
  EXPECT_GT(taken, 0u);
  EXPECT_LE(most_held, SerialLink::kReadBufferBytes);
  EXPECT_EQ(taken + link.input_buffered() + link.input_dropped() <= written, true);
  link.close();
}

// Writes `text` as the caller while the door keeps taking what arrives; what it took.
std::string typed_and_taken(test::PtyPair& pty, SerialLink& link, const std::string& text) {
  std::string got;
  size_t written = 0;
  const int64_t give_up = now_ms() + 30'000;
  while ((written < text.size() || got.size() < text.size()) && now_ms() < give_up) {
    if (written < text.size()) {
      ssize_t n = ::write(pty.master(), text.data() + written,
                          std::min<size_t>(4096, text.size() - written));
      if (n > 0) written += static_cast<size_t>(n);
    }
    while (link.char_waiting()) got.push_back(static_cast<char>(link.get_char()));
    if (got.size() < written) {
      pollfd p{link.poll_fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  return got;
}

// Bytes distinct from their neighbours, so that a byte out of place shows.
std::string numbered_bytes(size_t n, size_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('!' + ((i + seed) * 7) % 90);
  return s;
}

// The buffer is a ring: input that reaches its end goes on at its start, in order.
TEST_F(ComLine, InputAcrossTheEndOfTheBufferArrivesInOrder) {
  SerialLink link;
  open(link, 0);
  const std::string before = numbered_bytes(SerialLink::kReadBufferBytes - 100, 1);
  ASSERT_TRUE(typed_and_taken(pty, link, before) == before);
  const std::string across = numbered_bytes(300, 2);
  EXPECT_TRUE(typed_and_taken(pty, link, across) == across)
      << "the bytes across the end of the buffer came out of order";
  link.close();
}

// Once the buffer is full every further byte is dropped and counted, one for one; the
// buffer keeps the oldest bytes, and takes input again once the door has taken them.
TEST_F(ComLine, WhatAFullBufferCannotHoldIsCountedByteForByte) {
  SerialLink link;
  open(link, 0);
  const size_t beyond = 1000;
  const std::string flood = numbered_bytes(SerialLink::kReadBufferBytes + beyond, 3);
  size_t written = 0;
  const int64_t give_up = now_ms() + 30'000;
  while (written < flood.size() && now_ms() < give_up) {
    ssize_t n = ::write(pty.master(), flood.data() + written,
                        std::min<size_t>(4096, flood.size() - written));
    if (n > 0) written += static_cast<size_t>(n);
    link.carrier_lost();  // the door's look at the line each pass
    if (n <= 0) {
      pollfd p{link.poll_fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  ASSERT_EQ(written, flood.size());
  const bool all_read = wait_for_line([&] {
    link.carrier_lost();
    return link.input_buffered() + link.input_dropped() == flood.size();
  });
  ASSERT_TRUE(all_read) << "buffered " << link.input_buffered() << ", dropped "
                        << link.input_dropped();
  EXPECT_EQ(link.input_buffered(), SerialLink::kReadBufferBytes);
  EXPECT_EQ(link.input_dropped(), beyond);
  EXPECT_TRUE(receive(link, SerialLink::kReadBufferBytes) ==
              flood.substr(0, SerialLink::kReadBufferBytes));
  const std::string after = numbered_bytes(500, 4);
  EXPECT_TRUE(typed_and_taken(pty, link, after) == after);
  EXPECT_EQ(link.input_dropped(), beyond);
  link.close();
}

}  // namespace
}  // namespace tallix

namespace tallix {
namespace {

// A line whose stop and start characters were filled in wrongly (Ctrl-\ and Ctrl-C): while
// the door has it, XON/XOFF is Ctrl-Q and Ctrl-S, a Ctrl-\ from the caller is a byte like
// any other, and the end gives the line's own characters back.
TEST_F(ComLine, XonXoffAreCtrlQAndCtrlSWhateverTheLineHad) {
  termios t = line_modes(pty.slave());
  t.c_cc[VSTOP] = 0x1c;
  t.c_cc[VSTART] = 0x03;
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &t), 0);
  pty.write("\x1c");  // stops the line as it was
  // The terminal takes the byte in its own time: the door opens a line already stopped.
  ASSERT_TRUE(wait_for_line([&] {
    pollfd p{pty.slave(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
  })) << "Ctrl-\\ did not stop the line as it was";
  SerialLink link;
  open(link);
  link.send("<flows>");
  EXPECT_EQ(pty.read_until("<flows>"), "<flows>") << "the line was left stopped";
  pty.write("\x1c");
  EXPECT_EQ(receive(link, 1), "\x1c");
  link.send("<still>");
  EXPECT_EQ(pty.read_until("<still>"), "<still>") << "Ctrl-\\ stopped the line";
  pty.write("\x13");
  ASSERT_TRUE(wait_for_line([&] {
    pollfd p{pty.slave(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 0;
  })) << "Ctrl-S did not stop the line";
  pty.write("\x11");
  EXPECT_TRUE(wait_for_line([&] {
    pollfd p{pty.slave(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1;
  })) << "Ctrl-Q did not start it again";
  link.close();
  const termios after = line_modes(pty.slave());
  EXPECT_EQ(after.c_cc[VSTOP], 0x1c);
  EXPECT_EQ(after.c_cc[VSTART], 0x03);
}

}  // namespace
}  // namespace tallix
