// Start-up, the orderly end and the error trap of the door's session frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vestry/session.h"

namespace tallix {

// Reads the command tail, the settings file's leading lines and the drop file; opens the
// link for a remote caller. `tail` is the command line after the program name.
void start_session(Session& s, const std::string& tail);
// The ANSI probe.
void detect_ansi(Session& s);
// The orderly end: farewell (mode "Y"), write-back, link closed; throws ProgramExit.
[[noreturn]] void end_session(Session& s, std::string mode);
// The error trap: the error in the system log, the error screen, the VESTRY.ERR line;
// returns to main, which exits with 0. `detail` names the file or value involved.
void report_error(Session& s, int16_t code, int16_t step, const std::string& detail = {});
// The error in the system log and its VESTRY.ERR line, without the trap's screen (for the
// errors whose own screen ends the run).
void record_error(Services& s, int16_t code, int16_t step, const std::string& detail);
// An error in the words of the system log, the dry run and the manual page's ERRORS:
// error 53 "File not found" in line 30 (DOOR.SYS: reading it or writing it back): <detail>
std::string error_report(int16_t code, int16_t step, const std::string& detail);
// What a step (the "in Line" of VESTRY.ERR) stands for.
std::string step_meaning(int16_t step);
// Every step step_meaning explains, in ascending order.
std::vector<int16_t> explained_steps();
// The step of the reader and the writer of a drop-file kind (0 for NO_DROP_FILE).
int16_t drop_file_step(DropFileKind kind);
// The file name of a kind as sysops know it: "DOOR.SYS", "DORINFOx.DEF".
std::string drop_file_kind_name(DropFileKind kind);
// The detail of the configuration error: a drop-file path of no known kind.
std::string unknown_kind_detail(const std::string& path);
// The error trap's text for a code ("Undefined error" for unknown codes).
std::string error_text(int16_t code);
// The line appended to VESTRY.ERR (with CR LF).
std::string error_log_line(int16_t code, int16_t step, const LocalTime& now);

}  // namespace tallix
