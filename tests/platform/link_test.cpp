#include "platform/link.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/fake_link.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/serial_link.h"
#include "platform/utf8_link.h"
#include "tests/support/com_line.h"
#include "tests/support/pty.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

using test::ChildResult;
using test::line_modes;
using test::PtyPair;
using test::run_child;
using test::TempDir;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Everything the link receives within timeout_ms, waiting in poll on its descriptor.
std::string receive(Link& link, size_t want, int timeout_ms = 2000) {
  std::string got;
  int64_t deadline = now_ms() + timeout_ms;
  while (got.size() < want) {
    while (link.char_waiting()) got.push_back(static_cast<char>(link.get_char()));
    if (got.size() >= want) break;
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{link.poll_fd(), POLLIN, 0};
    ::poll(&p, 1, left < 50 ? left : 50);
  }
  return got;
}

// Polls the carrier up to timeout_ms, sleeping in poll between looks.
bool carrier_goes(Link& link, int timeout_ms = 1000) {
  int64_t deadline = now_ms() + timeout_ms;
  while (!link.carrier_lost()) {
    if (now_ms() >= deadline) return false;
    pollfd p{link.poll_fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  return true;
}

std::string all_bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Waits until the terminal on fd is in raw mode (no canonical input, no echo, no signal
// keys): the code under test has opened its link. False after timeout_ms.
bool raw_soon(int fd, int timeout_ms = 10000) {
  const int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0 && !(t.c_lflag & (ICANON | ECHO | ISIG))) return true;
    if (now_ms() >= deadline) return false;
    ::poll(nullptr, 0, 5);
  }
}

// A device link on the slave of a fresh pseudo-terminal, named by TALLIX_COM1.
class DeviceLink : public test::OnComLine<> {
 protected:
  void TearDown() override {
    link.close();
    OnComLine::TearDown();
  }
  void open(int flow = 3, long speed = 0) {
    int16_t word = 4;  // an IRQ going in
    link.open(1, word, 8, 0, speed, flow, 0);
    EXPECT_EQ(word, 0);
    ASSERT_TRUE(link.is_open());
  }

  SerialLink link;
};

TEST_F(DeviceLink, SendsEveryByteUnchanged) {
  open();
  link.send(all_bytes());
  link.send("\r\n");
  EXPECT_EQ(pty.read_until(all_bytes() + "\r\n"), all_bytes() + "\r\n");
}

// A screen composed of many sends reaches the line in one piece once the outermost hold
// ends, however it ends; closing the link sends what is still held.
TEST_F(DeviceLink, HeldOutputGoesOutWholeWhenReleased) {
  open();
  {
    HeldOutput outer(link);
    link.send("first ");
    {
      HeldOutput inner(link);
      link.send("second ");
    }
    link.send(all_bytes());
    EXPECT_EQ(pty.read_for(50), "");
  }
  EXPECT_EQ(pty.read_until(all_bytes()), "first second " + all_bytes());

  try {
    HeldOutput held(link);
    link.send("before the error");
    throw std::runtime_error("the error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pty.read_until("before the error"), "before the error");

  link.hold_output();
  link.send("still held at the close");
  link.close();
  EXPECT_EQ(pty.read_until("still held at the close"), "still held at the close");
}

TEST_F(DeviceLink, AUtf8LinkHoldsTheOutputOfTheLinkItWraps) {
  open();
  Utf8Link utf8(link);
  {
    HeldOutput held(utf8);
    utf8.send("\xCD\xCD");
    utf8.send("=");
    EXPECT_EQ(pty.read_for(50), "");
  }
  EXPECT_EQ(pty.read_until("="), "\u2550\u2550=");
}

TEST_F(DeviceLink, ReceivesBytesUnchangedInRawMode) {
  struct Row {
    const char* name;
    std::string typed;
  };
  const Row rows[] = {
      {"CR stays CR", "abc\r"},
      {"LF stays LF", "x\ny"},
      {"Ctrl-C is a byte, not a signal", "\x03"},
      {"Ctrl-D and Ctrl-Z are bytes", "\x04\x1a"},
      {"Esc sequence", "\x1b[12;40R"},
      {"DEL and high bytes", "\x7f\x80\xff"},
      {"NUL arrives as a byte", std::string("a\0b", 3)},
  };
  open(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    pty.write(row.typed);
    EXPECT_EQ(receive(link, row.typed.size()), row.typed);
    // Nothing typed comes back to the caller: no echo.
    EXPECT_EQ(pty.read_for(30), "");
  }
  EXPECT_FALSE(link.carrier_lost());
}

TEST_F(DeviceLink, GetCharReturnsZeroAtOnceWhenNothingWaits) {
  open();
  int64_t start = now_ms();
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(link.char_waiting());
    EXPECT_EQ(link.get_char(), 0);
  }
  // A read that waited for a byte would not come back at all; one that waited even a
  // 20 ms poll per call would take 2 s.
  EXPECT_LT(now_ms() - start, 1800);
  pty.write("Q");
  EXPECT_EQ(receive(link, 1), "Q");
  EXPECT_EQ(link.get_char(), 0);
}

TEST_F(DeviceLink, FlushInputDropsWhatWaits) {
  open();
  pty.write("stale bytes");
  pollfd p{link.poll_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 1000), 1);
  link.flush_input();
  EXPECT_FALSE(link.char_waiting());
  pty.write("[");
  EXPECT_EQ(receive(link, 1), "[");
}

TEST_F(DeviceLink, HangUpIsALostCarrier) {
  open();
  EXPECT_FALSE(link.carrier_lost());
  EXPECT_FALSE(EventWait::process().hung_up());
  pty.hang_up();
  EXPECT_TRUE(carrier_goes(link));
  EXPECT_TRUE(EventWait::process().hung_up());
  EXPECT_EQ(link.get_char(), 0);
  link.send("nobody hears this");  // dropped, no hang, no signal death
  EXPECT_TRUE(link.carrier_lost());
}

TEST_F(DeviceLink, SendAfterHangUpRaisesTheSignal) {
  open();
  pty.hang_up();
  link.send("into the void");
  EXPECT_TRUE(EventWait::process().hung_up());
  EXPECT_TRUE(link.carrier_lost());
}

TEST_F(DeviceLink, CloseAndReopenWithTheSameArgumentsWorks) {
  open();
  link.close();
  EXPECT_FALSE(link.is_open());
  EXPECT_FALSE(link.carrier_lost());
  open();
  EXPECT_FALSE(link.carrier_lost());
  link.send("again");
  EXPECT_EQ(pty.read_until("again"), "again");
  pty.write("ok");
  EXPECT_EQ(receive(link, 2), "ok");
}

TEST_F(DeviceLink, FlowControlSettings) {
  struct Row {
    int flow;
    bool xon;
    bool rtscts;
  };
  const Row rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE("flow " + std::to_string(row.flow));
    open(row.flow);
    termios t = line_modes(pty.slave());
    EXPECT_EQ((t.c_iflag & IXON) != 0, row.xon);
    EXPECT_EQ((t.c_iflag & IXOFF) != 0, row.xon);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, row.rtscts);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    link.close();
  }
}

