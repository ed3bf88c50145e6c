// The write-back: the changed caller record into the BBS's own files.
#pragma once
#include "dropfile/caller_record.h"
#include "platform/local_time.h"

namespace tallix {

// Writes back by caller.drop_kind. Returns false when the kind has no write-back entry at all
// (the session end then shows its "Error writing System File!!" screen); CHAIN_TXT and
// GTUSER_BBS write nothing and return true. Failures throw DoorError. `now` is the time of
// the write-back (USERS.SYS stores it).
bool write_drop_file(const CallerRecord& caller, const LocalTime& now);

void write_pcboard(const CallerRecord& caller, const LocalTime& now);  // both PCBoard kinds
void write_door_sys(const CallerRecord& caller, const std::string& path);
void write_callinfo_bbs(const CallerRecord& caller);
void write_dorinfo_def(const CallerRecord& caller);
void write_sfdoors_dat(const CallerRecord& caller);
void write_tribbs_sys(const CallerRecord& caller);

}  // namespace tallix
