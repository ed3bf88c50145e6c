// Frame internals shared by start-up, the input loop and the session end.
#pragma once
#include <sys/stat.h>

#include <string>

#include "vestry/session.h"

namespace tallix {

// Reads the command tail into the session's options; returns the settings path.
std::string parse_command_tail(Session& s, const std::string& raw_tail);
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
// A stable identity of a device or file, to tell whether two names are the same terminal.
std::string device_identity_of(const struct stat& st);
// The block-letter "ERROR!" banner of the error screens on a cleared local console, with the
// bell; the caller writes its message at row 20 and presents the screen.
Screen& error_banner(Session& s);
// Writes text at a position of the local console only (attribute as a PC attribute byte).
void local_text(Session& s, int row, int col, const std::string& text, uint8_t attr);

}  // namespace tallix
