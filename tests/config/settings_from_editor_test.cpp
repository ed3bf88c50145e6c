// The door reads a TALLIX.CFG that TLXCFG saved with the meaning the editor gave it.
#include <gtest/gtest.h>

#include "config/settings.h"

namespace tallix {
namespace {

TEST(SettingsFromEditor, TheDoorReadsWhatTheEditorSaved) {
  const SettingsFile in = SettingsFile::read(std::string(TALLIX_SOURCE_DIR) +
                                             "/tests/data/settings/saved_by_tlxcfg.cfg");
  // The frame's four leading lines come first.
  EXPECT_EQ(in.line(1), "C:\\PCB\\USERS.SYS");
  EXPECT_EQ(in.line(2), "Hot Spot BBS");
  EXPECT_EQ(in.line(3), "John");
  EXPECT_EQ(in.line(4), "Smith");
  const DoorConfig config = read_door_settings(in, USERS_SYS);
  EXPECT_EQ(config.log_file_name, "TALLIX.LOG");
  EXPECT_EQ(config.free_file_credits, 5);
  EXPECT_EQ(config.free_byte_credits, 100000);
  EXPECT_EQ(config.excluded_levels, "/10/20");
  EXPECT_TRUE(config.strict_mode);
  EXPECT_TRUE(config.discrete_mode) << "YES as saved by the editor";
}

}  // namespace
}  // namespace tallix
