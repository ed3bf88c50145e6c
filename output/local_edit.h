// Editing on the local console: what the echo of the caller's typing does to the sysop's
// screen beyond writing text.
#pragma once
#include <cstdint>

#include "output/output.h"

namespace tallix {

// Destructive backspace on the local screen; returns the 1-based position of the blanked cell.
void local_backspace(Services& s, int16_t& row, int16_t& col);

}  // namespace tallix