TEST_F(DeviceLink, SpeedZeroKeepsTheLineSpeed) {
  termios t = line_modes(pty.slave());
  ::cfsetispeed(&t, B2400);
  ::cfsetospeed(&t, B2400);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &t), 0);
  open(3, 0);
  EXPECT_EQ(::cfgetospeed(&(t = line_modes(pty.slave()))), static_cast<speed_t>(B2400));
  link.close();
  open(3, 19200);
  EXPECT_EQ(::cfgetospeed(&(t = line_modes(pty.slave()))), static_cast<speed_t>(B19200));
}

TEST_F(DeviceLink, BadLineSettingsAreRefusedAndLeaveTheLineAlone) {
  struct Row {
    const char* name;
    int data_bits, parity;
    long speed;
  };
  const Row rows[] = {
      {"speed no line has", 8, 0, 12345},
      {"nine data bits", 9, 0, 0},
      {"unknown parity", 8, 7, 0},
  };
  termios before = line_modes(pty.slave());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int16_t word = 0;
    EXPECT_THROW(link.open(1, word, row.data_bits, row.parity, row.speed, 3, 0), DoorError);
    EXPECT_FALSE(link.is_open());
    termios after = line_modes(pty.slave());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
  }
}

// HUPCL is off while the door has the line (none of its closes drops DTR) and given back
// with every other mode at the end, also when the session ends with the port closed for
// its re-initialisation.
TEST_F(DeviceLink, HangUpOnCloseIsOffForTheSessionAndGivenBackAtTheEnd) {
  for (const bool ends_while_closed : {false, true}) {
    SCOPED_TRACE(ends_while_closed ? "ends while closed" : "ends open");
    termios cooked = line_modes(pty.slave());
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    cooked.c_iflag |= ICRNL;
    cooked.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
    open();
    EXPECT_EQ(line_modes(pty.slave()).c_cflag & HUPCL, 0u) << "HUPCL while the door has the line";
    link.close_for_reinit();
    EXPECT_EQ(line_modes(pty.slave()).c_cflag & HUPCL, 0u) << "HUPCL while the port is closed";
    if (!ends_while_closed) open();
    link.close();
    const termios after = line_modes(pty.slave());
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  }
}

