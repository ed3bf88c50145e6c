#pragma once
#include "platform/program_info.h"

namespace tallix {
// --help and --version of tallix-standings.
const ProgramInfo& standings_program_info();
}  // namespace tallix
