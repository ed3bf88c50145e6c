#pragma once
#include "output/output.h"

namespace tallix {
// Erases from (row, col) to the end of the line on both screens in background bg.
void clear_to_eol(Output& s, int16_t row, int16_t col, int16_t bg);
}  // namespace tallix