TEST_F(DeviceLink, PartialWritesAreWaitedOut) {
  open(0);
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('A' + i % 26));
  std::string got;
  std::thread reader([&] { got = pty.read_until(big, 10000); });
  link.send(big);
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  EXPECT_FALSE(EventWait::process().hung_up());
}

TEST_F(DeviceLink, StuckOutputIsDroppedAfterABoundedWait) {
  FakeClock clock;
  SerialLink slow(&clock);
  int16_t word = 0;
  slow.open(1, word, 8, 0, 0, 0, 0);
  std::string big(1 << 20, 'x');
  int64_t start = now_ms();
  slow.send(big);  // nobody reads the master
  EXPECT_LT(now_ms() - start, 5000);
  // A line that takes nothing holds the send only briefly; the rest waits for the line.
  EXPECT_GE(clock.monotonic_ms(), SerialLink::kStallMs);
  EXPECT_LT(clock.monotonic_ms(), SerialLink::kStallMs + 1000);
  EXPECT_GT(slow.output_waiting(), 0u);
  // Stopped past the send's time-out: the line is stuck, what waits is dropped. (The
  // kernel frees room in the pseudo-terminal in steps of its own, a few times at most: a
  // look that finds room has the line moving again, and the time-out starts anew.)
  for (int i = 0; i < 50 && !slow.output_stuck(); ++i) {
    clock.advance_ms(SerialLink::kSendWaitMs);
    EXPECT_FALSE(slow.carrier_lost());
  }
  EXPECT_TRUE(slow.output_stuck());
  EXPECT_EQ(slow.output_waiting(), 0u);
  EXPECT_TRUE(slow.is_open());
  EXPECT_FALSE(EventWait::process().hung_up());
  std::string arrived = pty.read_for(100);
  EXPECT_GT(arrived.size(), 0u);
  EXPECT_LT(arrived.size(), big.size());
}

TEST_F(DeviceLink, IdentityIsTheDevice) {
  open();
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave_path().c_str(), &st), 0);
  EXPECT_EQ(link.device_identity(), "rdev:" + std::to_string(st.st_rdev));
  link.close();
  EXPECT_EQ(link.device_identity(), "");
}

