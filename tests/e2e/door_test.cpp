// The built door in a real terminal: the error screens, the error log, and a whole session on
// the sample PCBoard node.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/sample_node.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

const std::string door = std::string(TALLIX_BUILD_DIR) + "/tallix";

std::string copy_node(const TempDir& dir, const std::string& node) {
  copy_sample(node, dir.path());
  return dir.path();
}

// Assembles a little-endian 32-bit value from the highest byte down, so the bytes A0 86 01 00 give
// 100000. The work is done unsigned and cast at the end, and at() throws if the record is too
// short to hold the field.
int32_t int32_at(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // The cast to uint8_t stops a byte of 0x80 or above from being sign-extended and setting all the
  // higher bits of v.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes.at(offset + i));
  return static_cast<int32_t>(v);
}

TEST(DoorEndToEnd, NoSettingsPathShowsTheBannerAndLeavesTheTerminalNormal) {
  TempDir dir;
  TmuxSession::Options opt;
  opt.cwd = dir.path();
  // stty runs in the same pane once the door has returned, so stty.txt records the modes the door
  // left behind.
  TmuxSession tmux(door + "; stty -a > stty.txt", opt);
  ASSERT_TRUE(tmux.wait_for_text("No Configuration file has been specified!")) << tmux.capture();
  // Rows and columns count from 1 but substr from 0, so index 19 is column 20; the message is 41
  // characters long.
  EXPECT_EQ(tmux.row(20).substr(19, 41), "No Configuration file has been specified!");
  // "ERROR!" in 8x8 block letters of '#' from row 8, column 20 (the glyphs' eighth row is
  // empty): the top row of the E is a bar of seven cells.
  for (int row = 8; row <= 14; ++row) {
    SCOPED_TRACE(row);
    std::string r = tmux.row(row);
    ASSERT_GE(r.size(), 20u);
    EXPECT_EQ(r.substr(0, 19), std::string(19, ' '));
    EXPECT_NE(r.find('#'), std::string::npos);
  }
  EXPECT_EQ(tmux.row(8).substr(19, 7), "#######");
  // The pane ends only after stty has run, so waiting here ensures stty.txt is complete before it
  // is read.
  ASSERT_EQ(tmux.wait_exit(10000), 0);
  std::string stty = dir.read("stty.txt");
  // stty prints a mode that is off with a leading minus, so the blank in front rules out
  // "-icanon". The blank after echo likewise rules out echoe and echok.
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
}

TEST(DoorEndToEnd, MissingSettingsFileIsLoggedInVestryErr) {
  TempDir dir;
  std::string cmd =
      "cd '" + dir.path() + "' && '" + door + "' NOSUCH.CFG </dev/null >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // The error does not show in the exit code, so the log is what proves it.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = dir.read("VESTRY.ERR");
  // regex_match must cover the whole file, so a second entry or any stray text fails too.
  EXPECT_TRUE(std::regex_match(
      log,
      std::regex(
          "Vestry: ERROR #  53  in Line 10  ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n")))
      << log;
}

TEST(DoorEndToEnd, SamplePcboardNodeShowsTheVerdictLogsAndWritesBack) {
  TempDir dir;
  copy_node(dir, "pcboard");
  // The caller has already downloaded 100,000 bytes today.
  std::string users = dir.read("USERS.SYS");
  const uint32_t today = 100000;
  // Stores 100000 (0x000186A0) low byte first, as A0 86 01 00 at offsets 154 to 157, the order
  // int32_at reads.
  for (int i = 0; i < 4; ++i) users[154 + i] = static_cast<char>((today >> (8 * i)) & 0xFF);
  dir.write("USERS.SYS", users);
  const std::string users_before = users;

  TmuxSession::Options opt;
  opt.cwd = dir.path();
  TmuxSession tmux(door + " TALLIX.CFG", opt);
  ASSERT_TRUE(tmux.wait_for_text("Press any key to continue")) << tmux.capture();
  const std::string screen = tmux.capture();

  // The stats line is centred on its row.
  const std::string stats = "Current File Stats: PAT SAMPLE  -  Security Level: 20";
  int stats_row = 0;
  for (int r = 1; r <= 23; ++r)
    if (tmux.row(r).find(stats) != std::string::npos) stats_row = r;
  ASSERT_NE(stats_row, 0) << screen;
  // The text is 53 characters, so (80 - 53) / 2 - 1 = 12 in integer arithmetic: index 12, which is
  // column 13.
  EXPECT_EQ(tmux.row(stats_row).find(stats), (80 - stats.size()) / 2 - 1);
  // Separators are 63 double lines.
  std::string separator;
  // The double line takes several bytes in UTF-8, so the string is built by appending instead of
  // with a repeated char.
  for (int i = 0; i < 63; ++i) separator += "\u2550";
  EXPECT_NE(screen.find(separator), std::string::npos);
  EXPECT_NE(screen.find("You are within the required 5:1 File Ratio"), std::string::npos);
  EXPECT_NE(screen.find("You may download 2,097,152 bytes today"), std::string::npos);

  tmux.send_text("x");
  ASSERT_EQ(tmux.wait_exit(10000), 0);

  std::string log = dir.read("TALLIX.LOG");
  EXPECT_TRUE(std::regex_match(log, std::regex("PAT SAMPLE \\(20/1\\) \\d\\d-\\d\\d-\\d\\d: "
                                               "Status= FILE:OK / BYTE:OK  BYTES:2,097,152\r\n")))
      << log;
  // Strict mode: today's bytes become the daily limit less the allowance.
  std::string users_after = dir.read("USERS.SYS");
  ASSERT_EQ(users_after.size(), users_before.size());
  // The file held 100,000 before the run, so zero shows that the field was really rewritten.
  EXPECT_EQ(int32_at(users_after, 154), 0);
  EXPECT_EQ(users_after.substr(228, 8), users_before.substr(228, 8))
      << "byte totals handed back as read";
}

