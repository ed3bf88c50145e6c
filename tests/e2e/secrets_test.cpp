// The caller's password is carried for the write-back only: it never shows on the local
// console, never reaches the caller's line, a log or VESTRY.ERR, and comes back unchanged
// in the drop file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/pty.h"
#include "tests/support/tempdir.h"
#include "tests/support/tmux.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using namespace remote;

// Its eight characters are fewer than the 12 and 13 bytes of the PCBoard fields, so those tests
// also check the padding. It mixes upper and lower case, so the exact comparisons after a session
// notice a change of case.
const std::string kPassword = "Qx7Zvw9k";

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, and record files and terminal output may hold bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// True when text holds the password in any letter case.
bool holds_password(const std::string& text) {
  return lower(text).find(lower(kPassword)) != std::string::npos;
}

// Each session works on its own copy, so planting the password and the door's write-back leave the
// sample folder alone.
void copy_node(const std::string& folder, const TempDir& dir) { copy_sample(folder, dir.path()); }

// Every file of the node that the door writes to or may write to, besides the drop file:
// none of them may hold the password.
void expect_no_password_in_files(const TempDir& dir, const std::vector<std::string>& drop_files) {
  // Call this only after the door has ended, or a file still to be written would be missed. The
  // walk goes into subdirectories too.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename();
    // The match is on the bare file name, exact in case. A copy of the drop file left under
    // another name is therefore still searched.
    if (std::find(drop_files.begin(), drop_files.end(), name) != drop_files.end()) continue;
    SCOPED_TRACE(name);
    EXPECT_FALSE(holds_password(read_file(e.path()))) << "the password is in " << name;
  }
}

struct LocalCase {
  const char* folder;
  const char* drop;
  int line;  // the password's line
};

