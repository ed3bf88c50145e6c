// Findings of the settings fuzz target: TLXCFG run on a real TALLIX.CFG in a temporary
// directory and saved without an edit, twice. A second unedited save must write the file
// the first one wrote.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/editor.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "term/keys.h"
#include "tests/support/doubles/fake_clock.h"
#include "tests/support/doubles/queued_console.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) (text += l) += "\r\n";
  return text;
}

class UneditedSave : public ::testing::Test {
 protected:
  // Runs TLXCFG on the file and saves with Ctrl-F10, editing nothing; returns the file.
  std::string save_once() {
    const std::string path = dir_.file("TALLIX.CFG");
    QueuedConsole console;
    console.queue_key(extended_key(scan::CTRL_F10));
    std::string errors;
    EXPECT_EQ(run_tlxcfg(console, clock_, load_editor_settings(path), errors, nullptr, path), 0)
        << errors;
    return dir_.read("TALLIX.CFG");
  }

  test::TempDir dir_;
  FakeClock clock_;
};

TEST_F(UneditedSave, ListOfLevelsKeepsEveryDigit) {
  // A 45-character list fills the field; the save puts a "/" before it, so the file holds
  // 46 characters. Cutting that to the field on the next run lost the last digit.
  const std::string full = "10/20/30/40/50/60/70/80/90/100/110/120/130/14";
  ASSERT_EQ(full.size(), 45u);
  struct Row {
    const char* name;
    std::string line9;  // as in the file before the first save
    std::string saved;  // line 9 after each save
  } rows[] = {
      {"full-width list without its /", full, "/" + full},
      {"full-width list with its / already", "/" + full, "/" + full},
      {"short list", "10/20", "/10/20"},
      {"list padded to the field after its /", "/10/20" + std::string(40, ' '), "/10/20"},
      {"list longer than the field is cut", std::string(50, '9'), "/" + std::string(45, '9')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG",
               crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", r.line9, "STRICT", "N"}));
    const std::string expected =
        crlf({"DOOR.SYS", "b", "c", "d", "e", "f", "1", "2", r.saved, "STRICT", "NO"});
    EXPECT_EQ(save_once(), expected);
    EXPECT_EQ(save_once(), expected) << "the second unedited save changed the file";
  }
}

TEST_F(UneditedSave, FormShowsTheFileAsItStands) {
  // Only a list that the cut would shorten loses its "/" in the form.
  struct Row {
    const char* name;
    std::string line9;
    std::string shown;  // the form's value, trailing blanks removed
  } rows[] = {
      {"short list keeps its /", "/10/20", "/10/20"},
      {"padded list keeps its /", "/10/20" + std::string(40, ' '), "/10/20"},
      {"full-width list after its /", "/" + std::string(45, '7'), std::string(45, '7')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.write("TALLIX.CFG",
               crlf({"a", "b", "c", "d", "e", "f", "1", "2", r.line9, "STRICT", "N"}));
    std::vector<FormField> fields =
        fields_from_settings(load_editor_settings(dir_.file("TALLIX.CFG")));
    std::string shown;
    for (const FormField& f : fields)
      if (f.line == 9) shown = f.value;
    ASSERT_EQ(shown.size(), 45u);
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, r.shown);
  }
}

}  // namespace
}  // namespace tallix
