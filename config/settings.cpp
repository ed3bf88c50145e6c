#include "config/settings.h"

#include <utility>

#include "dropfile/caller_record.h"

namespace tallix {

namespace {

// The seven lines of the door, in file order, from the reserved line on.
void read_door_lines(TextReader& settings, DoorConfig& config) {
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

}  // namespace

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
