#include "platform/link.h"

#include <csignal>

#include "platform/serial_link.h"
#include "platform/wait.h"

namespace tallix {

void install_carrier_signals() {
  EventWait::process().take_signals({
      {SIGHUP, SignalAction::HANG_UP},
      {SIGPIPE, SignalAction::HANG_UP},
      {SIGTERM, SignalAction::HANG_UP},
      {SIGINT, SignalAction::HANG_UP},
      {SIGQUIT, SignalAction::HANG_UP},
  });
}

// The hang-up is the program's wait's: raised there by a signal it reads, or here by a link.
bool carrier_signal_raised() { return EventWait::process().hung_up(); }

void raise_carrier_signal() { EventWait::process().raise_hang_up(); }

void clear_carrier_signal() { EventWait::process().clear_hang_up(); }

std::unique_ptr<Link> make_system_link() { return std::make_unique<SerialLink>(); }

}  // namespace tallix
