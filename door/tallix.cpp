// The main flow of the ratio door.
#include "door/tallix.h"

#include "config/settings.h"
#include "door/door.h"
#include "output/display.h"
#include "platform/errors.h"
#include "platform/link.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {
// The door's own steps have no number of their own: their failures reach the error trap
// with step 0, as the frame's carry the frame's numbers.
constexpr int16_t DOOR_STEP = 0;
}  // namespace

void read_own_settings(TextReader& settings, const std::string& path, DoorConfig& config) {
  at_step(DOOR_STEP, [&] {
    about_file("settings file " + path, [&] { read_door_settings(settings, config); });
  });
}

void run_door(Session& s, const std::string& command_tail) {
  s.door_title = "TALLIX";
  s.door_version = " 1.4";
  start_session(s, command_tail);

  DoorConfig config;
  RequirementRecord req;
  RatioEvaluation eval;
  DoorScreen scr;
  CallerRecord& caller = s.caller;

  read_own_settings(s.settings_channel, s.options.settings_path, config);
  prepare_evaluation(config, caller, eval, s.clock->now());
  if (!is_excluded_level(config, caller)) {
    s.activity = "probe";
    detect_ansi(s);
    s.activity = "screen";
    {
      // Nothing here waits for the caller: the screen reaches the line in one write.
      HeldOutput held(*s.link);
      clear_screen(s);
      scr.colour = 14;
      at_step(DOOR_STEP, [&] {
        req = find_requirements(caller.security_level);
        decide_status(req, eval, config);
        show_result(s, scr, config, caller, req, eval, s.bbs_name);
        apply_download_limit(s, scr, req, eval, config, caller);
        write_activity_log(config, caller, req, eval, s.clock->now());
      });
      new_lines(s, 1);
    }
    s.activity = "pause";
    pause_for_key(s, scr, config, eval);
    s.activity = "other";
  }
  end_session(s, "N");
}

int door_main(Session& s, const std::string& command_tail) {
  try {
    run_door(s, command_tail);
  } catch (const ProgramExit&) {
  } catch (const DoorError& e) {
    try {
      report_error(s, e.code, e.step, e.detail);
    } catch (...) {
      // A failure inside the error trap is not caught again: the program ends with 0.
    }
  } catch (const std::bad_alloc&) {
    try {
      report_error(s, ERR_OUT_OF_MEMORY, DOOR_STEP, "out of memory");
    } catch (...) {
    }
  }
  s.console->restore();
  if (s.link->is_open()) s.link->close();
  return 0;
}

}  // namespace tallix
