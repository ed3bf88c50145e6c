// The settings file TALLIX.CFG as the door reads it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Something in a settings file that stops every session the door runs with it: the line
// of the file (from 1) it concerns and what is wrong, in a sentence for the sysop.
struct SettingsFault {
  int line = 0;
  std::string text;
};

// The faults of a settings file, given as its lines, that every session would meet: a
// line 1 that names no drop file, too few lines for the door's reading, no log file name.
// The door's own reading rules are applied, so what passes here is what the door accepts.
std::vector<SettingsFault> settings_faults(const std::vector<std::string>& lines);

}  // namespace tallix
