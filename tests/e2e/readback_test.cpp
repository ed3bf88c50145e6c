// What the BBS takes back from the door's write-back. Each BBS reads back only some
// fields of the drop file, some of them as changes: Synchronet charges any increase of
// DOOR.SYS line 30 (the kilobytes downloaded today) against the caller's credits; WWIV
// reads nothing back. The tests run the built door on the drop file as each BBS writes
// it, then read the result back as that BBS does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/e2e/bbs_emulation.h"

namespace tallix::test {
namespace {

using namespace bbs;
using remote::CONTINUE_PROMPT;

enum class Leave { KEY, HANG_UP };

// Runs the door on its standard input/output (FD), on a pseudo-terminal that is also its
// controlling terminal, as a stdio door; the caller answers the probe and either presses a
// key at the pause or the BBS hangs up. Returns what the caller saw.
std::string run_stdio_door(const std::string& cwd, Leave leave,
                           const std::vector<std::string>& env = {}) {
  PtyPair caller;
  Launch l;
  l.cwd = cwd;
  l.args = {"TALLIX.CFG", "FD"};
  l.stdio_fd = caller.slave();
  l.stderr_fd = caller.slave();
  l.controlling_tty = true;
  l.env = env;
  l.env.push_back("TERM=xterm");
  pid_t pid = launch(l);
  std::string seen = remote::meet_probe(caller, true);
  seen += caller.read_until(CONTINUE_PROMPT, 8000);
  EXPECT_NE(seen.find(CONTINUE_PROMPT), std::string::npos) << seen;
  if (leave == Leave::KEY) {
    caller.write("x");
    ChildResult r = wait_child(pid, 10000);
    EXPECT_EQ(r.exit_code, 0);
  } else {
    Ending e = synchronet_hang_up(pid);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.exit_code, 0);
    EXPECT_EQ(e.signals_sent, 1) << "the door outlived the SIGHUP";
  }
  return seen;
}

// ---- Synchronet, a DOOR.SYS door with "Program Can Modify User Data" ----

struct SyncCase {
  const char* name;
  Account account;
  Leave leave;
  DoorSysType type = DoorSysType::EXTENDED_52;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

Account with(Account a, void (*change)(Account&)) {
  change(a);
  return a;
}

class SynchronetDoorSys : public ::testing::TestWithParam<SyncCase> {};

// Whatever the verdict and however the caller leaves, the account the BBS ends up with is
// the one it had: nothing is charged, no count or date moves, the flags and time credits
// stay.
TEST_P(SynchronetDoorSys, ReadBackChangesNothingAndChargesNothing) {
  const SyncCase& c = GetParam();
  TempDir bbs;
  install_door(bbs, "xtrn/tallix", "%SBBSNODE%DOOR.SYS");
  const std::string written = synchronet_door_sys(c.account, 3, "PAT SAMPLE", 60, c.type);
  const std::string drop = bbs.write("node3/DOOR.SYS", written);
  // The read-back itself, on the file as the BBS wrote it, gives the account unchanged.
  ASSERT_EQ(synchronet_read_back(c.account, written, c.type), c.account);
  age_file(drop);

  // A native door gets the node directory as SBBSNODE, and no PCBoard variables.
  std::string seen =
      run_stdio_door(bbs.file("xtrn/tallix"), c.leave, synchronet_native_env(bbs.path(), 3));
  EXPECT_NE(seen.find("Current File Stats: PAT SAMPLE"), std::string::npos) << seen;

  ASSERT_TRUE(rewritten_since_aged(drop)) << "DOOR.SYS was not written back";
  const std::string back = bbs.read("node3/DOOR.SYS");
  const std::vector<std::string> lines = plain_lines(back);
  ASSERT_EQ(lines.size(), c.type == DoorSysType::EXTENDED_52 ? 52u : 32u) << back;
  EXPECT_EQ(lines[29], std::to_string(c.account.today_download_bytes / 1024))
      << "today's kilobytes changed: the BBS charges an increase";
  EXPECT_EQ(synchronet_read_back(c.account, back, c.type), c.account) << back;
}

INSTANTIATE_TEST_SUITE_P(
    Callers, SynchronetDoorSys,
    ::testing::Values(
        SyncCase{"WithinTheRatio", Account{}, Leave::KEY},
        SyncCase{"OverTheFileRatio", with(Account{}, [](Account& a) { a.downloads = 40; }),
                 Leave::KEY},
        SyncCase{"NoUploads", with(Account{}, [](Account& a) { a.uploads = 0; }), Leave::KEY},
        SyncCase{"AboveTheSysopLevel", with(Account{}, [](Account& a) { a.level = 99; }),
                 Leave::KEY},
        SyncCase{"NoFlagsAndLargeTimeCredits",
                 with(Account{},
                      [](Account& a) {
                        a.flags = "";
                        a.time_credits = 32767;
                      }),
                 Leave::KEY},
        SyncCase{"OverTheRatioAndHungUp", with(Account{}, [](Account& a) { a.downloads = 40; }),
                 Leave::HANG_UP},
        SyncCase{"OverTheByteRatio",
                 with(Account{}, [](Account& a) { a.download_bytes = 40 * 1024 * 1024; }),
                 Leave::KEY},
        SyncCase{"NothingDownloadedToday",
                 with(Account{}, [](Account& a) { a.today_download_bytes = 0; }), Leave::KEY},
        SyncCase{"ThirtyOneLines", Account{}, Leave::KEY, DoorSysType::ORIGINAL_31},
        SyncCase{"ThirtyOneLinesOverTheRatio",
                 with(Account{}, [](Account& a) { a.downloads = 40; }), Leave::KEY,
                 DoorSysType::ORIGINAL_31}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Synchronet, a PCBoard door ----

constexpr size_t USERS_SYS_WRITTEN = 39;
constexpr size_t USERS_SYS_LEVEL = 145;
constexpr size_t USERS_SYS_EXPIRES = 222;  // days since 1900, as Synchronet stores it
constexpr size_t PCB_USER_RECORD = 23;
constexpr size_t USER_EXPIRATION = 185;

struct PcbReadBack {
  bool read = false;
  int level = -1;
  int expires = -1;
};

// Synchronet's read-back of USERS.SYS: nothing unless offset 39 holds 1; then the level at
// offset 145 (below the sysop level) and the expiry at 222.
PcbReadBack synchronet_users_sys_read_back(const std::string& bytes) {
  PcbReadBack r;
  if (bytes.size() < 224 || bytes[USERS_SYS_WRITTEN] != 1) return r;
  r.read = true;
  int level = remote::int16_at(bytes, USERS_SYS_LEVEL);
  if (level < SYNCHRONET_SYSOP_LEVEL) r.level = level;
  r.expires = remote::int16_at(bytes, USERS_SYS_EXPIRES);
  return r;
}

// The sample PCBoard node as Synchronet leaves it (offset 39 of USERS.SYS 0, an expiry
// at 222), with `expiration` (YYMMDD) in the caller's users-file record.
struct PcbCase {
  const char* name;
  const char* expiration;
  int level_landed;
};

TEST(SynchronetPcboard, TheLevelLandsAndTheExpiryIsKept) {
  const std::vector<PcbCase> cases = {
      {"not expired", "791231", 20},
      {"never expires", "000000", 20},
      {"expired", "240101", 10},  // the sample's expired level
  };
  for (const PcbCase& c : cases) {
    SCOPED_TRACE(c.name);
    remote::RemoteNode node;
    std::string users_sys = node.dir().read("USERS.SYS");
    users_sys[USERS_SYS_WRITTEN] = 0;
    const auto expires = static_cast<int16_t>(46387);  // 2027-01-01, as the field's 16 bits
    users_sys[USERS_SYS_EXPIRES] = static_cast<char>(expires & 0xff);
    users_sys[USERS_SYS_EXPIRES + 1] = static_cast<char>(expires >> 8);
    node.dir().write("USERS.SYS", users_sys);
    ASSERT_FALSE(synchronet_users_sys_read_back(users_sys).read);
    const int record = remote::int16_at(node.pcboard_sys(), PCB_USER_RECORD);
    std::string users = node.dir().read("USERS");
    users.replace(static_cast<size_t>(record - 1) * 400 + USER_EXPIRATION, 6, c.expiration);
    node.dir().write("USERS", users);

    PtyPair caller;
    Launch l;
    l.cwd = node.path();
    l.args = {"TALLIX.CFG"};
    l.env = {"TALLIX_COM1=" + caller.slave_path(), "TERM=xterm"};
    pid_t pid = launch(l);
    remote::meet_probe(caller, true);
    ASSERT_NE(caller.read_until(CONTINUE_PROMPT, 8000).find(CONTINUE_PROMPT), std::string::npos);
    caller.write("x");
    ASSERT_EQ(wait_child(pid, 10000).exit_code, 0);

    PcbReadBack r = synchronet_users_sys_read_back(node.dir().read("USERS.SYS"));
    EXPECT_TRUE(r.read) << "offset 39 does not say the file was updated";
    EXPECT_EQ(r.level, c.level_landed);
    EXPECT_EQ(r.expires, expires) << "the expiry Synchronet wrote was overwritten";
  }
}

// ---- ENiGMA½: DOOR.SYS with lines 28 to 30 at 0, deleted unread after the door ----
// The byte figures come from the totals in kilobytes on lines 48 and 49.

TEST(EnigmaDoorSys, NothingIsInventedAndNothingIsLeftBesideTheDropFile) {
  TempDir bbs;
  install_door(bbs, "doors/tallix", bbs.file("drop/node2/DOOR.SYS"));
  const std::string written = enigma_door_sys(2, "PAT SAMPLE", 20);
  const std::string drop = bbs.write("drop/node2/DOOR.SYS", written);
  age_file(drop);

  std::string seen = run_stdio_door(bbs.file("doors/tallix"), Leave::KEY);
  EXPECT_NE(seen.find("Current File Stats: PAT SAMPLE"), std::string::npos) << seen;
  EXPECT_NE(seen.find("BYTES:  Downloaded -  52,428,800"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Maximum Daily Download Bytes: 1,023,998,976"), std::string::npos) << seen;

  ASSERT_TRUE(rewritten_since_aged(drop));
  const std::vector<std::string> before = plain_lines(written);
  const std::vector<std::string> after = plain_lines(bbs.read("drop/node2/DOOR.SYS"));
  ASSERT_EQ(after.size(), before.size());
  for (int line : {28, 29, 30, 31, 47, 48, 49})
    EXPECT_EQ(after[line - 1], before[line - 1]) << "line " << line;
  // ENiGMA½ deletes DOOR.SYS after the door: nothing else may be left in the node's folder.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(bbs.file("drop/node2")))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"DOOR.SYS"});
  // The log lands in the door's working directory.
  EXPECT_NE(bbs.read("doors/tallix/TALLIX.LOG").find("PAT SAMPLE"), std::string::npos);
}

// ---- WWIV: a chain from the BBS root, lower-case drop files, nothing read back ----
// WWIV passes its drop files on to the doors that run after this one in the same call and
// deletes them at logoff: what the door leaves there must still be what WWIV wrote.

TEST(WwivChain, TheDropFilesStayAsWrittenAndNothingIsLeftBesideThem) {
  TempDir bbs;
  install_door(bbs, "doors/tallix", bbs.path() + "/e/%WWIV_INSTANCE%/temp/door.sys");
  const std::string door_sys = wwiv_door_sys(1, "PAT SAMPLE", 20);
  const std::string chain_txt = wwiv_chain_txt("PAT SAMPLE", 20);
  const std::string drop = bbs.write(wwiv_temp(1) + "/door.sys", door_sys);
  bbs.write(wwiv_temp(1) + "/chain.txt", chain_txt);
  age_file(drop);

  PtyPair caller;
  Launch l;
  l.cwd = bbs.path();
  l.command = {
      "/bin/bash", "-c",
      "cd " + bbs.file("doors/tallix") + " && " + remote::tallix_program() + " TALLIX.CFG FD"};
  l.stdio_fd = caller.slave();
  l.stderr_fd = caller.slave();
  l.controlling_tty = true;
  l.env = wwiv_env(bbs.path(), 1);
  l.env.push_back("TERM=ansi");
  pid_t pid = launch(l);
  std::string seen = remote::meet_probe(caller, true);
  ASSERT_NE(seen.find("\x1b[6n"), std::string::npos) << "no probe: the caller was taken as local";
  seen += caller.read_until(CONTINUE_PROMPT, 8000);
  ASSERT_NE(seen.find(CONTINUE_PROMPT), std::string::npos) << seen;
  caller.write("x");
  ASSERT_EQ(wait_child(pid, 10000).exit_code, 0);
  EXPECT_EQ(seen.find("HOME=Help"), std::string::npos) << "status lines on the caller's screen";

  // door.sys keeps WWIV's own forms: the port without its colon, "Never." as the last call.
  const std::vector<std::string> before = plain_lines(door_sys);
  const std::vector<std::string> after = plain_lines(bbs.read(wwiv_temp(1) + "/door.sys"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i + 1 == 19) continue;  // the minutes left
    EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
  }
  EXPECT_EQ(bbs.read(wwiv_temp(1) + "/chain.txt"), chain_txt);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(bbs.file(wwiv_temp(1))))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"chain.txt", "door.sys"}));
  // The door ran in its own folder: its log there, nothing in the BBS root.
  EXPECT_NE(bbs.read("doors/tallix/TALLIX.LOG").find("PAT SAMPLE"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bbs.file("VESTRY.ERR")));
  EXPECT_FALSE(std::filesystem::exists(bbs.file("TALLIX.LOG")));
}

}  // namespace
}  // namespace tallix::test
