// GETSYS: the reader of the session's drop-file kind, and the missing-file check that the
// readers share.
#include "dropfile/getsys.h"

#include "platform/errors.h"
#include "platform/files.h"

namespace tallix {

// The path is also kept apart from the message, so a handler can name the file without taking the
// text to pieces.
MissingDropFile::MissingDropFile(const std::string& file, int16_t location)
    : DoorError(ERR_FILE_NOT_FOUND, location, "no drop file " + file), path(file) {}

void require_drop_file(const std::string& path, int16_t location) {
  if (!file_exists(path)) throw MissingDropFile(path, location);
}

// The two PCBoard readers get no `now`, because their logon time comes from the PCBOARD.SYS record
// itself.
void read_drop_file(CallerRecord& caller, DropFileKind kind, const LocalTime& now) {
  switch (kind) {
    case PCBOARD_SYS:
      return read_pcboard_sys(caller);
    case USERS_SYS:
      return read_users_sys(caller);
    case DOOR_SYS:
      return read_door_sys(caller, now);
    case CALLINFO_BBS:
      return read_callinfo_bbs(caller, now);
    case CHAIN_TXT:
      return read_chain_txt(caller, now);
    case DORINFO_DEF:
      return read_dorinfo_def(caller, now);
    case SFDOORS_DAT:
      return read_sfdoors_dat(caller, now);
    case USERINFO_DAT:
      return read_userinfo_dat(caller, now);
    case GTUSER_BBS:
      return read_gtuser_bbs(caller, now);
    case TRIBBS_SYS:
      return read_tribbs_sys(caller, now);
    // Every other case returns, so the throw below is reached only for this kind or for a value
    // outside the enumeration. A new kind needs its own case here, or it ends in that error.
    case NO_DROP_FILE:
      break;
  }
  throw DoorError(ERR_BAD_FILE_NAME, "no drop-file kind " + std::to_string(kind));
}

}  // namespace tallix
