// The PC text screen's sixteen foreground colours, as attribute numbers: what the door's
// screens and the bulletin drawn from its records both paint with.
#pragma once
#include <cstdint>

namespace tallix {

enum PcColour : int16_t {
  BLACK = 0,
  BLUE = 1,
  GREEN = 2,
  CYAN = 3,
  RED = 4,
  MAGENTA = 5,
  BROWN = 6,
  LIGHT_GREY = 7,
  DARK_GREY = 8,
  LIGHT_BLUE = 9,
  LIGHT_GREEN = 10,
  LIGHT_CYAN = 11,
  LIGHT_RED = 12,
  LIGHT_MAGENTA = 13,
  YELLOW = 14,
  BRIGHT_WHITE = 15,
};

}  // namespace tallix
