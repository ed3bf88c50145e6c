// The settings file TALLIX.CFG as the door reads it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tallix {

struct DoorConfig {
  std::string drop_file_path;
  std::string bbs_name;
  std::string sysop_first_name;
  std::string sysop_last_name;
  std::string log_file_name;
  int32_t free_file_credits = 0;
  int32_t free_byte_credits = 0;
  std::string excluded_levels = "/";
  bool strict_mode = false;
  bool discrete_mode = false;
};

// Reads the door's seven lines (the reserved line, then lines 6 to 11) from the open
// settings file and closes it. A missing line throws DoorError 62.
void read_door_settings(TextReader& settings, DoorConfig& config);

}  // namespace tallix
