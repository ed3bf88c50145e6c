// What `tlxcfg --help` tells a sysop.
#pragma once

#include "platform/program_info.h"

namespace tallix {

const ProgramInfo& tlxcfg_program_info();

}  // namespace tallix
