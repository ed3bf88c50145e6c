// The door in a BBS directory shared with other accounts: links planted by another user
// are not followed, a file of the BBS's account keeps its owner (or is not touched), and a
// change the BBS makes to the caller's record during the session is not undone.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/data/remote/remote_node.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using namespace remote;

constexpr uid_t BBS_UID = 4242;    // the BBS's account, owner of its files
constexpr uid_t DOOR_UID = 65534;  // nobody: the door's own account

// Whether `uid` can run the built door at all: a tree under a private home (/root is 0700)
// keeps every other account out of it, which says nothing of the door.
bool door_runs_as(uid_t uid) {
  const pid_t pid = fork_child({.as_uid = static_cast<int>(uid)}, [] {
    return ::access(tallix_program().c_str(), X_OK) == 0 ? 0 : 1;
  });
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the door as start_door does; with `as_uid` set, under that user and group.
pid_t start_door_as(const std::string& cwd, int tty_fd, int as_uid) {
  std::vector<std::string> unset = {"TALLIX_CONSOLE"};
  for (int n = 0; n <= 8; ++n) unset.push_back("TALLIX_COM" + std::to_string(n));
  return spawn({tallix_program(), "TALLIX.CFG", "FD"}, {.cwd = cwd,
                                                        .stdin_fd = tty_fd,
                                                        .stdout_fd = tty_fd,
                                                        .new_session = true,
                                                        .controlling_tty = tty_fd,
                                                        .unset_env = unset,
                                                        .as_uid = as_uid});
}

// A session with a caller on the door's standard input/output. `at_pause` runs while the
// door waits at its last prompt; then the caller presses a key and the door ends. Without
// `pauses`, the door is expected to end at the error trap before it.
template <class F>
void run_session(const std::string& cwd, int as_uid, F&& at_pause, bool pauses = true) {
  PtyPair caller;
  pid_t pid = start_door_as(cwd, caller.slave(), as_uid);
  std::string got = meet_probe(caller, true);
  ASSERT_NE(got.find("\x1b[6n"), std::string::npos) << got;
  if (pauses) {
    got = caller.read_until(CONTINUE_PROMPT, 5000);
    ASSERT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << got;
    at_pause();
    caller.write("x");
  }
  ChildResult r = wait_child(pid, 8000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
}

std::string vestry_err(const std::string& cwd) {
  return fs::exists(cwd + "/VESTRY.ERR") ? read_file(cwd + "/VESTRY.ERR") : std::string();
}

// The DOOR.SYS sample node in a fresh directory.
struct DoorSysNode {
  TempDir dir;
  std::string node;
  DoorSysNode() {
    node = dir.mkdir("node");
    copy_sample("doorsys", node);
  }
};

TEST(SharedDirectoryDoor, ADropFileSwappedForALinkDuringTheSessionIsNotWrittenThrough) {
  DoorSysNode n;
  const std::string secret = n.dir.write("private/shadow", "root:only:text\n");
  const std::string drop = n.node + "/DOOR.SYS";
  run_session(n.node, -1, [&] {
    fs::remove(drop);
    fs::create_symlink(secret, drop);
  });
  EXPECT_EQ(read_file(secret), "root:only:text\n");
  EXPECT_TRUE(fs::is_symlink(drop));
  const std::string err = vestry_err(n.node);
  EXPECT_EQ(err.rfind("Vestry: ERROR #  75  in Line 30 ", 0), 0u) << err;
}

TEST(SharedDirectoryDoor, ALogLinkOfAnotherUserIsPassedOverAndALinkAsNamedRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
  struct Row {
    const char* name;
    const char* link_name;
    uid_t link_owner;
    bool logged;  // the line went to a TALLIX.LOG of its own
  } rows[] = {
      {"another user's tallix.log beside TALLIX.LOG", "tallix.log", BBS_UID, true},
      {"a link named TALLIX.LOG", "TALLIX.LOG", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSysNode n;
    const std::string profile = n.dir.write("home/.profile", "export PATH=/usr/bin\n");
    const std::string link = n.node + "/" + row.link_name;
    fs::create_symlink(profile, link);
    ASSERT_EQ(::lchown(link.c_str(), row.link_owner, row.link_owner), 0);
    run_session(
        n.node, -1, [] {}, row.logged);
    EXPECT_EQ(read_file(profile), "export PATH=/usr/bin\n")
        << "the log was written through the link";
    EXPECT_TRUE(fs::is_symlink(link));
    if (row.logged) {
      EXPECT_NE(read_file(n.node + "/TALLIX.LOG").find("Status="), std::string::npos);
      EXPECT_EQ(vestry_err(n.node), "");
    } else {
      const std::string err = vestry_err(n.node);
      EXPECT_EQ(err.rfind("Vestry: ERROR #  75 ", 0), 0u) << err;
    }
  }
}

TEST(SharedDirectoryDoor, ACallerLogThatIsALinkIsRefusedAndItsTargetKeptWhole) {
  // The sample PCBoard node logging to the BBS's caller log of node 1 (CALLER1), which
  // someone made a link to a file of theirs.
  RemoteNode node;
  set_log(node.path(), "CALLER");
  const std::string target = node.dir().write("private/notes", std::string(100, 'n'));
  fs::create_symlink(target, node.path() + "/CALLER1");
  run_session(
      node.path(), -1, [] {}, false);
  EXPECT_EQ(read_file(target), std::string(100, 'n'));
  EXPECT_TRUE(fs::is_symlink(node.path() + "/CALLER1"));
  const std::string err = vestry_err(node.path());
  EXPECT_EQ(err.rfind("Vestry: ERROR #  75 ", 0), 0u) << err;
}

TEST(SharedDirectoryDoor, TheBbssDropFileKeepsItsOwnerWhenTheDoorRunsAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the door as another user needs root";
  if (!door_runs_as(DOOR_UID))
    GTEST_SKIP() << "user " << DOOR_UID << " cannot reach " << tallix_program()
                 << " (a build under a private directory)";
  struct Row {
    const char* name;
    mode_t dir_mode;
    mode_t drop_mode;
    bool written;
  } rows[] = {
      {"sticky node directory, a drop file the door may write", 01777, 0666, true},
      {"writable node directory, a drop file the door may write", 0777, 0666, true},
      {"writable node directory, a drop file the door may not write", 0777, 0644, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DoorSysNode n;
    ASSERT_EQ(::chmod(n.dir.path().c_str(), 0755), 0);
    const std::string drop = n.node + "/DOOR.SYS";
    for (const auto& e : fs::directory_iterator(n.node)) {
      ASSERT_EQ(::chown(e.path().c_str(), BBS_UID, BBS_UID), 0);
      ASSERT_EQ(::chmod(e.path().c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod(drop.c_str(), row.drop_mode), 0);
    ASSERT_EQ(::chown(n.node.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(n.node.c_str(), row.dir_mode), 0);
    const std::string before = read_file(drop);
    struct stat old {};
    ASSERT_EQ(::stat(drop.c_str(), &old), 0);
    run_session(n.node, static_cast<int>(DOOR_UID), [] {});
    struct stat now {};
    ASSERT_EQ(::lstat(drop.c_str(), &now), 0);
    EXPECT_EQ(now.st_uid, BBS_UID) << "the BBS lost its drop file";
    EXPECT_EQ(now.st_gid, BBS_UID);
    EXPECT_EQ(now.st_mode & 07777, row.drop_mode);
    EXPECT_EQ(now.st_ino, old.st_ino);
    const std::string after = read_file(drop);
    const std::string err = vestry_err(n.node);
    if (row.written) {
      EXPECT_NE(after, before) << "nothing was written back";
      EXPECT_EQ(after.rfind("COM1:\r\n", 0), 0u);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(err.rfind("Vestry: ERROR #  70  in Line 30 ", 0), 0u) << err;
    }
    std::vector<std::string> temporaries;
    for (const auto& e : fs::directory_iterator(n.node))
      if (e.path().filename().string().find(".tmp") != std::string::npos)
        temporaries.push_back(e.path());
    EXPECT_TRUE(temporaries.empty()) << temporaries.front();
  }
}

TEST(SharedDirectoryDoor, TheBbssChangeToTheCallersRecordDuringTheSessionIsKept) {
  // The sample USERS.SYS node: while the caller sits at the last prompt, the BBS renames
  // the caller in the users file, gives a new level and sets a byte of its own.
  RemoteNode node;
  const std::string users = node.path() + "/USERS";
  const int record = int16_at(node.pcboard_sys(), 23);
  ASSERT_GE(record, 1);
  const size_t at = static_cast<size_t>(record - 1) * 400;
  const std::string before = read_file(users);
  ASSERT_GE(before.size(), at + 400);
  std::string changed = before;
  changed.replace(at, 25, "PATRICIA Q PUBLIC        ");
  changed[at + 107] = static_cast<char>(static_cast<uint8_t>(changed[at + 107]) + 1);
  changed[at + 300] = 'Z';
  run_session(node.path(), -1, [&] {
    std::fstream f(users, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(changed.data() + at, 400);
  });
  const std::string after = read_file(users);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(at, 25), "PATRICIA Q PUBLIC        ");
  EXPECT_EQ(after[at + 107], changed[at + 107]) << "the level the BBS gave was undone";
  EXPECT_EQ(after[at + 300], 'Z');
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
}

}  // namespace
}  // namespace tallix::test
