// The session record: one JSON object a line, appended to a file the sysop names, with the
// figures the door judged a caller by and how the session ended. The standings program
// reads these files.
#pragma once
#include <string>

#include "door/door.h"
#include "platform/local_time.h"
#include "vestry/frame_state.h"

namespace tallix {

// What a run knows of its caller when it ends. `evaluated` is false when the session ended
// before the ratios were judged, or the caller's level is excluded from them.
struct SessionFigures {
  bool evaluated = false;
  bool excluded = false;
  RequirementRecord req;
  RatioEvaluation eval;
};

// The record's line, with its LF: valid UTF-8 (the caller's name is read as the PC
// character set, control bytes shown as '?', as in the text log).
std::string session_record_line(const CallerRecord& caller, const SessionFigures& figures,
                                SessionEnd end, const LocalTime& now);

// Appends the record to `path` as the text log is appended: one write, under the file's
// lock, never through a link. Does nothing for an empty path.
void append_session_record(const std::string& path, const CallerRecord& caller,
                           const SessionFigures& figures, SessionEnd end, const LocalTime& now);

}  // namespace tallix