TEST(DeviceLinkErrors, DevicesThatCannotBeUsedGiveAnErrorCode) {
  TempDir dir;
  std::string plain = dir.write("plain.txt", "not a line\r\n");
  std::string fifo_locked = dir.file("locked.fifo");
  ASSERT_EQ(::mkfifo(fifo_locked.c_str(), 0), 0);
  struct Row {
    const char* name;
    int port;
    std::string device;  // TALLIX_COM<port>; empty leaves it unset
    int16_t code;
  };
  const Row rows[] = {
      {"missing device", 1, dir.file("ttyNOPE"), ERR_FILE_NOT_FOUND},
      {"missing directory", 1, dir.file("no/such/tty"), ERR_PATH_NOT_FOUND},
      {"a directory", 1, dir.path(), ERR_PATH_FILE_ACCESS},
      {"/dev/null is no line", 1, "/dev/null", ERR_DEVICE_UNAVAILABLE},
      {"a regular file is no line", 1, plain, ERR_DEVICE_UNAVAILABLE},
      {"port 0", 0, "", ERR_DEVICE_UNAVAILABLE},
      {"default device of a port nobody has", 77, "", ERR_FILE_NOT_FOUND},
      {"no permission", 1, fifo_locked, ERR_PERMISSION_DENIED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.code == ERR_PERMISSION_DENIED && ::geteuid() == 0) continue;  // root opens anything
    std::string var = "TALLIX_COM" + std::to_string(row.port);
    if (row.device.empty())
      ::unsetenv(var.c_str());
    else
      ::setenv(var.c_str(), row.device.c_str(), 1);
    SerialLink link;
    int16_t word = 0;
    int64_t start = now_ms();
    try {
      link.open(row.port, word, 8, 0, 0, 3, 0);
      ADD_FAILURE() << "opened";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.code, row.code) << e.detail;
    }
    // Never waits for a line: an open that waited for carrier would not come back.
    EXPECT_LT(now_ms() - start, 1800);
    EXPECT_FALSE(link.is_open());
    ::unsetenv(var.c_str());
  }
}

TEST(ClosedLink, DoesNothing) {
  auto link = make_system_link();
  EventWait::process().clear_hang_up();
  EXPECT_FALSE(link->is_open());
  link->send("dropped before the port is open");
  EXPECT_FALSE(link->carrier_lost());
  EXPECT_FALSE(link->char_waiting());
  EXPECT_EQ(link->get_char(), 0);
  EXPECT_EQ(link->poll_fd(), -1);
  link->flush_input();
  link->close();
  EXPECT_FALSE(EventWait::process().hung_up());
}

// The FD link in a child process whose standard input and output are the given ends.
struct FdChild {
  // Opens the FD link, reports "word=<answer> open=<0|1>", then runs more (if any).
  static ChildResult run(int in, int out, const std::function<void(SerialLink&, int)>& more = {},
                         bool close_stdout = false) {
    return run_child(in, out, [&](int report) {
      if (close_stdout) ::close(1);
      SerialLink link;
      int16_t word = 3;
      link.open(1, word, 8, 0, 0, 3, 1);
      std::string line =
          "word=" + std::to_string(word) + " open=" + std::to_string(link.is_open() ? 1 : 0) + "\n";
      (void)!::write(report, line.data(), line.size());
      if (more) more(link, report);
      link.close();
      return 0;
    });
  }
};

