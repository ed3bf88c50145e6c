// The drop-file readers: each fills the CallerRecord from its BBS's file. They only read
// files and the time handed in; what the sysop sees of a failure is the frame's business.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "dropfile/caller_record.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace tallix {

// The drop file is not there: DoorError 53 at the reader's location. Before it goes on to
// the error trap the frame shows "Error reading System File!!".
class MissingDropFile : public DoorError {
 public:
  MissingDropFile(const std::string& file, int16_t location);
  std::string path;
};

// PCBOARD.SYS beside USERS.SYS is shorter than its record: the session ends with
// "Error reading PCBOARD.SYS" and without the error trap.
class ShortPcboardSys : public std::runtime_error {
 public:
  explicit ShortPcboardSys(const std::string& file)
      : std::runtime_error(file + " is shorter than its record"), path(file) {}
  std::string path;
};

// PCBOARD.SYS names no connect speed: the board has no caller for the door, which ends at
// once (an orderly end) and changes no file.
struct NoConnectSpeed : ProgramExit {
  std::string path;
};

// Runs the reader of `kind` on the session's drop file, caller.drop_file_path, which it
// does not change. USERINFO_DAT reads that file only: start-up first reads DOOR_SYS, which
// for a session whose drop file is a USERINFO.DAT is the DOOR.SYS beside it. `now` is the
// time of the reading: some formats take the logon time or today's date from it.
void read_drop_file(CallerRecord& caller, DropFileKind kind, const LocalTime& now);

// The DOOR.SYS beside a USERINFO.DAT: it carries that session's values, both ways.
std::string door_sys_beside_userinfo_dat(const std::string& userinfo_dat_path);

// The PCBOARD.SYS beside a USERS.SYS: the node's half of that session's record, both ways.
std::string pcboard_sys_path_beside_users_sys(const std::string& users_sys_path);

// The one open of a drop file, whose reader then reads from what it gives: throws
// MissingDropFile at `location` wherever there is no plain file to read (missing, a
// directory, a FIFO, a device, no read access).
OpenedFile open_drop_file(const std::string& path, int16_t location);

// PCBoard
void read_pcboard_sys(CallerRecord& caller);
void read_users_sys(CallerRecord& caller);  // throws ShortPcboardSys
void find_pcboard_dat(CallerRecord& caller);

// Every other kind is a line format, read by read_line_format (linefiles.h).

// GTUSER.BBS names no COM port and no node: the settings file's two lines after the frame's
// give them, handed in as read (nothing for a line the file does not have). A missing, zero
// or negative port or node is 1. Set before the GTUSER.BBS reader runs.
void take_gtuser_port_and_node(CallerRecord& caller, const std::optional<std::string>& port_line,
                               const std::optional<std::string>& node_line);

}  // namespace tallix
