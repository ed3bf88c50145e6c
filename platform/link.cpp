#include "platform/link.h"

#include <signal.h>

#include <csignal>

#include "platform/serial_link.h"

namespace tallix {

namespace {

volatile std::sig_atomic_t g_carrier_signal = 0;

extern "C" void on_carrier_signal(int) { g_carrier_signal = 1; }

}  // namespace

void install_carrier_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_carrier_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait in poll ends at once, and the frame looks at the flag.
  sa.sa_flags = 0;
  for (int sig : {SIGHUP, SIGPIPE, SIGTERM, SIGINT, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
}

bool carrier_signal_raised() { return g_carrier_signal != 0; }

void raise_carrier_signal() { g_carrier_signal = 1; }

void clear_carrier_signal() { g_carrier_signal = 0; }

std::unique_ptr<Link> make_system_link() { return std::make_unique<SerialLink>(); }

}  // namespace tallix
