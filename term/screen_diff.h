// The screen update of the attachable console: the difference between two frames of the
// PC text screen, as bytes, and its application on the viewer's side.
//
// An update is cursor row, column and a flags byte (1 visible, 2 half-block), then runs of
// start cell (2 bytes), count (2 bytes) and count times character and attribute.
#pragma once
#include <string>
#include <string_view>

#include "term/screen.h"

namespace tallix::wire {

// The update that turns `from` into `to` ("" when nothing differs); `full` sends every cell.
std::string screen_update(const Screen& from, const Screen& to, bool full);
// Applies an update to `screen`; false when it is malformed (nothing past the fault applied).
bool apply_screen_update(Screen& screen, std::string_view update);

}  // namespace tallix::wire
