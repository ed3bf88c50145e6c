// GETSYS: the reader of the session's drop-file kind, and the one open of a drop file that
// the readers share.
#include "dropfile/getsys.h"

#include <optional>
#include <utility>

#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

// The path is also kept apart from the message, so a handler can name the file without taking the
// text to pieces.
MissingDropFile::MissingDropFile(const std::string& file, int16_t location)
    : DoorError(ERR_FILE_NOT_FOUND, location, "no drop file " + file), path(file) {}

OpenedFile open_drop_file(const std::string& path, int16_t location) {
  std::optional<OpenedFile> file = open_regular_file(path);
  if (!file) throw MissingDropFile(path, location);
  return std::move(*file);
}

std::string door_sys_beside_userinfo_dat(const std::string& userinfo_dat_path) {
  const size_t name = userinfo_dat_path.size() >= 12 ? userinfo_dat_path.size() - 12 : 0;
  return userinfo_dat_path.substr(0, name) + "DOOR.SYS";
}

namespace {

// The format of a line-format kind; nullptr for the PCBoard kinds and NO_DROP_FILE.
const LineFormat* line_format_of(DropFileKind kind) {
  switch (kind) {
    case DOOR_SYS:
      return &door_sys_format();
    case CALLINFO_BBS:
      return &callinfo_bbs_format();
    case CHAIN_TXT:
      return &chain_txt_format();
    case DORINFO_DEF:
      return &dorinfo_def_format();
    case SFDOORS_DAT:
      return &sfdoors_dat_format();
    case USERINFO_DAT:
      return &userinfo_dat_format();
    case GTUSER_BBS:
      return &gtuser_bbs_format();
    case TRIBBS_SYS:
      return &tribbs_sys_format();
    case PCBOARD_SYS:
    case USERS_SYS:
    case NO_DROP_FILE:
      break;
  }
  return nullptr;
}

// The file the reader of `kind` reads for the session whose drop file is `drop_file`.
std::string file_of_kind(const std::string& drop_file, DropFileKind kind) {
  if (kind == DOOR_SYS && identify_drop_file_kind(to_upper(drop_file)) == USERINFO_DAT)
    return door_sys_beside_userinfo_dat(drop_file);
  return drop_file;
}

}  // namespace

void read_drop_file(CallerRecord& caller, DropFileKind kind, const LocalTime& now) {
  if (const LineFormat* format = line_format_of(kind))
    return read_line_format(*format, file_of_kind(caller.drop_file_path, kind), caller, now);
  switch (kind) {
    case PCBOARD_SYS:
      return read_pcboard_sys(caller);
    case USERS_SYS:
      return read_users_sys(caller);
    default:
      break;
  }
  throw DoorError(ERR_BAD_FILE_NAME, "no drop-file kind " + std::to_string(kind));
}

}  // namespace tallix
