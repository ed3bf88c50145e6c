// The kinds of drop file and how a drop file's name tells its kind. Line 1 of the settings
// file names the drop file, so the settings check knows these names as the readers do; this
// header depends on nothing else.
#pragma once
#include <cstdint>
#include <string_view>

namespace tallix {

enum DropFileKind : int16_t {
  NO_DROP_FILE = 0,
  PCBOARD_SYS = 1,
  USERS_SYS = 2,
  DOOR_SYS = 3,
  CALLINFO_BBS = 4,
  CHAIN_TXT = 5,
  DORINFO_DEF = 6,
  SFDOORS_DAT = 7,
  USERINFO_DAT = 8,
  GTUSER_BBS = 9,
  TRIBBS_SYS = 10,
};

// The kind of a configured (upper-cased) drop-file path, or NO_DROP_FILE when none matches.
inline DropFileKind identify_drop_file_kind(std::string_view p) {
  auto ends = [&](std::string_view tail) {
    return p.size() >= tail.size() && p.substr(p.size() - tail.size()) == tail;
  };
  if (ends("PCBOARD.SYS")) return PCBOARD_SYS;
  if (ends("USERS.SYS")) return USERS_SYS;
  if (ends("DOOR.SYS")) return DOOR_SYS;
  if (ends("CALLINFO.BBS")) return CALLINFO_BBS;
  if (ends("CHAIN.TXT")) return CHAIN_TXT;
  std::string_view last12 = p.size() > 12 ? p.substr(p.size() - 12) : p;
  if (last12.find("DORINFO") != std::string_view::npos) return DORINFO_DEF;
  if (ends("SFDOORS.DAT")) return SFDOORS_DAT;
  if (ends("USERINFO.DAT")) return USERINFO_DAT;
  if (ends("GTUSER.BBS")) return GTUSER_BBS;
  if (ends("TRIBBS.SYS")) return TRIBBS_SYS;
  return NO_DROP_FILE;
}

}  // namespace tallix
