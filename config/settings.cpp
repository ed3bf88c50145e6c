#include "config/settings.h"

#include <utility>

#include "dropfile/caller_record.h"
#include "platform/errors.h"

namespace tallix {

namespace {

// The seven lines of the door, in file order, from the reserved line on. `Lines` gives
// the next line with read_line(), throwing 62 past the end (a TextReader, a LineList).
template <class Lines>
void read_door_lines(Lines& settings, DoorConfig& config) {
  settings.read_line();  // reserved: its content means nothing to the door

  // "CALLER" in exactly this form picks the BBS caller log; "caller" is a file name.
  config.log_file_name = trim(settings.read_line());

  // Parsed numbers, halves rounded to even; values past the 32-bit range saturate at
  // its limits rather than wrapping into a credit of the opposite sign.
  config.free_file_credits = parse_int32(settings.read_line());
  config.free_byte_credits = parse_int32(settings.read_line());

  // Always begins with "/", so that "/" + level can be looked for anywhere in it.
  std::string excluded = trim(settings.read_line());
  if (excluded.empty() || excluded.front() != '/') {
    // Built by appending rather than insert(0, "/"): GCC 12 reports a false -Wrestrict
    // overlap for the inlined insert at -O2 (GCC bug 105329).
    std::string with_slash(1, '/');
    with_slash += excluded;
    excluded = std::move(with_slash);
  }
  config.excluded_levels = excluded;

  config.strict_mode = to_upper(trim(settings.read_line())) == "STRICT";

  std::string discrete = settings.read_line();
  config.discrete_mode = !discrete.empty() && (discrete.front() == 'Y' || discrete.front() == 'y');
}

// A file's lines from a given one on, read as TextReader reads an open file.
class LineList {
 public:
  LineList(const std::vector<std::string>& lines, size_t first) : lines_(lines), next_(first) {}
  std::string read_line() {
    if (next_ >= lines_.size()) throw DoorError(ERR_INPUT_PAST_END, "settings file ends early");
    return lines_[next_++];
  }

 private:
  const std::vector<std::string>& lines_;
  size_t next_;
};

// The frame reads lines 1 to 4, and for GTUSER.BBS the COM port and the node after them;
// the door's seven lines follow.
constexpr size_t FRAME_LINES = 4, GTUSER_LINES = 2, DOOR_LINES = 7;

}  // namespace

std::vector<SettingsFault> settings_faults(const std::vector<std::string>& lines) {
  std::vector<SettingsFault> faults;
  const std::string drop = lines.empty() ? std::string() : to_upper(trim(lines[0]));
  const DropFileKind kind = identify_drop_file_kind(drop);
  // A %NAME% marker is expanded when the door starts, so the kind is known only then.
  if (kind == NO_DROP_FILE && drop.find('%') == std::string::npos)
    faults.push_back({1, "Line 1 names no drop file the door knows (unless the BBS passes DROP=)"});

  const size_t first = FRAME_LINES + (kind == GTUSER_BBS ? GTUSER_LINES : 0);
  DoorConfig config;
  LineList door_lines(lines, first);
  try {
    read_door_lines(door_lines, config);
  } catch (const DoorError&) {
    const size_t needed = first + DOOR_LINES;
    faults.push_back({static_cast<int>(lines.size()),
                      "The door reads " + std::to_string(needed) + " lines" +
                          (kind == GTUSER_BBS ? " for GTUSER.BBS" : "") + ", the file has " +
                          std::to_string(lines.size()) + ": error 62 at each start"});
    return faults;
  }
  // The activity log of every session is written under this name (error 64 without one).
  if (config.log_file_name.empty())
    faults.push_back(
        {static_cast<int>(first) + 2, "No log file name: every session would end with error 64"});
  return faults;
}

void read_door_settings(TextReader& settings, DoorConfig& config) {
  try {
    read_door_lines(settings, config);
  } catch (...) {
    settings.close();
    throw;
  }
  settings.close();
}

}  // namespace tallix
