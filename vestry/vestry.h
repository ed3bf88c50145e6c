// Start-up, the orderly end and the error trap of the door's session frame.
#pragma once
#include <cstdint>
#include <string>

#include "vestry/session.h"

namespace tallix {

// Reads the command tail, the settings file's leading lines and the drop file; opens the
// link for a remote caller. `tail` is the command line after the program name.
void start_session(Session& s, const std::string& tail);
// The ANSI probe.
void detect_ansi(Session& s);
// The orderly end: farewell (mode "Y"), write-back, link closed; throws ProgramExit.
[[noreturn]] void end_session(Session& s, std::string mode);
// The error trap: error screen, the VESTRY.ERR line; returns to main, which exits with 0.
void report_error(Session& s, int16_t code, int16_t step);
// The error trap's text for a code ("Undefined error" for unknown codes).
std::string error_text(int16_t code);
// The line appended to VESTRY.ERR (with CR LF).
std::string error_log_line(int16_t code, int16_t step, const LocalTime& now);

}  // namespace tallix
