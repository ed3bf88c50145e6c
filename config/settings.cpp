#include "config/settings.h"

#include <utility>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

SettingsFile::SettingsFile(std::vector<std::string> lines) : lines_(std::move(lines)) {}

SettingsFile SettingsFile::read(std::string_view dos_name) {
  return SettingsFile(read_text_lines(dos_name));
}

const std::string& SettingsFile::line(size_t n) const {
  if (!has_line(n)) throw DoorError(ERR_INPUT_PAST_END, "read past the end of the file");
  return lines_[n - 1];
}

std::optional<std::string> SettingsFile::line_if_present(size_t n) const {
  if (!has_line(n)) return std::nullopt;
  return lines_[n - 1];
}

DoorConfig read_door_settings(const SettingsFile& settings, DropFileKind kind) {
  DoorConfig config;
  size_t next = first_door_settings_line(kind);
  auto read_line = [&]() -> const std::string& { return settings.line(next++); };

  read_line();  // reserved: its content means nothing to the door

  // "CALLER" in exactly this form picks the BBS caller log; "caller" is a file name.
  config.log_file_name = trim(read_line());

  // Parsed numbers, halves rounded to even; values past the 32-bit range saturate at
  // its limits rather than wrapping into a credit of the opposite sign.
  config.free_file_credits = parse_int32(read_line());
  config.free_byte_credits = parse_int32(read_line());

  // Always begins with "/", so that "/" + level can be looked for anywhere in it.
  std::string excluded = trim(read_line());
  if (excluded.empty() || excluded.front() != '/') {
    // Built by appending rather than insert(0, "/"): GCC 12 reports a false -Wrestrict
    // overlap for the inlined insert at -O2 (GCC bug 105329).
    std::string with_slash(1, '/');
    with_slash += excluded;
    excluded = std::move(with_slash);
  }
  config.excluded_levels = excluded;

  config.strict_mode = to_upper(trim(read_line())) == "STRICT";

  const std::string& discrete = read_line();
  config.discrete_mode = !discrete.empty() && (discrete.front() == 'Y' || discrete.front() == 'y');
  return config;
}

std::vector<SettingsFault> settings_faults(const SettingsFile& settings) {
  std::vector<SettingsFault> faults;
  const std::string drop = settings.has_line(1) ? to_upper(trim(settings.line(1))) : std::string();
  const DropFileKind kind = identify_drop_file_kind(drop);
  // A %NAME% marker is expanded when the door starts, so the kind is known only then.
  if (kind == NO_DROP_FILE && drop.find('%') == std::string::npos)
    faults.push_back({1, "Line 1 names no drop file the door knows (unless the BBS passes DROP=)"});

  const size_t first = first_door_settings_line(kind);
  const auto count = static_cast<int>(settings.line_count());
  DoorConfig config;
  try {
    config = read_door_settings(settings, kind);
  } catch (const DoorError&) {
    const size_t needed = first - 1 + DOOR_SETTINGS_LINES;
    faults.push_back({count, "The door reads " + std::to_string(needed) + " lines" +
                                 (kind == GTUSER_BBS ? " for GTUSER.BBS" : "") + ", the file has " +
                                 std::to_string(count) + ": error 62 at each start"});
    return faults;
  }
  // The activity log of every session is written under this name (error 64 without one).
  if (config.log_file_name.empty())
    faults.push_back(
        {static_cast<int>(first) + 1, "No log file name: every session would end with error 64"});
  return faults;
}

}  // namespace tallix
