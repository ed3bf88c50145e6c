// The write-back meets a full disk or a read-only directory: the old drop file stays whole
// and VESTRY.ERR (in the door's current directory) says why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/putsys.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/pty.h"
#include "tests/support/sample_node.h"
#include "tests/support/tempdir.h"

namespace tallix::test {
namespace {

namespace fs = std::filesystem;
using namespace remote;

// A tiny file system of its own for the drop file, mounted for one test.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& where) : path_(where) {
    fs::create_directories(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  // Writes until the file system has no room left.
  void fill() {
    std::ofstream out(path_ + "/FILLER", std::ios::binary);
    const std::string block(512, 'F');
    for (int i = 0; i < 4096 && out; ++i) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      out.flush();
    }
  }
  // Remounts the file system read-only; false when it cannot be.
  bool make_read_only() {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// The DOOR.SYS sample node, its drop file on a disk of its own named by an absolute path.
struct SplitNode {
  TempDir dir;
  std::string cwd;
  std::unique_ptr<SmallDisk> disk;

  explicit SplitNode(const std::string& folder, const std::vector<std::string>& drop_files) {
    cwd = dir.mkdir("node");
    copy_sample(folder, cwd);
    disk = std::make_unique<SmallDisk>(dir.path() + "/bbs");
    if (!disk->mounted()) return;
    for (const auto& f : drop_files) {
      fs::copy_file(cwd + "/" + f, disk->path() + "/" + f);
      fs::remove(cwd + "/" + f);
    }
    set_drop_file(cwd, disk->path() + "/" + drop_files.front());
  }
};

// A remote caller on the door's standard input/output: meets the probe, presses a key at
// the pause, and waits for the door to end.
void run_session_with_caller(const std::string& cwd) {
  PtyPair caller;
  pid_t pid = start_door(cwd, {"TALLIX.CFG", "FD"}, caller.slave());
  std::string got = meet_probe(caller, true);
  ASSERT_NE(got.find("\x1b[6n"), std::string::npos) << got;
  got = caller.read_until(CONTINUE_PROMPT, 5000);
  ASSERT_NE(got.find(CONTINUE_PROMPT), std::string::npos) << got;
  caller.write("x");
  ChildResult r = wait_child(pid, 8000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
}

std::string vestry_err(const std::string& cwd) {
  return fs::exists(cwd + "/VESTRY.ERR") ? read_file(cwd + "/VESTRY.ERR") : std::string();
}

struct DiskCase {
  const char* name;
  bool read_only;  // else: the disk is full
  const char* logged;
};

class WriteBackFault : public ::testing::TestWithParam<DiskCase> {};

TEST_P(WriteBackFault, TheOldDropFileStaysWholeAndVestryErrSaysWhy) {
  const DiskCase& c = GetParam();
  SplitNode node("doorsys", {"DOOR.SYS"});
  if (!node.disk->mounted()) GTEST_SKIP() << node.disk->why();
  const std::string drop = node.disk->path() + "/DOOR.SYS";
  const std::string before = read_file(drop);
  if (c.read_only) {
    if (!node.disk->make_read_only())
      GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  } else {
    node.disk->fill();
  }
  run_session_with_caller(node.cwd);
  EXPECT_EQ(read_file(drop), before) << "the drop file was changed or cut";
  // No temporary is left behind beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(node.disk->path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = c.read_only
                                                ? std::vector<std::string>{"DOOR.SYS"}
                                                : std::vector<std::string>{"DOOR.SYS", "FILLER"};
  EXPECT_EQ(names, expected);
  const std::string log = vestry_err(node.cwd);
  EXPECT_TRUE(std::regex_match(
      log,
      std::regex(std::string(c.logged) + " ON \\d\\d-\\d\\d-\\d{4} AT \\d\\d:\\d\\d:\\d\\d\r\n")))
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Disks, WriteBackFault,
    ::testing::Values(DiskCase{"full", false, "Vestry: ERROR #  61  in Line 30 "},
                      DiskCase{"read_only", true, "Vestry: ERROR #  70  in Line 30 "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WriteBackFaultPcboard, ReadOnlyRecordsAreLeftAsTheyWereAndLogged) {
  // USERS.SYS and its PCBOARD.SYS, PCBOARD.DAT and users file on a read-only disk: records
  // are written in place, and the first that cannot be opened stops the write-back.
  SplitNode node("pcboard", {"USERS.SYS", "PCBOARD.SYS", "PCBOARD.DAT", "USERS"});
  if (!node.disk->mounted()) GTEST_SKIP() << node.disk->why();
  // PCBOARD.DAT names the users file by a relative path: make it absolute.
  std::string dat = read_file(node.disk->path() + "/PCBOARD.DAT");
  const size_t at = dat.find("\r\nUSERS\r\n");
  ASSERT_NE(at, std::string::npos);
  dat.replace(at + 2, 5, node.disk->path() + "/USERS");
  std::ofstream(node.disk->path() + "/PCBOARD.DAT", std::ios::binary) << dat;
  // A remote caller, on the door's standard input/output.
  std::string sys = read_file(node.disk->path() + "/PCBOARD.SYS");
  sys.replace(PCB_CONNECT_SPEED, 5, "9600 ");
  sys[PCB_COM_PORT] = '1';
  std::ofstream(node.disk->path() + "/PCBOARD.SYS", std::ios::binary) << sys;
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(node.disk->path()))
    before[e.path().filename()] = read_file(e.path());
  if (!node.disk->make_read_only())
    GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  run_session_with_caller(node.cwd);
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(node.disk->path()))
    after[e.path().filename()] = read_file(e.path());
  EXPECT_TRUE(after == before) << "a BBS file changed";
  const std::string log = vestry_err(node.cwd);
  EXPECT_EQ(log.rfind("Vestry: ERROR #  70  in Line 51  ON ", 0), 0u) << log;
}

TEST(WriteBackFaultPcboard, AReadOnlyCurrentDirectoryStillEndsTheTrapWithExitZero) {
  // VESTRY.ERR cannot be written: the error screen was the only report, and the door
  // still ends at once with exit code 0, every file as it was.
  TempDir dir;
  SmallDisk disk(dir.path() + "/node");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  copy_sample("tribbs", disk.path());
  fs::remove(disk.path() + "/TALLIX.REQ");
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(disk.path()))
    before[e.path().filename()] = read_file(e.path());
  if (!disk.make_read_only()) GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);
  const int64_t t0 = steady_ms();
  ChildResult r = wait_child(start_door(disk.path(), {"TALLIX.CFG"}, -1), 8000);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(steady_ms() - t0, 5000);
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(disk.path()))
    after[e.path().filename()] = read_file(e.path());
  EXPECT_TRUE(after == before);
}

TEST(WriteBackFaultLog, ALogLineThatDoesNotFitLeavesNoPieceOfItselfBehind) {
  // TALLIX.LOG on a disk with room for only a few more bytes: the door's line is cut by
  // the full disk, the trap reports 61, and the log keeps its lines whole, so that the
  // next node's line does not run on from a piece of this one.
  TempDir dir;
  const std::string cwd = dir.mkdir("node");
  copy_sample("tribbs", cwd);
  SmallDisk disk(dir.path() + "/logs");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  set_log(cwd, disk.path() + "/TALLIX.LOG");
  // The log fills its first page but for 10 bytes, then the disk is filled.
  const std::string line = "EARLIER CALLER (20/1) 03-15-94: Status= FILE:OK / BYTE:OK  BYTES:1\r\n";
  std::string log;
  while (log.size() + line.size() <= 4086) log += line;
  log += std::string(4086 - log.size() - 2, '-') + "\r\n";
  std::ofstream(disk.path() + "/TALLIX.LOG", std::ios::binary) << log;
  disk.fill();
  ChildResult r = wait_child(start_door(cwd, {"TALLIX.CFG"}, -1), 8000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(disk.path() + "/TALLIX.LOG"), log)
      << "a piece of the line was left in the log";
  const std::string err = vestry_err(cwd);
  EXPECT_EQ(err.rfind("Vestry: ERROR #  61  in Line 0  ON ", 0), 0u) << err;
}

// --- In-process: every writer, a failing write ---

struct WriterNode {
  const char* folder;
  const char* drop;
  DropFileKind kind;
};

TEST(WriteBackFaultInProcess, EveryWriterLeavesItsFilesWholeOnAFailingWrite) {
  const std::vector<WriterNode> nodes = {
      {"doorsys", "DOOR.SYS", DOOR_SYS},          {"dorinfo", "DORINFO1.DEF", DORINFO_DEF},
      {"callinfo", "CALLINFO.BBS", CALLINFO_BBS}, {"sfdoors", "SFDOORS.DAT", SFDOORS_DAT},
      {"tribbs", "TRIBBS.SYS", TRIBBS_SYS},       {"pcboard", "USERS.SYS", USERS_SYS},
      {"pcboard", "PCBOARD.SYS", PCBOARD_SYS},
  };
  struct Fault {
    int err;
    int16_t code;
  };
  for (const auto& n : nodes) {
    for (const Fault f : {Fault{ENOSPC, 61}, Fault{EACCES, 70}, Fault{EIO, 57}}) {
      SCOPED_TRACE(std::string(n.drop) + " errno " + std::to_string(f.err));
      TempDir dir;
      copy_sample(n.folder, dir.path());
      std::map<std::string, std::string> before;
      for (const auto& e : fs::directory_iterator(dir.path()))
        before[e.path().filename()] = read_file(e.path());
      const fs::path old = fs::current_path();
      fs::current_path(dir.path());
      const LocalTime now{1994, 3, 15, 13, 45, 10};
      CallerRecord c;
      c.drop_file_path = dir.path() + "/" + n.drop;
      int16_t code = 0;
      try {
        read_drop_file(c, n.kind, now);
        inject_write_failure(f.err);
        write_drop_file(c, now);
      } catch (const DoorError& e) {
        code = e.code;
      }
      inject_write_failure(0);
      fs::current_path(old);
      EXPECT_EQ(code, f.code);
      std::map<std::string, std::string> after;
      for (const auto& e : fs::directory_iterator(dir.path()))
        after[e.path().filename()] = read_file(e.path());
      EXPECT_TRUE(after == before) << "a file changed, or a temporary was left";
    }
  }
}

}  // namespace
}  // namespace tallix::test
