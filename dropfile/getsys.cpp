// GETSYS: the reader of the session's drop-file kind, and the missing-file check that the
// readers share.
#include "dropfile/getsys.h"

#include "platform/errors.h"
#include "platform/files.h"

namespace tallix {

void require_drop_file(const std::string& path, int16_t location, DropContext& ctx) {
  if (file_exists(path)) return;
  Screen& scr = ctx.console.screen();
  scr.clear_all(0x07);
  ctx.console.beep();
  static constexpr std::string_view kText = "Error reading System File!!";
  const auto light_red_on_black = static_cast<uint8_t>(make_attribute(12, 0));
  scr.set_attr(light_red_on_black);
  scr.write_at(19, 20, kText, light_red_on_black);
  scr.set_cursor(19, 20 + static_cast<int>(kText.size()));
  ctx.console.present();
  wait_seconds_or_key(ctx.console, ctx.clock, 4);
  throw DoorError(ERR_FILE_NOT_FOUND, location, "no drop file " + path);
}

void read_drop_file(CallerRecord& caller, DropFileKind kind, DropContext& ctx) {
  switch (kind) {
    case PCBOARD_SYS:
      return read_pcboard_sys(caller, ctx);
    case USERS_SYS:
      return read_users_sys(caller, ctx);
    case DOOR_SYS:
      return read_door_sys(caller, ctx);
    case CALLINFO_BBS:
      return read_callinfo_bbs(caller, ctx);
    case CHAIN_TXT:
      return read_chain_txt(caller, ctx);
    case DORINFO_DEF:
      return read_dorinfo_def(caller, ctx);
    case SFDOORS_DAT:
      return read_sfdoors_dat(caller, ctx);
    case USERINFO_DAT:
      return read_userinfo_dat(caller, ctx);
    case GTUSER_BBS:
      return read_gtuser_bbs(caller, ctx);
    case TRIBBS_SYS:
      return read_tribbs_sys(caller, ctx);
    case NO_DROP_FILE:
      break;
  }
  throw DoorError(ERR_BAD_FILE_NAME, "no drop-file kind " + std::to_string(kind));
}

}  // namespace tallix
