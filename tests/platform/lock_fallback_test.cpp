// A file system that has no fcntl locks (nolock or local_lock NFS mounts, some FUSE and SMB
// mounts): the writers still write, and the system log names the file and the file system
// once a session. The locks are made to fail by an fcntl of this test program's own, which
// the files layer linked into it calls in place of the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/log_sink.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {

// The errno every lock request answers with (0: the real fcntl answers).
std::atomic<int> lock_errno{0};

bool is_lock_request(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

using FcntlFn = int (*)(int, int, ...);

// The C library's fcntl. Every command's one argument, an int or a pointer, travels in the
// same register, so it is passed on as it came.
int forward(int fd, int cmd, void* arg) {
  static const auto real = reinterpret_cast<FcntlFn>(::dlsym(RTLD_NEXT, "fcntl"));
  return real(fd, cmd, arg);
}

int interposed(int fd, int cmd, void* arg) {
  if (const int err = lock_errno.load(); err != 0 && is_lock_request(cmd)) {
    errno = err;
    return -1;
  }
  return forward(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return interposed(fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return interposed(fd, cmd, arg);
}

namespace tallix {
namespace {

using test::LogSink;
using test::TempDir;

constexpr const char* NO_LOCK = "no lock on ";

// Runs body in a child process (a session of its own: nothing named yet) with every lock
// refused with `err` and the system log sent to `sink`; returns body's exit code.
int run_unlocked(int err, LogSink& sink, const std::function<int()>& body) {
  lock_errno = err;
  const pid_t pid = test::fork_child({.env = {sink.env_entry()}, .close_other_fds = false}, body);
  lock_errno = 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> unlocked_messages(LogSink& sink) {
  std::vector<std::string> out;
  for (const auto& m : sink.messages())
    if (m.find(NO_LOCK) != std::string::npos) out.push_back(m);
  return out;
}

// The trap code of fn, 0 when it throws nothing.
int code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DoorError& e) {
    return e.code;
  }
  return 0;
}

TEST(LockFallback, EveryWriterWritesAndTheSystemLogNamesTheFileOncePerFileSystem) {
  struct Row {
    const char* name;
    int err;
  } rows[] = {
      {"no locks available", ENOLCK},
      {"not supported", EOPNOTSUPP},
      {"invalid", EINVAL},
      {"bad descriptor", EBADF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const std::string log = tmp.write("TALLIX.LOG", "");
    const std::string users = tmp.write("USERS", "AAAABBBB");
    const std::string caller = tmp.write("CALLER1", "");
    const std::string drop = tmp.write("DOOR.SYS", "old\r\n");
    LogSink sink;
    const int code = run_unlocked(row.err, sink, [&] {
      return code_of([&] {
        append_line(log, "PAT SAMPLE (20/1) line\r\n");
        write_record(users, 4, 2, {'n', 'e', 'w', '!'});
        update_record(users, 4, 1, [](const std::vector<uint8_t>&) {
          return std::vector<uint8_t>{'m', 'r', 'g', 'd'};
        });
        write_record_at_end(caller, 4, {'r', 'e', 'c', '1'});
        atomic_replace(drop, "new\r\n");
      });
    });
    EXPECT_EQ(code, 0) << "a writer refused to write without the lock";
    EXPECT_EQ(tmp.read("TALLIX.LOG"), "PAT SAMPLE (20/1) line\r\n");
    EXPECT_EQ(tmp.read("USERS"), "mrgdnew!");
    EXPECT_EQ(tmp.read("CALLER1"), "rec1");
    EXPECT_EQ(tmp.read("DOOR.SYS"), "new\r\n");
    // Every file is on one file system: one line, naming the first file written unlocked,
    // its file system and why.
    const std::vector<std::string> said = unlocked_messages(sink);
    ASSERT_EQ(said.size(), 1u) << sink.all();
    EXPECT_NE(said[0].find(NO_LOCK + log + ":"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::strerror(row.err)), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("<12>"), std::string::npos) << "not a warning: " << said[0];
  }
}

TEST(LockFallback, TheFileSystemIsNamedAndEachFileSystemOnce) {
  // A second file system of a known kind beside the temporary directory's.
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994)
    GTEST_SKIP() << "/dev/shm is not a tmpfs here";
  TempDir tmp;
  char templ[] = "/dev/shm/tallix-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string shm_dir = templ;
  const std::string on_shm = shm_dir + "/TALLIX.LOG";
  const std::string here = tmp.file("TALLIX.LOG");
  struct statfs tmp_fs {};
  ASSERT_EQ(::statfs(tmp.path().c_str(), &tmp_fs), 0);
  const bool same = tmp_fs.f_type == shm.f_type && tmp.path().rfind("/dev/shm", 0) == 0;
  LogSink sink;
  const int code = run_unlocked(ENOLCK, sink, [&] {
    return code_of([&] {
      for (int i = 0; i < 3; ++i) {
        append_line(on_shm, "line\r\n");
        append_line(here, "line\r\n");
      }
    });
  });
  EXPECT_EQ(code, 0);
  const std::vector<std::string> said = unlocked_messages(sink);
  ASSERT_EQ(said.size(), same ? 1u : 2u) << sink.all();
  EXPECT_NE(said[0].find(NO_LOCK + on_shm + ": the file system (tmpfs)"), std::string::npos)
      << said[0];
  if (!same) {
    EXPECT_NE(said[1].find(NO_LOCK + here + ":"), std::string::npos) << said[1];
  }
  std::filesystem::remove_all(shm_dir);
}

TEST(LockFallback, AFileSystemWithLocksSaysNothing) {
  TempDir tmp;
  LogSink sink;
  const int code = run_unlocked(
      0, sink, [&] { return code_of([&] { append_line(tmp.file("TALLIX.LOG"), "line\r\n"); }); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(tmp.read("TALLIX.LOG"), "line\r\n");
  EXPECT_TRUE(unlocked_messages(sink).empty()) << sink.all();
}

}  // namespace
}  // namespace tallix
