// TALLIX, the ratio door: the BBS starts it for one caller with the settings file's path.
#include <cstdio>
#include <string>

#include "door/check.h"
#include "door/tallix.h"
#include "door/usage.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"
#include "platform/wait.h"

int main(int argc, char** argv) {
  using namespace tallix;
  // Before anything touches the terminal or VESTRY.ERR.
  if (auto status = answer_info_request(argc, argv, tallix_program_info())) return *status;
  // The dry run: no terminal, no caller, no file written; its report on standard output.
  if (argc >= 2 && std::string(argv[1]) == "--check") {
    std::string words;
    for (int i = 2; i < argc; ++i) words += std::string(i > 2 ? " " : "") + argv[i];
    std::string report;
    const int status = run_check(words, report);
    const bool written = std::fwrite(report.data(), 1, report.size(), stdout) == report.size();
    return std::fflush(stdout) == 0 && written ? status : 1;
  }
  install_terminal_restore();
  // The door's wait takes SIGHUP, SIGPIPE, SIGTERM, SIGINT and SIGQUIT as a hang-up (before
  // any thread starts: the signal mask is per thread); the crash handler keeps the rest.
  EventWait::process().take_signals(kCarrierLossSignals);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  RealClock clock;
  HeadlessConsole early;  // start-up opens the session's console once it knows the session
  std::unique_ptr<Link> link = make_system_link();
  Session session(clock, early, *link);
  session.offer_console = true;  // tallix-console can attach to the node
  return door_main(session, tail);
}