void report(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

TEST(FdLink, AnswersOnlyForTerminalsSocketsAndPipes) {
  PtyPair pty;
  int sock[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(::pipe(in_pipe), 0);
  ASSERT_EQ(::pipe(out_pipe), 0);
  TempDir dir;
  int file = ::open(dir.write("stdin.txt", "x").c_str(), O_RDONLY);
  int null_dev = ::open("/dev/null", O_RDWR);
  struct Row {
    const char* name;
    int in, out;
    bool close_stdout;
    const char* expect;
  };
  const Row rows[] = {
      {"pseudo-terminal", pty.slave(), pty.slave(), false, "word=6484 open=1\n"},
      {"socket", sock[1], sock[1], false, "word=6484 open=1\n"},
      {"pipes", in_pipe[0], out_pipe[1], false, "word=6484 open=1\n"},
      {"regular file as input", file, out_pipe[1], false, "word=0 open=0\n"},
      {"/dev/null as input", null_dev, pty.slave(), false, "word=0 open=0\n"},
      {"output closed", pty.slave(), -1, true, "word=0 open=0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ChildResult r = FdChild::run(row.in, row.out, {}, row.close_stdout);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.report, row.expect);
  }
  for (int fd :
       {sock[0], sock[1], in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], file, null_dev})
    ::close(fd);
}

TEST(FdLink, CarriesBytesBothWaysOnASocket) {
  int sock[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
  ASSERT_EQ(::write(sock[0], "hi\r\x11", 4), 4);
  ChildResult r = FdChild::run(sock[1], sock[1], [](SerialLink& link, int rep) {
    report(rep, "got=" + receive(link, 4) + "\n");
    link.send(all_bytes());
  });
  ::close(sock[1]);
  EXPECT_EQ(r.report, "word=6484 open=1\ngot=hi\r\x11\n");
  std::string sent;
  char buf[512];
  ssize_t n;
  while ((n = ::read(sock[0], buf, sizeof buf)) > 0) sent.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(sent, all_bytes());
  ::close(sock[0]);
}

TEST(FdLink, EndOfInputIsALostCarrier) {
  for (bool socket : {true, false}) {
    SCOPED_TRACE(socket ? "socket closed" : "pipe closed");
    int a[2], b[2];
    int child_in, child_out;
    if (socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
      child_in = child_out = a[1];
      b[0] = b[1] = -1;
    } else {
      ASSERT_EQ(::pipe(a), 0);
      ASSERT_EQ(::pipe(b), 0);
      child_in = a[0];
      child_out = b[1];
    }
    // The caller's end is closed before the child looks: input ends at once.
    ::close(socket ? a[0] : a[1]);
    ChildResult r = FdChild::run(child_in, child_out, [](SerialLink& link, int rep) {
      bool lost = carrier_goes(link);
      bool raised = EventWait::process().hung_up();
      report(rep,
             std::string("lost=") + (lost ? "1" : "0") + " signal=" + (raised ? "1" : "0") + "\n");
    });
    EXPECT_EQ(r.report, "word=6484 open=1\nlost=1 signal=1\n");
    ::close(child_in);
    if (!socket) {
      ::close(b[0]);
      ::close(b[1]);
    }
  }
}

TEST(FdLink, WritingToAClosedPipeRaisesTheSignalInsteadOfKilling) {
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(::pipe(in_pipe), 0);
  ASSERT_EQ(::pipe(out_pipe), 0);
  ::close(out_pipe[0]);  // nobody reads what the door sends
  ChildResult r = FdChild::run(in_pipe[0], out_pipe[1], [](SerialLink& link, int rep) {
    EventWait::process().take_signals(kCarrierLossSignals);
    link.send("hello?");
    bool raised = EventWait::process().hung_up();
    bool lost = link.carrier_lost();
    report(rep,
           std::string("signal=") + (raised ? "1" : "0") + " lost=" + (lost ? "1" : "0") + "\n");
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.report, "word=6484 open=1\nsignal=1 lost=1\n");
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[1]}) ::close(fd);
}

// The caller's terminal as the BBS left it: cooked, with echo and signal keys.
class FdTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    cooked = line_modes(pty.slave());
    cooked.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &cooked), 0);
  }
  void expect_cooked() {
    termios now = line_modes(pty.slave());
    EXPECT_EQ(now.c_lflag, cooked.c_lflag);
    EXPECT_EQ(now.c_iflag, cooked.c_iflag);
    EXPECT_EQ(now.c_oflag, cooked.c_oflag);
    EXPECT_EQ(now.c_cflag, cooked.c_cflag);
  }
  PtyPair pty;
  termios cooked{};
};

TEST_F(FdTerminal, RawForTheSessionAndRestoredByClose) {
  // The caller types once the line is raw, while the session runs.
  bool was_raw = false;
  std::thread caller([&] {
    was_raw = raw_soon(pty.slave());
    pty.write("a\rb\x03");
  });
  ChildResult r = FdChild::run(pty.slave(), pty.slave(), [](SerialLink& link, int rep) {
    termios t{};
    ::tcgetattr(0, &t);
    bool raw =
        !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & ICRNL) && !(t.c_oflag & OPOST);
    // The BBS's descriptors keep their blocking mode: other writers are not disturbed.
    bool shared_blocking =
        !(::fcntl(0, F_GETFL) & O_NONBLOCK) && !(::fcntl(1, F_GETFL) & O_NONBLOCK);
    report(rep, std::string("raw=") + (raw ? "1" : "0") +
                    " blocking=" + (shared_blocking ? "1" : "0") + "\n");
    report(rep, "got=" + receive(link, 4, 10000) + "\n");
    link.send("out\n");
  });
  caller.join();
  EXPECT_TRUE(was_raw) << "the line never went raw";
  EXPECT_EQ(r.exit_code, 0);
  // The bytes arrive as typed: no CR to LF, Ctrl-C no signal, no echo.
  EXPECT_EQ(r.report, "word=6484 open=1\nraw=1 blocking=1\ngot=a\rb\x03\n");
  std::string shown = pty.read_for(200);
  EXPECT_NE(shown.find("out\n"), std::string::npos);
  EXPECT_EQ(shown.find("out\r\n"), std::string::npos);  // no LF to CR LF while raw
  expect_cooked();
}

