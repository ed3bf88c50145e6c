// --help and --version of the two programs: the text of each program's usage and its
// options, and the answer when one of them is the program's lone argument.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tallix {

// One entry of a usage list: the option (or variable) as written, and what it does.
struct HelpEntry {
  std::string_view name;
  std::string_view text;
};

struct ProgramInfo {
  std::string_view name;                   // "tallix"
  std::string_view synopsis;               // the usage lines after "Usage: "
  std::string_view summary;                // one paragraph
  std::span<const HelpEntry> options;      // "Options:"
  std::span<const HelpEntry> environment;  // "Environment:" (may be empty)
  std::string_view closing;                // last paragraph (may be empty)
};

// The project's version, as set in CMake's project().
std::string_view project_version();

std::string help_text(const ProgramInfo& info);
std::string version_text(const ProgramInfo& info);

// When the arguments are exactly one "--help" or "--version": writes its text to standard
// output and gives the exit status (0, or 1 with a message on standard error when standard
// output cannot be written). Any other command line (a BBS's) gives nothing and writes nothing.
std::optional<int> answer_info_request(int argc, const char* const* argv, const ProgramInfo& info);

}  // namespace tallix
