// The drop-file readers: each fills the CallerRecord from its BBS's file.
#pragma once
#include <cstdint>
#include <string>

#include "dropfile/caller_record.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace tallix {

// What a reader needs besides the record: the clock (the current time fills some fields)
// and the local console (the missing-file screen).
struct DropContext {
  Clock& clock;
  Console& console;
};

// Runs the reader of `kind` on caller.drop_file_path (USERINFO_DAT: its own reader only;
// start-up runs the DOOR.SYS reader first).
void read_drop_file(CallerRecord& caller, DropFileKind kind, DropContext& ctx);

// The missing-file check every reader but read_users_sys runs first: the
// "Error reading System File!!" screen, 4 seconds or a key, then DoorError 53 at `location`.
void require_drop_file(const std::string& path, int16_t location, DropContext& ctx);

// PCBoard
void read_pcboard_sys(CallerRecord& caller, DropContext& ctx);
void read_users_sys(CallerRecord& caller, DropContext& ctx);
void find_pcboard_dat(CallerRecord& caller);

// Line files and GTUSER.BBS
void read_door_sys(CallerRecord& caller, DropContext& ctx);
void read_userinfo_dat(CallerRecord& caller, DropContext& ctx);
void read_callinfo_bbs(CallerRecord& caller, DropContext& ctx);
void read_chain_txt(CallerRecord& caller, DropContext& ctx);
void read_dorinfo_def(CallerRecord& caller, DropContext& ctx);
void read_sfdoors_dat(CallerRecord& caller, DropContext& ctx);
void read_tribbs_sys(CallerRecord& caller, DropContext& ctx);
void read_gtuser_bbs(CallerRecord& caller, DropContext& ctx);

}  // namespace tallix
