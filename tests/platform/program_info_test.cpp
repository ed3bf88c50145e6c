// Which command lines are a --help or --version request, and how the help text is laid out.
#include "platform/program_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallix {
namespace {

constexpr HelpEntry OPTIONS[] = {{"LOCAL", "a local session"},
                                 {"A_VERY_LONG_OPTION_NAME", "its text on a line of its own"}};
constexpr ProgramInfo INFO = {"prog", "prog <file>", "Summary.", OPTIONS, {}, "Closing."};

// A BBS's command lines stay the door's: only a lone, exact --help or --version is answered.
TEST(InfoRequest, OnlyALoneExactArgumentIsARequest) {
  const std::vector<std::vector<const char*>> bbs_lines = {
      {"prog"},
      {"prog", "TALLIX.CFG"},
      {"prog", "TALLIX.CFG", "--help"},
      {"prog", "--help", "TALLIX.CFG"},
      {"prog", "--version", "--help"},
      {"prog", "--HELP"},
      {"prog", "-help"},
      {"prog", "--versions"},
      {"prog", "--help "},
  };
  for (const auto& line : bbs_lines) {
    SCOPED_TRACE(line.size() > 1 ? line[1] : "(none)");
    EXPECT_FALSE(answer_info_request(static_cast<int>(line.size()), line.data(), INFO).has_value());
  }
}

TEST(HelpText, ListsTheEntriesInAColumnAndWrapsALongName) {
  EXPECT_EQ(help_text(INFO),
            "Usage: prog <file>\n"
            "\n"
            "Summary.\n"
            "\n"
            "Options:\n"
            "  LOCAL             a local session\n"
            "  A_VERY_LONG_OPTION_NAME\n"
            "                    its text on a line of its own\n"
            "\n"
            "Closing.\n");
}

TEST(VersionText, IsTheNameAndTheProjectVersion) {
  EXPECT_EQ(version_text(INFO), "prog " + std::string(project_version()) + "\n");
  EXPECT_FALSE(project_version().empty());
}

}  // namespace
}  // namespace tallix
