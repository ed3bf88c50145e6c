/*
 * Builds the usage and version texts from a ProgramInfo and prints one of them on request. The
 * request check picks the text, writes it in one piece and flushes it, so that a failed write
 * shows in the exit status.
 */
#include "platform/program_info.h"

#include <tallix_version.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tallix {

namespace {

constexpr std::size_t NAME_COLUMN = 2;
constexpr std::size_t TEXT_COLUMN = 20;

// An empty list leaves out its heading too.
void append_entries(std::string& text, std::string_view heading,
                    std::span<const HelpEntry> entries) {
  if (entries.empty()) return;
  text += '\n';
  text += heading;
  text += '\n';
  for (const HelpEntry& e : entries) {
    // With the indent of 2, a name of up to 16 characters keeps at least two spaces before its
    // text; one of 17 gives 19 + 2 > 20 and breaks the line.
    std::string line(NAME_COLUMN, ' ');
    line += e.name;
    // A name too long for its column puts the text on the next line.
    if (line.size() + 2 > TEXT_COLUMN) {
      line += '\n';
      line.append(TEXT_COLUMN, ' ');
    } else {
      line.append(TEXT_COLUMN - line.size(), ' ');
    }
    line += e.text;
    text += line;
    text += '\n';
  }
}

}  // namespace

std::string_view project_version() { return TALLIX_VERSION; }

std::string help_text(const ProgramInfo& info) {
  std::string text = "Usage: ";
  text += info.synopsis;
  text += "\n\n";
  text += info.summary;
  text += '\n';
  append_entries(text, "Options:", info.options);
  append_entries(text, "Environment:", info.environment);
  if (!info.closing.empty()) {
    text += '\n';
    text += info.closing;
    text += '\n';
  }
  return text;
}

std::string version_text(const ProgramInfo& info) {
  std::string text(info.name);
  text += ' ';
  text += project_version();
  text += '\n';
  return text;
}

std::optional<int> answer_info_request(int argc, const char* const* argv, const ProgramInfo& info) {
  if (argc != 2) return std::nullopt;
  const std::string_view arg = argv[1];
  std::string text;
  if (arg == "--help") {
    text = help_text(info);
  } else if (arg == "--version") {
    text = version_text(info);
  } else {
    return std::nullopt;
  }
  // Cleared so that a failure that sets no errno is reported as a short write, not with a stale
  // error.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The text may still sit in stdio's buffer, so a write error can first appear at the flush.
  if (std::fflush(stdout) != 0 || !written) {
    // Saved before fprintf can change it.
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write to standard output: %s\n",
                 static_cast<int>(info.name.size()), info.name.data(),
                 error != 0 ? std::strerror(error) : "short write");
    return 1;
  }
  return 0;
}

}  // namespace tallix
