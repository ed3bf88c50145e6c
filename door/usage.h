// What `tallix --help` tells a sysop.
#pragma once

#include "platform/program_info.h"

namespace tallix {

const ProgramInfo& tallix_program_info();

}  // namespace tallix
