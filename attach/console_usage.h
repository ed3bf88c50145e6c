// What `tallix-console --help` tells a sysop.
#pragma once

#include "platform/program_info.h"

namespace tallix {

const ProgramInfo& console_program_info();

}  // namespace tallix
