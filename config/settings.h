// The settings file TALLIX.CFG, its one owner: read once at start-up and shared by the frame
// (lines 1 to 4), a GTUSER.BBS session's port and node (the two after them), the door (its
// seven lines), `tallix --check` and TLXCFG.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/kind.h"

namespace tallix {

// The settings file's lines, as read once. The reading rules are the file layer's
// (read_text_lines): CR LF or LF ends a line, the first Ctrl-Z ends the file, a last line
// without a line end is still a line; a missing file is 53, a directory 75, and so on.
// A line the file does not have is error 62 when a reader asks for it.
class SettingsFile {
 public:
  SettingsFile() = default;
  // A settings file of these lines (what TLXCFG is about to save, a check's input).
  SettingsFile(std::vector<std::string> lines);  // NOLINT(google-explicit-constructor)
  // Reads the file named (a DOS-style name) whole, now.
  static SettingsFile read(std::string_view dos_name);

  const std::vector<std::string>& lines() const { return lines_; }
  size_t line_count() const { return lines_.size(); }
  bool has_line(size_t n) const { return n >= 1 && n <= lines_.size(); }
  // Line n (from 1); throws DoorError 62 "Input Past End" when the file does not have it.
  const std::string& line(size_t n) const;
  // Line n, or nothing when the file does not have it.
  std::optional<std::string> line_if_present(size_t n) const;

 private:
  std::vector<std::string> lines_;
};

// Who reads which lines: the frame the first four (the drop file, the BBS's name, the
// sysop's first and last name); in a session whose drop file is a GTUSER.BBS, its COM port
// and node the two after them; then the door its seven.
inline constexpr size_t FRAME_SETTINGS_LINES = 4;
inline constexpr size_t GTUSER_SETTINGS_LINES = 2;
inline constexpr size_t DOOR_SETTINGS_LINES = 7;

// The first of the door's lines in a session whose drop file is of `kind` (NO_DROP_FILE for
// a LOCAL run, which reads no drop file): 5, or 7 after a GTUSER.BBS's port and node.
constexpr size_t first_door_settings_line(DropFileKind kind) {
  return FRAME_SETTINGS_LINES + (kind == GTUSER_BBS ? GTUSER_SETTINGS_LINES : 0) + 1;
}

struct DoorConfig {
  std::string log_file_name;
  int32_t free_file_credits = 0;
  int32_t free_byte_credits = 0;
  std::string excluded_levels = "/";
  bool strict_mode = false;
  bool discrete_mode = false;
};

// The door's seven lines (the reserved line, then the log, the credits, the excluded
// levels, strict and discrete mode), from first_door_settings_line(kind) on. The first line
// the file does not have throws DoorError 62.
DoorConfig read_door_settings(const SettingsFile& settings, DropFileKind kind);

// Something in a settings file that stops every session the door runs with it: the line
// of the file (from 1) it concerns and what is wrong, in a sentence for the sysop.
struct SettingsFault {
  int line = 0;
  std::string text;
};

// The faults of a settings file that every session would meet: a line 1 that names no drop
// file, too few lines for the door's reading, no log file name. The door's own reading
// rules are applied, so what passes here is what the door accepts.
std::vector<SettingsFault> settings_faults(const SettingsFile& settings);

}  // namespace tallix
