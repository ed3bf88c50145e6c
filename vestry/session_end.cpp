// The orderly end of a session and the error trap.
#include <unistd.h>

#include <climits>
#include <cmath>

#include "dropfile/putsys.h"
#include "output/display.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/rounding.h"
#include "platform/system_log.h"
#include "platform/text.h"
#include "vestry/frame.h"
#include "vestry/vestry.h"

namespace tallix {

namespace {

// The texts in the entries themselves rather than as pointers: a table of pointers is
// relocated at start-up, which makes its page of the program each process's own.
struct ErrorEntry {
  int16_t code;
  // Room for 23 characters and the closing NUL. The longest texts now, such as "Subscript out of
  // range", take 22; a literal that does not fit fails to compile.
  char text[24];
};

constexpr ErrorEntry error_table[] = {
    {1, "NEXT without FOR"},    {2, "Syntax Error"},           {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},         {5, "Illegal Function Call"},  {6, "Overflow"},
    {7, "Out of Memory"},       {9, "Subscript out of range"}, {10, "Duplicate Definition"},
    {11, "Division by Zero"},   {13, "Type Mismatch"},         {14, "Out of String Space"},
    {24, "Device Timeout"},     {26, "FOR without NEXT"},      {29, "WHILE without WEND"},
    {30, "WEND without WHILE"}, {50, "FIELD overflow"},        {52, "Bad File Number"},
    {53, "File not found"},     {54, "Bad File Mode"},         {55, "File already OPEN"},
    {57, "Device I/O Error"},   {58, "File Already Exists"},   {61, "Disk Full"},
    {62, "Input Past End"},     {63, "Bad record number"},     {64, "Bad file name"},
    {68, "Device unavailable"}, {70, "Permission denied"},     {75, "Path/File access error"},
    {76, "Path not found"},
};

// What each step of VESTRY.ERR's "in Line" stands for. The drop-file steps are those of the
// kind's reader and writer (its missing-file check, its reading, its write-back).
struct StepEntry {
  int16_t step;
  // NO_DROP_FILE keeps an entry out of drop_file_step's search. The start-up entries carry it
  // although they name a drop file, so DOOR_SYS finds step 30 and not STEP_SETTINGS + DOOR_SYS.
  DropFileKind kind;  // the drop-file kind whose reader and writer use the step
  const char* meaning;
};

// Searched from the top, and the first match wins. The sums mirror read_caller, which adds the
// kind to STEP_SETTINGS for the step it runs under.
constexpr StepEntry step_table[] = {
    {0, NO_DROP_FILE, "the door's own work: settings lines 5-11, TALLIX.REQ, the log"},
    {STEP_SETTINGS, NO_DROP_FILE, "the settings file, lines 1-4"},
    {STEP_SETTINGS + PCBOARD_SYS, NO_DROP_FILE, "start-up, reading PCBOARD.SYS"},
    {STEP_SETTINGS + USERS_SYS, NO_DROP_FILE, "start-up, reading USERS.SYS"},
    {STEP_SETTINGS + DOOR_SYS, NO_DROP_FILE, "start-up, reading DOOR.SYS"},
    {STEP_SETTINGS + CALLINFO_BBS, NO_DROP_FILE, "start-up, reading CALLINFO.BBS"},
    {STEP_SETTINGS + CHAIN_TXT, NO_DROP_FILE, "start-up, reading CHAIN.TXT"},
    {STEP_SETTINGS + DORINFO_DEF, NO_DROP_FILE, "start-up, reading DORINFOx.DEF"},
    {STEP_SETTINGS + SFDOORS_DAT, NO_DROP_FILE, "start-up, reading SFDOORS.DAT"},
    {STEP_USERINFO, NO_DROP_FILE, "start-up, reading DOOR.SYS and USERINFO.DAT"},
    {STEP_GTUSER, NO_DROP_FILE, "start-up, the settings' COM port and node lines and GTUSER.BBS"},
    {20, CALLINFO_BBS, "CALLINFO.BBS, reading or writing back"},
    {STEP_LATE, NO_DROP_FILE,
     "start-up after the drop file: its kind, the console, the caller's line"},
    {30, DOOR_SYS, "DOOR.SYS, reading or writing back"},
    {40, DORINFO_DEF, "DORINFOx.DEF, reading or writing back"},
    {45, GTUSER_BBS, "GTUSER.BBS, reading"},
    {50, PCBOARD_SYS, "PCBOARD.SYS, PCBOARD.DAT and the users file, reading or writing back"},
    {51, USERS_SYS,
     "USERS.SYS with PCBOARD.SYS, PCBOARD.DAT and the users file, reading or writing back"},
    {73, TRIBBS_SYS, "TRIBBS.SYS, reading or writing back"},
    {75, USERINFO_DAT, "USERINFO.DAT, reading"},
    {120, SFDOORS_DAT, "SFDOORS.DAT, reading or writing back"},
    {130, CHAIN_TXT, "CHAIN.TXT, reading"},
    {STEP_ANSI_PROBE, NO_DROP_FILE, "the ANSI probe"},
    {STEP_PRESS_ENTER, NO_DROP_FILE, "the sysop's press-Enter prompt"},
    {STEP_SESSION_END, NO_DROP_FILE, "the session's end"},
    {STEP_INPUT, NO_DROP_FILE, "waiting for a key"},
    {STEP_EARLY, NO_DROP_FILE, "the command tail"},
    {STEP_LIMITS, NO_DROP_FILE, "the session limits and the COM port's re-initialisation"},
    {STEP_REPAINT, NO_DROP_FILE, "showing a saved screen again"},
};

// Indexed by the DropFileKind value itself, so the order must follow the enum. A kind added after
// TRIBBS_SYS needs a name here and a wider range check in drop_file_kind_name.
constexpr const char* kind_names[] = {
    "",          "PCBOARD.SYS",  "USERS.SYS",   "DOOR.SYS",     "CALLINFO.BBS",
    "CHAIN.TXT", "DORINFOx.DEF", "SFDOORS.DAT", "USERINFO.DAT", "GTUSER.BBS",
    "TRIBBS.SYS"};

std::string working_directory() {
  char buf[PATH_MAX];
  // getcwd fails when, for example, the directory has been removed; the placeholder lets the log
  // entry go out all the same.
  return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string("(unknown)");
}

// The error in the system log, with the directory that VESTRY.ERR and the relative names
// (TALLIX.REQ, a log without a directory) are taken from.
void log_error(int16_t code, int16_t step, const std::string& detail) {
  system_log(LogSeverity::Error,
             error_report(code, step, detail) + " (working directory " + working_directory() + ")");
}

// Appends the VESTRY.ERR line. When it cannot be written (a read-only working directory)
// the system log says so: the error itself is already there.
void append_error_line(int16_t code, int16_t step, const LocalTime& now) {
  // A DoorError from the append stops here, so a failed write cannot take the place of the error
  // being reported. Other exceptions pass through.
  try {
    append_line("VESTRY.ERR", error_log_line(code, step, now));
  } catch (const DoorError& e) {
    // "The error above" holds only because record_error and report_error both call log_error
    // before this function.
    system_log(LogSeverity::Warning,
               "VESTRY.ERR cannot be written, so the error above is recorded only here: " +
                   e.detail + " (working directory " + working_directory() + ")");
  }
}

// A number with a leading blank (minus sign when negative) and a trailing blank.
std::string signed_field(int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; }

// (80 - L) / 2 rounded to the nearest whole number, halves to the even neighbour.
int centring_blanks(std::string twin) {
  // With at most 78 characters counted, the result is at least (80 - 78) / 2 = 1 blank and cannot
  // go negative.
  if (twin.size() > 78) twin.resize(78);
  // A length of 75 gives 2.5 and so 2 blanks; 73 gives 3.5 and so 4.
  return static_cast<int>(whole_nearest_even((80.0 - static_cast<double>(twin.size())) / 2.0));
}

void farewell(Session& s) {
  const bool ansi = s.caller.ansi_detected == -1;
  const std::string bbs = trim(s.bbs_name);
  new_lines(s, 1);
  std::string thanks = "Thank you for using ^" + s.door_title + "^";
  // Without ANSI the centring is done with leading blanks. They are counted on a twin of the text
  // without the two ^ marks, which would otherwise shift it: a 10-character title makes 30
  // characters, so 25 blanks.
  if (!ansi)
    thanks = std::string(centring_blanks("Thank YOU FOR USING " + s.door_title), ' ') + thanks;
  display_text(s, {.text = thanks, .fg = 14, .centre = ansi});
  new_lines(s, 1);
  std::string wait = "Please wait while |" + bbs + "| reloads.";
  if (!ansi)
    wait = std::string(centring_blanks("PLEASE WAIT WHILE " + bbs + " RELOADS."), ' ') + wait;
  display_text(s, {.text = wait, .fg = 11, .new_line = false, .centre = ansi});
  display_text(s, {.text = " ", .fg = 15});
}

}  // namespace

// Codes missing from the table, such as 8, get a general text, so the reports and the banner have
// words to show for any number.
std::string error_text(int16_t code) {
  for (const auto& e : error_table)
    if (e.code == code) return e.text;
  return "Undefined error";
}

std::string step_meaning(int16_t step) {
  for (const auto& e : step_table)
    if (e.step == step) return e.meaning;
  return "a step of its own";
}

// The steps come in table order, which is not sorted by number.
std::vector<int16_t> explained_steps() {
  std::vector<int16_t> steps;
  for (const auto& e : step_table) steps.push_back(e.step);
  return steps;
}

int16_t drop_file_step(DropFileKind kind) {
  // Many entries share NO_DROP_FILE, so that kind is refused here instead of matching whichever of
  // them comes first. The 0 returned for no match is also the number of the door's own work.
  for (const auto& e : step_table)
    if (e.kind == kind && kind != NO_DROP_FILE) return e.step;
  return 0;
}

std::string drop_file_kind_name(DropFileKind kind) {
  // The range check guards the array index; a value outside it must not reach kind_names.
  return kind >= PCBOARD_SYS && kind <= TRIBBS_SYS ? kind_names[kind] : "no known kind";
}

std::string error_report(int16_t code, int16_t step, const std::string& detail) {
  std::string out = "error " + std::to_string(code) + " \"" + error_text(code) + "\" in line " +
                    std::to_string(step) + " (" + step_meaning(step) + ")";
  if (!detail.empty()) out += ": " + detail;
  return out;
}

std::string unknown_kind_detail(const std::string& path) {
  return "the drop file " + path +
         " is of no known kind; the name must end in USERS.SYS, PCBOARD.SYS, DOOR.SYS, "
         "CALLINFO.BBS, USERINFO.DAT, DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or "
         "TRIBBS.SYS";
}

// Records only: it shows nothing, closes nothing and returns, so the caller decides how the run
// ends. read_remote_caller, for one, throws ProgramExit afterwards.
void record_error(Services& s, int16_t code, int16_t step, const std::string& detail) {
  log_error(code, step, detail);
  append_error_line(code, step, s.clock->now());
}

std::string error_log_line(int16_t code, int16_t step, const LocalTime& now) {
  return "Vestry: ERROR # " + signed_field(code) + " in Line" + signed_field(step) + " ON " +
         date_mmddyyyy(now) + " AT " + time_hhmmss(now) + "\r\n";
}

// Draws without presenting: the caller adds its message to the returned screen and then calls
// present.
Screen& error_banner(Session& s) {
  // Must come before s.console is used: it may replace the console when the session's own has not
  // been chosen yet.
  use_early_console(s);
  Screen& scr = s.console->screen();
  // choose_session_console limits the window to rows 1 to 23; the banner takes the whole screen.
  scr.set_window(1, Screen::ROWS);
  scr.clear_all(0x07);
  s.console->ring();
  // Blinking bright white on red.
  draw_big_text(scr, "ERROR!", "#", 8, 20, static_cast<uint8_t>(make_attribute(31, 4)));
  return scr;
}

void local_text(Services& s, int row, int col, const std::string& text, uint8_t attr) {
  Screen& scr = s.console->screen();
  scr.write_at(row, col, text, attr);
  // The cursor goes just after the text, or stays on the last column when the text reaches the
  // edge. Presenting is left to the caller.
  int end = col + static_cast<int>(text.size());
  scr.set_cursor(row, end > Screen::COLS ? Screen::COLS : end);
}

// Does not return: it leaves by throwing ProgramExit. The farewell is sent only for mode "Y" in
// either case, and never in a LOCAL run.
void end_session(Session& s, std::string mode) {
  // Cleared before anything else, so the carrier watch is already off during the farewell and the
  // write-back.
  s.carrier_watch = false;
  s.ending = true;
  at_step(STEP_SESSION_END, [&] {
    mode = to_upper(mode);
    // A LOCAL run read no drop file, so there is none to write back.
    if (s.local_option()) {
      s.console->write("\r\nReturning you to DOS\r\n");
    } else {
      if (mode == "Y") farewell(s);
      // False is the case where no drop file was read. It is logged and shown for 4 seconds, and
      // the ending then goes on.
      if (!write_drop_file(s.caller, s.clock->now())) {
        system_log(LogSeverity::Error,
                   "Error writing System File!!: no drop file was read, nothing is written back");
        Screen& scr = error_banner(s);
        scr.write_at(20, 20, "Error writing System File!!", 0x07);
        s.console->present();
        delay_seconds(*s.clock, 4);
      }
    }
    // Comes after the farewell, which still needs the link. start_session opens the caller's link
    // only when local_mode is 0, the same test as here.
    if (s.caller.local_mode == 0) s.link->close();
  });
  // Thrown outside at_step, once the work of that step is finished.
  throw ProgramExit{};
}

// Unlike end_session this returns to its caller, sends no farewell and does not write the drop
// file back.
void report_error(Session& s, int16_t code, int16_t step, const std::string& detail) {
  s.carrier_watch = false;
  s.ending = true;
  // The node, when the drop file named it before the failure.
  if (s.caller.node > 0) set_system_log_identity("tallix", s.caller.node);
  // Logged before any drawing, so the entry exists even if the console then fails.
  log_error(code, step, detail);
  Screen& scr = error_banner(s);
  std::string text = error_text(code);
  scr.write_at(20, 20, text, 0x8C);
  // Starts in the column right after the error text: "Disk Full" has 9 characters, so this goes to
  // column 29.
  scr.write_at(20, 20 + static_cast<int>(text.size()), "  Aborting.......", 0x0F);
  scr.set_cursor(21, 1);
  s.console->present();
  wait_seconds_or_key(*s.console, *s.clock, 2);
  // Written after the wait, so the time in VESTRY.ERR can be about 2 seconds later than the system
  // log's.
  append_error_line(code, step, s.clock->now());
  // An error during start-up can come before open_caller_link, hence the test.
  if (s.link->is_open()) s.link->close();
}

}  // namespace tallix
