// The main flow of the ratio door.
#include "door/tallix.h"

#include <exception>

#include "config/settings.h"
#include "door/door.h"
#include "door/session_record.h"
#include "output/display.h"
#include "platform/errors.h"
#include "platform/link.h"
#include "platform/system_log.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {
// The door's own steps have no number of their own: their failures reach the error trap
// with step 0, as the frame's carry the frame's numbers.
constexpr int16_t DOOR_STEP = 0;
}  // namespace

DoorConfig read_own_settings(const SettingsFile& settings, const std::string& path,
                             DropFileKind kind) {
  return at_step(DOOR_STEP, [&] {
    return about_file("settings file " + path, [&] { return read_door_settings(settings, kind); });
  });
}

void run_door(Session& s, const std::string& command_tail, SessionFigures& figures) {
  s.door_title = "TALLIX";
  s.door_version = " 1.4";
  start_session(s, command_tail);

  RequirementRecord& req = figures.req;
  RatioEvaluation& eval = figures.eval;
  DoorScreen scr;
  CallerRecord& caller = s.caller;

  DoorConfig config = read_own_settings(s.settings, s.options.settings_path,
                                        static_cast<DropFileKind>(caller.drop_kind));
  prepare_evaluation(config, caller, eval, s.clock->now());
  figures.excluded = is_excluded_level(config, caller);
  if (!figures.excluded) {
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
        figures.evaluated = true;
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

namespace {

// The session record, when the sysop asks for one: written last, after the BBS's files, so
// that a failure here costs the record alone.
void record_session(Session& s, const SessionFigures& figures) {
  if (s.caller.full_name.empty()) return;  // the session never knew its caller
  const std::string path = session_record_path_for(s.options, system_env);
  try {
    append_session_record(path, s.caller, figures, s.end_reason, s.clock->now());
  } catch (const DoorError& e) {
    system_log(LogSeverity::Warning, "cannot append the session record to " + path + ": " +
                                         error_text(e.code) + " " + e.detail);
  }
}

}  // namespace

int door_main(Session& s, const std::string& command_tail) {
  SessionFigures figures;
  try {
    run_door(s, command_tail, figures);
  } catch (const ProgramExit&) {
  } catch (const DoorError& e) {
    s.end_reason = SessionEnd::Error;
    try {
      report_error(s, e.code, e.step, e.detail);
    } catch (...) {
      // A failure inside the error trap is not caught again: the program ends with 0.
    }
  } catch (const std::bad_alloc&) {
    s.end_reason = SessionEnd::Error;
    try {
      report_error(s, ERR_OUT_OF_MEMORY, DOOR_STEP, "out of memory");
    } catch (...) {
    }
  } catch (const std::exception& e) {
    // A failure that no layer classified is still the door's own: it reaches the error
    // trap rather than ending the program past the terminal's restore.
    s.end_reason = SessionEnd::Error;
    try {
      report_error(s, ERR_ILLEGAL_FUNCTION_CALL, DOOR_STEP, e.what());
    } catch (...) {
    }
  }
  record_session(s, figures);
  s.console->restore();
  if (s.link->is_open()) s.link->close();
  return 0;
}

}  // namespace tallix
