// TLXCFG: edits a settings file (TALLIX.CFG in the current directory unless one is named)
// on the terminal it is started from.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "config/editor.h"
#include "config/editor_usage.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/wait.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

// The editor's wait takes the signals: a hang-up or a kill ends editing through the loop,
// so that the terminal is restored and nothing half-edited is saved; SIGINT and SIGQUIT
// (the terminal is raw: they come from another process) put the terminal back and end
// the editor as they mean.
void take_signals() {
  tallix::EventWait::process().take_signals({
      {SIGHUP, tallix::SignalAction::RAISE_FLAG, &stop_requested},
      {SIGTERM, tallix::SignalAction::RAISE_FLAG, &stop_requested},
      {SIGINT, tallix::SignalAction::END, nullptr},
      {SIGQUIT, tallix::SignalAction::END, nullptr},
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tallix;
  if (auto status = answer_info_request(argc, argv, tlxcfg_program_info())) return *status;
  if (argc > 2) {
    std::fprintf(stderr, "TLXCFG: one settings file at most: tlxcfg [FILE]\n");
    return 2;
  }
  const std::string file_name = argc == 2 ? argv[1] : std::string(SETTINGS_FILE_NAME);
  EditorSettings settings;
  try {
    settings = load_editor_settings(file_name);
  } catch (const SettingsFileError& e) {
    std::fprintf(stderr, "TLXCFG: %s\n", e.what());
    return 1;
  }

  install_terminal_restore();
  std::unique_ptr<Console> console = open_terminal_console("-", ConsoleRole::SYSOP);
  if (console->headless()) {
    console->restore();
    std::fprintf(stderr, "TLXCFG: the editor needs a terminal on its standard input and output\n");
    return 1;
  }
  take_signals();

  RealClock clock;
  std::string errors;
  int code = 1;
  try {
    code = run_tlxcfg(*console, clock, settings, errors, &stop_requested, file_name);
  } catch (const std::exception& e) {
    errors = std::string("Unexpected failure: ") + e.what();
    code = 1;
  }
  console->restore();
  if (!errors.empty()) std::fprintf(stderr, "TLXCFG: %s\n", errors.c_str());
  return code;
}
