#pragma once
#include <string>

#include "door/session_record.h"
#include "vestry/session.h"

namespace tallix {
// The door's main flow for one caller, from start-up to the session end. Ends by
// ProgramExit (orderly) or DoorError (to the error trap); never returns normally. What it
// judged is left in `figures`, for the session record.
[[noreturn]] void run_door(Session& s, const std::string& command_tail, SessionFigures& figures);
// The whole program: the flow, the error trap and the terminal restored; returns the exit code.
int door_main(Session& s, const std::string& command_tail);
}  // namespace tallix