// Runs the door on the node without a terminal; returns the exit code.
int run_plain(const TempDir& dir) {
  // Standard input is /dev/null, so no key can ever arrive and the door has to finish by itself.
  std::string cmd =
      "cd '" + dir.path() + "' && '" + door + "' TALLIX.CFG </dev/null >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // A door killed by a signal gives -1, which no real exit code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DoorEndToEnd, FaultsGoThroughTheTrapAndLeaveTheBbsFilesUntouched) {
  struct Row {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*spoil)(const TempDir&);
    const char* logged;
  };
  const std::vector<Row> rows = {
      {"TALLIX.REQ missing",
       [](const TempDir& d) { std::filesystem::remove(d.file("TALLIX.REQ")); },
       "Vestry: ERROR #  53  in Line 0  ON "},
      {"settings short of the door's lines",
       [](const TempDir& d) {
         d.write("TALLIX.CFG",
                 "USERS.SYS\r\nThe Sample Board\r\nSam\r\nSysop\r\n\r\nTALLIX.LOG\r\n");
       },
       "Vestry: ERROR #  62  in Line 0  ON "},
      {"log in a missing directory",
       [](const TempDir& d) {
         std::string cfg = d.read("TALLIX.CFG");
         // 10 is the length of "TALLIX.LOG". If the sample stopped naming it, find would give npos
         // and replace would throw, so the row cannot pass unspoiled.
         cfg.replace(cfg.find("TALLIX.LOG"), 10, "NODIR/TALLIX.LOG");
         d.write("TALLIX.CFG", cfg);
       },
       "Vestry: ERROR #  76  in Line 0  ON "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    copy_node(dir, "pcboard");
    row.spoil(dir);
    // Taken after the spoiling and before the run, so any difference later is the door's doing.
    const std::string users = dir.read("USERS.SYS"), pcb = dir.read("PCBOARD.SYS"),
                      file = dir.read("USERS");
    EXPECT_EQ(run_plain(dir), 0);
    // rfind from position 0 is a prefix test; the date and time that follow vary from run to run.
    EXPECT_EQ(dir.read("VESTRY.ERR").rfind(row.logged, 0), 0u) << dir.read("VESTRY.ERR");
    EXPECT_EQ(dir.read("USERS.SYS"), users);
    EXPECT_EQ(dir.read("PCBOARD.SYS"), pcb);
    EXPECT_EQ(dir.read("USERS"), file);
  }
}

TEST(DoorEndToEnd, AnExcludedLevelLeavesNoTraceAndHandsTheValuesBack) {
  TempDir dir;
  copy_node(dir, "pcboard");
  std::string cfg = dir.read("TALLIX.CFG");
  // Puts the sample caller's own level, 20, in place of the five characters "/NONE", so this
  // caller is the excluded one.
  cfg.replace(cfg.find("/NONE"), 5, "/20");
  dir.write("TALLIX.CFG", cfg);
  const std::string users = dir.read("USERS.SYS");
  EXPECT_EQ(run_plain(dir), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("TALLIX.LOG")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("VESTRY.ERR")));
  const std::string after = dir.read("USERS.SYS");
  // Single fields are compared instead of the whole record, because a write-back also sets bytes
  // that depend on the clock.
  EXPECT_EQ(int32_at(after, 154), int32_at(users, 154)) << "today's bytes untouched";
  EXPECT_EQ(after.substr(145, 2), users.substr(145, 2)) << "level as read";
  EXPECT_EQ(after.substr(228, 8), users.substr(228, 8));
}

}  // namespace
}  // namespace tallix::test
