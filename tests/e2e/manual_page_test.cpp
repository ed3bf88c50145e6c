// The manual pages list what the programs accept: each page's OPTIONS (and tallix(1)'s
// ENVIRONMENT where it has one) name exactly the entries the program's --help shows, and the pages
// carry the project's version.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/program_info.h"

namespace tallix::test {
namespace {

using Names = std::set<std::string>;

std::string build_file(const std::string& name) {
  return std::string(TALLIX_BUILD_DIR) + "/" + name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path);
  return text.str();
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + command);
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// "UTF8, UTF-8" gives both names; "<n>" placeholders lose their brackets, as a page
// writes them in italics: TALLIX_COM<n> and TALLIX_COMn are one name.
void add_names(Names& names, std::string entry) {
  std::erase(entry, '<');
  std::erase(entry, '>');
  size_t start = 0;
  for (;;) {
    const size_t comma = entry.find(", ", start);
    names.insert(entry.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
}

// The text of a roff font-macro line: ".BR UTF8 \", \" UTF\\-8" is "UTF8, UTF-8" (the
// alternating-font macros join their arguments without blanks).
std::string roff_text(const std::string& line) {
  std::string rest = line.substr(line.find(' ') + 1);
  std::string text;
  bool quoted = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char ch = rest[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ' ' && !quoted) {
      continue;
    } else if (ch == '\\' && i + 1 < rest.size() && rest[i + 1] == '-') {
      text += '-';
      ++i;
    } else {
      text += ch;
    }
  }
  return text;
}

// The tags of the .TP entries in a section of the page's source.
Names page_section(const std::string& page, const std::string& section) {
  std::istringstream in(page);
  std::string line;
  bool inside = false;
  bool tag_next = false;
  Names names;
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + section;
      continue;
    }
    if (!inside) continue;
    if (tag_next) {
      tag_next = false;
      if (line.rfind(".", 0) == 0) add_names(names, roff_text(line));
      continue;
    }
    tag_next = line == ".TP";
  }
  return names;
}

// The names listed under a heading ("Options:") of a --help text.
Names help_section(const std::string& help, const std::string& heading) {
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  Names names;
  while (std::getline(in, line)) {
    if (line == heading) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.empty()) break;
    // Entries start at column 3; a text on a line of its own starts further right.
    if (line.rfind("  ", 0) == 0 && line[2] != ' ')
      add_names(names, line.substr(2, line.find("  ", 2) - 2));
  }
  return names;
}

struct PageCase {
  const char* program;
  const char* page_section;
  const char* help_heading;
};

std::ostream& operator<<(std::ostream& os, const PageCase& c) {
  return os << c.program << " " << c.page_section;
}

class ManualPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ManualPage, ListsWhatHelpLists) {
  const PageCase& c = GetParam();
  const std::string page = read_file(build_file(std::string("man/") + c.program + ".1"));
  const std::string help = command_output(build_file(c.program) + " --help");
  const Names from_page = page_section(page, c.page_section);
  const Names from_help = help_section(help, c.help_heading);
  EXPECT_FALSE(from_help.empty()) << help;
  EXPECT_EQ(from_page, from_help);
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPage,
                         ::testing::Values(PageCase{"tallix", "OPTIONS", "Options:"},
                                           PageCase{"tallix", "ENVIRONMENT", "Environment:"},
                                           PageCase{"tlxcfg", "OPTIONS", "Options:"},
                                           PageCase{"tallix-console", "OPTIONS", "Options:"},
                                           PageCase{"tallix-console", "ENVIRONMENT",
                                                    "Environment:"},
                                           PageCase{"tallix-standings", "OPTIONS", "Options:"}),
                         [](const auto& param_info) {
                           // Test names take no '-': tallix-console_OPTIONS is
                           // tallix_console_OPTIONS.
                           std::string name = std::string(param_info.param.program) + "_" +
                                              param_info.param.page_section;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(ManualPageVersion, IsTheProjectVersion) {
  for (const char* program : {"tallix", "tlxcfg", "tallix-console", "tallix-standings"}) {
    SCOPED_TRACE(program);
    const std::string page = read_file(build_file(std::string("man/") + program + ".1"));
    const size_t th = page.find("\n.TH ");
    ASSERT_NE(th, std::string::npos);
    const std::string title = page.substr(th + 1, page.find('\n', th + 1) - th - 1);
    EXPECT_NE(title.find("\"tallix " + std::string(project_version()) + "\""), std::string::npos)
        << title;
  }
}

}  // namespace
}  // namespace tallix::test
