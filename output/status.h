// The sysop status lines (rows 24 and 25) and the door's time accounting.
#pragma once
#include "output/output.h"

namespace tallix {

// Recomputes minutes_in_door, minutes_used and minutes_left; draws the status view when the
// local display is on.
void refresh_status_lines(Output& s);
// Switches rows 24 and 25 between the status view and the key-help page.
void toggle_key_help(Output& s);

}  // namespace tallix