TEST(Secrets, ALocalSessionNeverShowsThePasswordAndHandsItBackUnchanged) {
  const std::vector<LocalCase> cases = {
      {"callinfo", "CALLINFO.BBS", 7},
      {"sfdoors", "SFDOORS.DAT", 3},
      {"tribbs", "TRIBBS.SYS", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir dir;
    copy_node(c.folder, dir);
    dir.write(c.drop, with_line(dir.read(c.drop), c.line, kPassword));
    TmuxSession::Options opt;
    opt.cwd = dir.path();
    TmuxSession tmux(tallix_program() + " TALLIX.CFG", opt);
    // The pause has to be on screen before the capture, since a blank screen would pass the
    // password check without proving anything.
    ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", 8000)) << tmux.capture();
    EXPECT_FALSE(holds_password(tmux.capture())) << tmux.capture();
    tmux.send_text("x");
    ASSERT_EQ(tmux.wait_exit(10000), 0);
    EXPECT_FALSE(holds_password(tmux.capture()));
    // Without a log the search below would pass with the most likely leak never looked at.
    EXPECT_TRUE(fs::exists(dir.file("TALLIX.LOG")));
    expect_no_password_in_files(dir, {c.drop});
    // Unlike holds_password, this comparison minds case: a password handed back in capitals fails
    // here.
    EXPECT_EQ(line_of(dir.read(c.drop), c.line), kPassword);
  }
}

// Overwrites a fixed-width field in place, so the offsets behind it stay valid. Text shorter than
// width is padded with fill and longer text is cut: 8 characters in a width of 13 get 5 fill
// bytes. The field must lie within bytes; an offset past the end throws.
std::string with_field(std::string bytes, size_t offset, size_t width, const std::string& text,
                       char fill) {
  std::string field = text;
  field.resize(width, fill);
  bytes.replace(offset, width, field);
  return bytes;
}

TEST(Secrets, APcboardLocalSessionKeepsBothRecordsPasswords) {
  TempDir dir;
  copy_node("pcboard", dir);
  dir.write("USERS.SYS", with_field(dir.read("USERS.SYS"), 91, 13, kPassword, '\0'));
  dir.write("PCBOARD.SYS", with_field(dir.read("PCBOARD.SYS"), 40, 12, kPassword, ' '));
  TmuxSession::Options opt;
  opt.cwd = dir.path();
  TmuxSession tmux(tallix_program() + " TALLIX.CFG", opt);
  ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", 8000)) << tmux.capture();
  EXPECT_FALSE(holds_password(tmux.capture())) << tmux.capture();
  tmux.send_text("x");
  ASSERT_EQ(tmux.wait_exit(10000), 0);
  expect_no_password_in_files(dir, {"USERS.SYS", "PCBOARD.SYS"});
  // The NULs are built by count because a string literal would end at the first one.
  EXPECT_EQ(dir.read("USERS.SYS").substr(91, 13), kPassword + std::string(5, '\0'));
  EXPECT_EQ(dir.read("PCBOARD.SYS").substr(40, 12), kPassword + "    ");
}

TEST(Secrets, TheSysopConsoleAndTheCallerNeverSeeThePassword) {
  // DOOR.SYS, a remote caller on COM1, the sysop's console on the door's own terminal.
  TempDir dir;
  copy_node("doorsys", dir);
  dir.write("DOOR.SYS", with_line(dir.read("DOOR.SYS"), 14, kPassword));
  PtyPair caller;
  TmuxSession::Options opt;
  opt.cwd = dir.path();
  opt.env["TALLIX_CONSOLE"] = "-";
  opt.env["TALLIX_COM1"] = caller.slave_path();
  TmuxSession tmux(tallix_program() + " TALLIX.CFG", opt);
  // Everything read from the caller's line is gathered in one string, so the final search also
  // finds a password split between two reads.
  std::string seen = meet_probe(caller, true, 5000);
  ASSERT_NE(seen.find("\x1b[6n"), std::string::npos) << seen;
  seen += caller.read_until(CONTINUE_PROMPT, 5000);
  ASSERT_NE(seen.find(CONTINUE_PROMPT), std::string::npos) << seen;
  ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", 5000)) << tmux.capture();
  EXPECT_FALSE(holds_password(tmux.capture())) << tmux.capture();
  // The key-help page and back: neither view of the status bar shows it.
  tmux.send_keys({"Home"});
  ASSERT_TRUE(tmux.wait_for_text("F10=Chat", 3000)) << tmux.capture();
  EXPECT_FALSE(holds_password(tmux.capture()));
  tmux.send_keys({"Home"});
  caller.write("x");
  ASSERT_EQ(tmux.wait_exit(10000), 0);
  seen += caller.read_for(300);
  EXPECT_FALSE(holds_password(seen)) << "the caller was sent the password";
  EXPECT_FALSE(holds_password(tmux.capture()));
  expect_no_password_in_files(dir, {"DOOR.SYS"});
  EXPECT_EQ(line_of(dir.read("DOOR.SYS"), 14), kPassword);
}

TEST(Secrets, AnErrorAfterTheDropFileWasReadKeepsThePasswordOutOfVestryErr) {
  struct Row {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the rows capture nothing.
    void (*spoil)(const TempDir&);
  };
  const std::vector<Row> rows = {
      {"requirements file missing", [](const TempDir& d) { fs::remove(d.file("TALLIX.REQ")); }},
      {"log in a missing directory",
       [](const TempDir& d) { set_log(d.path(), "NODIR/TALLIX.LOG"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    copy_node("tribbs", dir);
    dir.write("TRIBBS.SYS", with_line(dir.read("TRIBBS.SYS"), 3, kPassword));
    row.spoil(dir);
    // Taken after the spoiling and before the start, so the last comparison shows that a session
    // ending in an error leaves the whole drop file as it was.
    const std::string drop = dir.read("TRIBBS.SYS");
    TmuxSession::Options opt;
    opt.cwd = dir.path();
    TmuxSession tmux(tallix_program() + " TALLIX.CFG", opt);
    ASSERT_TRUE(tmux.wait_for_text("Aborting", 5000)) << tmux.capture();
    EXPECT_FALSE(holds_password(tmux.capture())) << tmux.capture();
    ASSERT_EQ(tmux.wait_exit(10000), 0);
    // The error file must exist, or the search of the directory would say nothing about it.
    ASSERT_TRUE(fs::exists(dir.file("VESTRY.ERR")));
    expect_no_password_in_files(dir, {"TRIBBS.SYS"});
    EXPECT_EQ(dir.read("TRIBBS.SYS"), drop);
  }
}

}  // namespace
}  // namespace tallix::test
