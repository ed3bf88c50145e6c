// TALLIX.CFG made of the input, read by the door's settings reader and by the editor. What
// the editor saves without an edit must read in the door, and must save unchanged again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/editor.h"
#include "config/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"

namespace {

using namespace tallix;

// The file the editor writes for `settings` when nothing is edited: the form filled,
// the values finished as at the end of editing, the lines by the writing rules.
std::string unedited_save(const EditorSettings& settings) {
  std::vector<FormField> fields = fields_from_settings(settings);
  finish_values(fields);
  return settings_file_text(settings_lines_for_save(settings, fields));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkDir work;
  fuzz::InputReader in(data, size);
  fuzz::write_file("TALLIX.CFG", in.rest());
  try {
    read_door_settings(SettingsFile::read("TALLIX.CFG"), NO_DROP_FILE);
  } catch (const DoorError&) {
  }

  std::string first;
  try {
    first = unedited_save(load_editor_settings());
    save_editor_settings(first);
  } catch (const SettingsFileError&) {
    return 0;
  }
  try {
    read_door_settings(SettingsFile::read("TALLIX.CFG"), NO_DROP_FILE);
  } catch (const DoorError&) {
    fuzz::fail("the door reads what the editor saved");
  }
  std::string second;
  try {
    second = unedited_save(load_editor_settings());
  } catch (const SettingsFileError&) {
    fuzz::fail("the editor loads what it saved");
  }
  fuzz::check_equal(first, second, "an unedited save saves unchanged");
  return 0;
}
