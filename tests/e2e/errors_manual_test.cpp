// tallix(1)'s ERRORS section is the sysop's key to VESTRY.ERR and the system log: it
// explains every step the error trap names, in the words the log uses, and every error
// number the door raises, with the trap's own text.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "vestry/vestry.h"

namespace tallix::test {
namespace {

// The entries of the ERRORS section: the tag of each .TP (its .B line without quotes) and the
// text up to the next entry, subsection or section.
std::map<std::string, std::string> errors_entries() {
  const std::string path = std::string(TALLIX_BUILD_DIR) + "/man/tallix.1";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::map<std::string, std::string> entries;
  std::string line, tag;
  bool inside = false, tag_next = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH ERRORS";
      tag.clear();
      continue;
    }
    if (!inside) continue;
    if (line.rfind(".SS ", 0) == 0) {
      tag.clear();
      continue;
    }
    if (tag_next) {
      tag_next = false;
      if (line.rfind(".B \"", 0) == 0 && line.back() == '"') {
        tag = line.substr(4, line.size() - 5);
        entries[tag];
      }
      continue;
    }
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (!tag.empty()) entries[tag] += line + "\n";
  }
  return entries;
}

TEST(ErrorsManual, ExplainsEveryStepInTheLogsWords) {
  const auto entries = errors_entries();
  int listed = 0;
  for (const auto& [tag, text] : entries)
    if (tag.rfind("line ", 0) == 0) ++listed;
  const std::vector<int16_t> steps = explained_steps();
  EXPECT_EQ(listed, static_cast<int>(steps.size()));
  for (int16_t step : steps) {
    SCOPED_TRACE(step);
    const auto it = entries.find("line " + std::to_string(step));
    ASSERT_NE(it, entries.end()) << "no entry for the step";
    EXPECT_EQ(it->second.rfind(step_meaning(step), 0), 0u) << it->second;
  }
}

TEST(ErrorsManual, ListsEveryNumberTheDoorRaisesWithTheTrapsText) {
  const auto entries = errors_entries();
  for (int code : {5, 6, 7, 9, 50, 52, 53, 57, 61, 62, 63, 64, 68, 70, 75, 76}) {
    SCOPED_TRACE(code);
    const std::string tag = std::to_string(code) + "  " + error_text(static_cast<int16_t>(code));
    const auto it = entries.find(tag);
    ASSERT_NE(it, entries.end()) << "no entry " << tag;
    EXPECT_FALSE(it->second.empty());
  }
}

}  // namespace
}  // namespace tallix::test
