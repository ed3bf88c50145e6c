// Frame internals shared by start-up, the input loop and the session end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "config/settings.h"
#include "dropfile/caller_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "vestry/session.h"

namespace tallix {

// The frame's steps, as a DoorError is tagged with them (the "in Line" of VESTRY.ERR). What
// each stands for, with the drop-file readers' own steps, is step_meaning's table
// (session_end.cpp), which the manual page's ERRORS section lists.
inline constexpr int16_t STEP_SETTINGS = 10;  // the settings file; a reader is 10 + its kind
inline constexpr int16_t STEP_USERINFO = 18;  // DOOR.SYS, then USERINFO.DAT
inline constexpr int16_t STEP_GTUSER = 19;    // the settings' port and node, then GTUSER.BBS
inline constexpr int16_t STEP_LATE = 21;      // the session's console and the caller's link
inline constexpr int16_t STEP_ANSI_PROBE = 9903;
inline constexpr int16_t STEP_PRESS_ENTER = 9904;  // the sysop's press-Enter prompt
inline constexpr int16_t STEP_SESSION_END = 9905;
inline constexpr int16_t STEP_INPUT = 9906;    // the input loop
inline constexpr int16_t STEP_EARLY = 9907;    // the command tail
inline constexpr int16_t STEP_LIMITS = 9908;   // the session limits
inline constexpr int16_t STEP_REPAINT = 9955;  // a saved screen shown again

// Reads the settings file, once for the whole run (step 10): a missing file, or one without
// the frame's four lines, fails here.
SettingsFile read_frame_settings(const std::string& path);
// Runs a drop-file reader on caller.drop_file_path, as start-up does for `kind`: USERINFO.DAT
// after the DOOR.SYS beside it, GTUSER.BBS after the settings file's COM port and node lines,
// each tagged with its frame step. `read` is the reader (the session's shows its failures).
using DropFileRead = std::function<void(CallerRecord& caller, DropFileKind kind)>;
void read_caller(CallerRecord& caller, const SettingsFile& settings, DropFileKind kind,
                 const DropFileRead& read);

// Chooses the session's console once start-up knows whether the session is local.
void choose_session_console(Session& s);
// Before start-up has chosen the session's console: its screens go to the console named by
// TALLIX_CONSOLE, else to standard output when it is a terminal and FD is not on the tail;
// with FD and no named console they are drawn nowhere. The terminal is opened only once a
// screen is shown.
void use_early_console(Session& s);
// Opens the caller's link as start-up does (also used by the port re-initialisation).
void open_caller_link(Session& s);
// Acts on a pending carrier loss (link or signal) while the watch is armed.
void check_carrier(Session& s);
// The block-letter "ERROR!" banner of the error screens on a cleared local console, with the
// bell; the caller writes its message at row 20 and presents the screen.
Screen& error_banner(Session& s);
// Writes text at a position of the local console only (attribute as a PC attribute byte).
void local_text(Services& s, int row, int col, const std::string& text, uint8_t attr);

// Runs the reader of `kind` at the clock's current time and shows the sysop what became of
// its failure: a missing drop file gets "Error reading System File!!" and then goes on to
// the error trap; a short PCBOARD.SYS beside USERS.SYS gets "Error reading PCBOARD.SYS" and
// ends the run without the trap (ProgramExit). Each screen stays 4 seconds or until a key.
void read_drop_file_shown(Console& console, Clock& clock, CallerRecord& caller, DropFileKind kind);

}  // namespace tallix
