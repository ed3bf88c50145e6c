#include "platform/link.h"

#include <csignal>

#include "platform/serial_link.h"
#include "platform/wait.h"

namespace tallix {

namespace {

// Raised by the wait when it reads a carrier-loss signal, and by links on a hang-up.
volatile std::sig_atomic_t g_carrier_signal = 0;

}  // namespace

void install_carrier_signals() {
  EventWait::process().take_signals({
      {SIGHUP, SignalAction::RAISE_FLAG, &g_carrier_signal},
      {SIGPIPE, SignalAction::RAISE_FLAG, &g_carrier_signal},
      {SIGTERM, SignalAction::RAISE_FLAG, &g_carrier_signal},
      {SIGINT, SignalAction::RAISE_FLAG, &g_carrier_signal},
      {SIGQUIT, SignalAction::RAISE_FLAG, &g_carrier_signal},
  });
}

bool carrier_signal_raised() {
  // A signal that arrived since the last wait counts at once, not only at the next wait.
  EventWait::process().read_signals();
  return g_carrier_signal != 0;
}

void raise_carrier_signal() { g_carrier_signal = 1; }

void clear_carrier_signal() {
  EventWait::process().read_signals();
  g_carrier_signal = 0;
}

int carrier_signal_fd() { return EventWait::process().signal_fd(); }

std::unique_ptr<Link> make_system_link() { return std::make_unique<SerialLink>(); }

}  // namespace tallix
