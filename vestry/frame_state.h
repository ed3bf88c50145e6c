// The frame's own state: what start-up read and opened, and where the run stands between
// start-up, the carrier watch and the session end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "config/settings.h"
#include "platform/console.h"
#include "platform/link.h"
#include "vestry/command_tail.h"

namespace tallix {

// How a session ended, for the session record.
enum class SessionEnd { Normal, HangUp, TimedOut, SysopDrop, Error };

struct FrameState {
  // What the command tail asks of the run, as parse_start_options returned it.
  StartOptions options;
  int16_t fossil_status = 0;  // what the FOSSIL-style open answered
  std::string bbs_name;
  SettingsFile settings;        // the settings file, as start-up read it for the whole run
  bool carrier_watch = false;   // the carrier-loss signal is acted on
  bool console_chosen = false;  // start-up has opened the session's console
  bool ending = false;          // the session end or the error trap has begun
  bool console_gone = false;    // the console's terminal hung up: it is no longer polled
  SessionEnd end_reason = SessionEnd::Normal;

  std::unique_ptr<Console> owned_console;  // the console start-up opened, if any
  std::unique_ptr<Link> owned_link;        // the link start-up put around `link`, if any

  // LOCAL on the tail (outside its path and value words): a local run.
  bool local_option() const { return options.option_text.find("LOCAL") != std::string::npos; }
};

}  // namespace tallix
