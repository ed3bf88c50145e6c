// The PCBoard write-back meets records that the BBS changed while the caller was in the
// door: what the session did not change keeps the BBS's new value, what it changed is
// written, and bytes the door does not name are never taken back to what they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/local_time.h"
#include "tests/support/tempdir.h"

namespace tallix {
namespace {

namespace fs = std::filesystem;

// Offsets in the records (the users-file record of the fixture caller is record 2).
constexpr size_t USER_RECORD_AT = 400;
constexpr size_t USER_NAME = 0;       // 25 characters
constexpr size_t USER_LEVEL = 107;    // byte
constexpr size_t USER_UNNAMED = 300;  // a byte the door knows nothing of
constexpr size_t SYS_UNNAMED = 120;
constexpr size_t SYS_PRINTER_ON = 2;     // "-1" or " 0"
constexpr size_t USERS_SYS_LEVEL = 145;  // int16
constexpr size_t USERS_SYS_UNNAMED = 200;

int int16_at(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

class PcbMerge : public ::testing::Test {
 protected:
  PcbMerge() {
    fs::copy(std::string(TALLIX_SOURCE_DIR) + "/tests/data/pcboard/PCB", dir_.file("PCB"),
             fs::copy_options::recursive);
    ::setenv("TALLIX_DRIVE_C", dir_.path().c_str(), 1);
    ::unsetenv("PCBDAT");
  }
  ~PcbMerge() override { ::unsetenv("TALLIX_DRIVE_C"); }

  std::string file(const std::string& name) const { return dir_.read("PCB/" + name); }
  void patch(const std::string& name, size_t offset, const std::string& bytes) {
    std::string b = file(name);
    b.replace(offset, bytes.size(), bytes);
    dir_.write("PCB/" + name, b);
  }

  test::TempDir dir_;
  LocalTime now_{1994, 3, 16, 14, 25, 7};  // the time the readers and writers are handed
};

TEST_F(PcbMerge, TheBbssChangesDuringTheSessionAreKept) {
  struct Row {
    const char* name;
    DropFileKind kind;
    int session_level;  // -1: the session leaves the level alone
    int expected_level;
  } rows[] = {
      {"PCBOARD.SYS, level left alone", PCBOARD_SYS, -1, 77},
      {"PCBOARD.SYS, the sysop keyed a level", PCBOARD_SYS, 99, 99},
      {"USERS.SYS, level left alone", USERS_SYS, -1, 77},
      {"USERS.SYS, the sysop keyed a level", USERS_SYS, 99, 99},
  };
  const std::string pcb = file("PCBOARD.SYS"), users = file("USERS"), dsys = file("USERS.SYS");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("PCB/PCBOARD.SYS", pcb);
    dir_.write("PCB/USERS", users);
    dir_.write("PCB/USERS.SYS", dsys);
    CallerRecord c;
    c.drop_file_path = row.kind == USERS_SYS ? "C:\\PCB\\USERS.SYS" : "C:\\PCB\\PCBOARD.SYS";
    read_drop_file(c, row.kind, now_);
    ASSERT_NE(c.security_level, 77);
    const int16_t minutes_left = static_cast<int16_t>(c.start_minutes_left - 7);
    c.minutes_left = minutes_left;
    if (row.session_level >= 0) c.security_level = row.session_level;

    // Meanwhile the BBS renames the caller, sets the level and a byte of its own.
    patch("USERS", USER_RECORD_AT + USER_NAME, "PATRICIA Q PUBLIC        ");
    patch("USERS", USER_RECORD_AT + USER_LEVEL, std::string(1, '\x4d'));  // 77
    patch("USERS", USER_RECORD_AT + USER_UNNAMED, "Z");
    patch("PCBOARD.SYS", SYS_UNNAMED, "Q");
    patch("USERS.SYS", USERS_SYS_LEVEL, std::string("\x4d\x00", 2));
    patch("USERS.SYS", USERS_SYS_UNNAMED, "W");
    const std::string pcb_before_printer = file("PCBOARD.SYS").substr(SYS_PRINTER_ON, 2);
    patch("PCBOARD.SYS", SYS_PRINTER_ON, pcb_before_printer == "-1" ? " 0" : "-1");

    ASSERT_TRUE(write_drop_file(c, now_));
    const std::string u = file("USERS").substr(USER_RECORD_AT, 400);
    EXPECT_EQ(u.substr(USER_NAME, 25), "PATRICIA Q PUBLIC        ");
    EXPECT_EQ(static_cast<uint8_t>(u[USER_LEVEL]), row.expected_level);
    EXPECT_EQ(u[USER_UNNAMED], 'Z');
    const std::string s = file("PCBOARD.SYS");
    EXPECT_EQ(s[SYS_UNNAMED], 'Q');
    EXPECT_EQ(s.substr(SYS_PRINTER_ON, 2), pcb_before_printer == "-1" ? " 0" : "-1");
    // The session's own time accounting is always written.
    EXPECT_EQ(int16_at(s, 109), minutes_left);
    // Other records of the users file are untouched.
    EXPECT_EQ(file("USERS").substr(0, USER_RECORD_AT), users.substr(0, USER_RECORD_AT));
    if (row.kind == USERS_SYS) {
      const std::string d = file("USERS.SYS");
      EXPECT_EQ(int16_at(d, USERS_SYS_LEVEL), row.expected_level);
      EXPECT_EQ(d[USERS_SYS_UNNAMED], 'W');
    }
  }
}

TEST_F(PcbMerge, WhatTheBbsLeftAloneTakesTheSessionsValues) {
  // No change by the BBS: a USERS.SYS session carries its level into the users file, as
  // the write-back always did, and the sysop's level is written.
  struct Row {
    const char* name;
    int session_level;
  } rows[] = {{"level as read from USERS.SYS", -1}, {"a keyed level", 42}};
  const std::string users = file("USERS");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.write("PCB/USERS", users);
    CallerRecord c;
    c.drop_file_path = "C:\\PCB\\USERS.SYS";
    read_drop_file(c, USERS_SYS, now_);
    const int expected = row.session_level >= 0 ? row.session_level : c.security_level;
    if (row.session_level >= 0) c.security_level = row.session_level;
    ASSERT_TRUE(write_drop_file(c, now_));
    EXPECT_EQ(static_cast<uint8_t>(file("USERS")[USER_RECORD_AT + USER_LEVEL]), expected);
  }
}

}  // namespace
}  // namespace tallix
