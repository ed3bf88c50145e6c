// One table of what every caller link does, run over every link and every wrapper: the
// port re-initialisation keeps the line raw and the end gives it back as found, output a
// stopped line holds is woken by the line's readiness and goes out whole, and a hang-up is
// a lost carrier that raises the wait's hang-up. A wrapper that dropped one of the link's
// operations fails here.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/link.h"
#include "platform/serial_link.h"
#include "platform/utf8_link.h"
#include "tests/support/com_line.h"
#include "tests/support/doubles/fake_clock.h"

namespace tallix {
namespace {

using test::line_modes;
using test::raw_modes;
using test::same_modes;
using test::wait_for_line;

enum class Line { COM, FD };
enum class Wrapper { NONE, FORWARDING, UTF8 };

struct LinkCase {
  const char* name;
  Line line;
  Wrapper wrapper;
};

std::string case_name(const testing::TestParamInfo<LinkCase>& info) { return info.param.name; }

// The link of a case on a fresh pseudo-terminal, cooked as a BBS or a login leaves it,
// with XON/XOFF on. For FD the slave is the test's own standard input and output while
// a behaviour runs (a behaviour only reports; the checks come after).
class EveryLink : public test::OnComLine<::testing::TestWithParam<LinkCase>> {
 protected:
  void SetUp() override {
    OnComLine::SetUp();
    termios t = line_modes(pty.slave());
    t.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    t.c_cflag |= HUPCL;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &t), 0);
    found = line_modes(pty.slave());
  }

  // Runs `behaviour` on the case's link, opened; returns its report.
  std::string run(const std::function<std::string(Link&)>& behaviour) {
    const LinkCase& c = GetParam();
    int saved_in = -1, saved_out = -1;
    if (c.line == Line::FD) {
      std::fflush(stdout);
      saved_in = ::dup(0);
      saved_out = ::dup(1);
      ::dup2(pty.slave(), 0);
      ::dup2(pty.slave(), 1);
    }
    std::string report;
    {
      SerialLink serial(&clock);
      std::unique_ptr<Link> wrapper;
      Link* link = &serial;
      if (c.wrapper == Wrapper::FORWARDING) wrapper = std::make_unique<ForwardingLink>(serial);
      if (c.wrapper == Wrapper::UTF8) wrapper = std::make_unique<Utf8Link>(serial);
      if (wrapper) link = wrapper.get();
      open(*link);
      report = link->is_open() ? behaviour(*link) : "did not open";
      link->close();
    }
    if (c.line == Line::FD) {
      ::dup2(saved_in, 0);
      ::dup2(saved_out, 1);
      ::close(saved_in);
      ::close(saved_out);
    }
    return report;
  }
  void open(Link& link) {
    int16_t word = 0;
    link.open(1, word, 8, 0, 0, 3, GetParam().line == Line::FD ? 1 : 0);
  }

  FakeClock clock;
  termios found{};
};

TEST_P(EveryLink, ReinitialisationKeepsTheLineRawAndTheEndGivesItBack) {
  const std::string report = run([&](Link& link) {
    std::string r;
    r += raw_modes(line_modes(pty.slave())) ? "raw " : "cooked ";
    link.close_for_reinit();
    r += raw_modes(line_modes(pty.slave())) ? "raw-while-closed " : "cooked-while-closed ";
    open(link);
    r += link.is_open() && raw_modes(line_modes(pty.slave())) ? "raw-again" : "not-raw-again";
    return r;
  });
  EXPECT_EQ(report, "raw raw-while-closed raw-again");
  EXPECT_TRUE(same_modes(line_modes(pty.slave()), found)) << "the line was not given back as found";
}

TEST_P(EveryLink, StoppedOutputWaitsForTheLinesReadinessAndGoesOutWhole) {
  const std::string text = "held back by a stopped line " + std::string(40, '.');
  std::string got;
  const std::string report = run([&](Link& link) {
    std::string r;
    pty.write("\x13");  // XOFF
    if (!wait_for_line([&] {
          pollfd p{pty.slave(), POLLOUT, 0};
          return ::poll(&p, 1, 0) == 0;
        }))
      return std::string("the line did not stop");
    link.send(text);
    const int fd = link.write_poll_fd();
    r += fd >= 0 ? "waits-for-room " : "no-descriptor-to-wait-on ";
    pty.write("\x11");  // XON
    pollfd p{fd, POLLOUT, 0};
    r += fd >= 0 && ::poll(&p, 1, 3000) == 1 ? "woken " : "never-woken ";
    wait_for_line([&] {
      link.char_waiting();  // each look moves waiting output on
      got += pty.read_for(0);
      return got.size() >= text.size();
    });
    r += got == text ? "whole" : "not-whole";
    r += link.write_poll_fd() < 0 ? " done" : " still-waiting";
    return r;
  });
  EXPECT_EQ(report, "waits-for-room woken whole done") << "got: " << got;
}

TEST_P(EveryLink, AHangUpIsALostCarrierAndRaisesTheWaitsHangUp) {
  const std::string report = run([&](Link& link) {
    std::string r = link.carrier_lost() ? "lost-before " : "";
    pty.hang_up();
    r += wait_for_line([&] { return link.carrier_lost(); }) ? "carrier-lost " : "carrier-kept ";
    r += EventWait::process().hung_up() ? "signalled" : "no-signal";
    return r;
  });
  EXPECT_EQ(report, "carrier-lost signalled");
}

INSTANTIATE_TEST_SUITE_P(
    Links, EveryLink,
    ::testing::Values(LinkCase{"SerialLinkOnACom", Line::COM, Wrapper::NONE},
                      LinkCase{"SerialLinkOnFd", Line::FD, Wrapper::NONE},
                      LinkCase{"ForwardingLinkOnACom", Line::COM, Wrapper::FORWARDING},
                      LinkCase{"ForwardingLinkOnFd", Line::FD, Wrapper::FORWARDING},
                      LinkCase{"Utf8LinkOnACom", Line::COM, Wrapper::UTF8},
                      LinkCase{"Utf8LinkOnFd", Line::FD, Wrapper::UTF8}),
    case_name);

}  // namespace
}  // namespace tallix
