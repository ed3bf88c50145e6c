// Saving the local screen.
#pragma once
#include <array>
#include <cstdint>

#include "output/output.h"

namespace tallix {

using SavedScreen = std::array<int16_t, 2000>;  // low byte character, high byte attribute

// Copies the local text screen into an image (page and no_wait have no effect here).
void save_screen(const Services& s, SavedScreen& image, int16_t page = 0, int16_t no_wait = 1);

}  // namespace tallix