TEST_F(FdTerminal, RestoredAtExitWithoutClose) {
  ChildResult r = run_child(pty.slave(), pty.slave(), [](int rep) {
    SerialLink* link = new SerialLink;  // never closed: the program leaves through exit
    int16_t word = 0;
    link->open(1, word, 8, 0, 0, 3, 1);
    termios t{};
    ::tcgetattr(0, &t);
    report(rep, std::string("raw=") + ((t.c_lflag & ICANON) ? "0" : "1") + "\n");
    std::exit(0);
    return 1;
  });
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.report, "raw=1\n");
  expect_cooked();
}

TEST_F(FdTerminal, HangUpIsALostCarrier) {
  // The caller hangs up while the door runs: once the link has made the line raw.
  bool was_raw = false;
  std::thread caller([&] {
    was_raw = raw_soon(pty.slave());
    pty.hang_up();
  });
  ChildResult r = FdChild::run(pty.slave(), pty.slave(), [](SerialLink& link, int rep) {
    bool lost = carrier_goes(link, 10000);
    bool raised = EventWait::process().hung_up();
    report(rep,
           std::string("lost=") + (lost ? "1" : "0") + " signal=" + (raised ? "1" : "0") + "\n");
  });
  caller.join();
  EXPECT_TRUE(was_raw) << "the line never went raw";
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.report, "word=6484 open=1\nlost=1 signal=1\n");
}

TEST(CarrierSignals, HangUpPipeAndTerminateOnlyRaiseTheFlag) {
  struct Row {
    const char* name;
    int sig;
  };
  const Row rows[] = {{"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}, {"SIGTERM", SIGTERM}};
  ChildResult r = run_child(-1, -1, [&](int rep) {
    EventWait::process().take_signals(kCarrierLossSignals);
    for (const auto& row : rows) {
      EventWait::process().clear_hang_up();
      ::raise(row.sig);
      report(rep,
             std::string(row.name) + "=" + (EventWait::process().hung_up() ? "1" : "0") + "\n");
    }
    // A wait ends at once instead of resuming: a wait that ran its whole time would answer
    // a time-out ("done"). The signal is sent until the wait has returned, so that one of them
    // lands inside it however late the wait begins.
    std::atomic<bool> returned{false};
    pthread_t main_thread = ::pthread_self();
    std::thread killer([main_thread, &returned] {
      while (!returned) {
        ::pthread_kill(main_thread, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    RealClock clock;
    std::vector<pollfd> none;
    const WaitAnswer answer = clock.wait(none, 60000);
    returned = true;
    killer.join();
    report(rep, std::string("wait=") + (answer.signalled ? "ended" : "done") +
                    (answer.hang_up ? " hang-up" : "") + "\n");
    return 0;
  });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.report, "SIGHUP=1\nSIGPIPE=1\nSIGTERM=1\nwait=ended hang-up\n");
}

TEST(FakeLinkTest, BehavesLikeALink) {
  FakeLink link;
  link.input = "ab";
  link.send("before open");
  EXPECT_EQ(link.get_char(), 0);  // closed: nothing is read
  int16_t word = 0;
  link.open(2, word, 8, 0, 0, 3, 1);
  EXPECT_EQ(word, 6484);
  EXPECT_EQ(link.last_port, 2);
  EXPECT_EQ(link.get_char(), 'a');
  EXPECT_EQ(link.get_char(), 'b');
  EXPECT_EQ(link.get_char(), 0);
  link.send("hi");
  EXPECT_EQ(link.sent, "hi");
  link.answer = 0;
  link.open(1, word, 8, 0, 0, 3, 1);
  EXPECT_EQ(word, 0);
  word = 5;
  link.open(1, word, 8, 0, 0, 3, 0);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(link.opens, 3);
}

}  // namespace
}  // namespace tallix
