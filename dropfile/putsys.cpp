// PUTSYS: the write-back of the session's drop-file kind.
#include "dropfile/putsys.h"

#include "dropfile/getsys.h"

namespace tallix {

bool write_drop_file(const CallerRecord& caller, const LocalTime& now) {
  switch (caller.drop_kind) {
    case PCBOARD_SYS:
    case USERS_SYS:
      write_pcboard(caller, now);
      return true;
    case DOOR_SYS:
      write_door_sys(caller, caller.drop_file_path);
      return true;
    case CALLINFO_BBS:
      write_callinfo_bbs(caller);
      return true;
    case DORINFO_DEF:
      write_dorinfo_def(caller);
      return true;
    case SFDOORS_DAT:
      write_sfdoors_dat(caller);
      return true;
    case TRIBBS_SYS:
      write_tribbs_sys(caller);
      return true;
    case USERINFO_DAT: {
      // The session's DOOR.SYS carries the changes; USERINFO.DAT itself is left alone.
      write_door_sys(caller, door_sys_beside_userinfo_dat(caller.drop_file_path));
      return true;
    }
    case CHAIN_TXT:
    case GTUSER_BBS:
      return true;  // these BBSes take nothing back from a door
    default:
      return false;
  }
}

}  // namespace tallix
