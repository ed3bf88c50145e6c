#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/errors.h"
#include "platform/system_log.h"

namespace tallix {

namespace {

// "FIELD overflow": more bytes than the record holds.
constexpr int16_t ERR_FIELD_OVERFLOW = 50;

struct InjectedFailure {
  int err = 0;
  size_t after_bytes = 0;
};
std::mutex injection_mutex;
InjectedFailure injected;

// The failure a write should meet because a test asked for it (once); err 0 for none.
InjectedFailure take_injected_failure() {
  std::lock_guard<std::mutex> guard(injection_mutex);
  return std::exchange(injected, InjectedFailure{});
}

std::mutex lock_hook_mutex;
std::function<void()> lock_wait_hook;

// Attempts at a lock another process holds, and the pause between two of them: about ten
// seconds in all, far longer than a BBS holds a record.
constexpr int LOCK_ATTEMPTS = 500;
constexpr long LOCK_PAUSE_NS = 20'000'000;

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Throws the trap's code for errno `err` met on `path`. ENOENT is told apart by whether
// the directory that should hold the file is there.
[[noreturn]] void fail(int err, const std::string& path, const char* what) {
  const bool dir_missing = err == ENOENT && !is_directory(parent_of(path));
  throw DoorError(error_code_from_errno(err, dir_missing),
                  std::string(what) + " " + path + ": " + std::strerror(err));
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool exists_as_written(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

enum class Match { FOUND, NONE, UNREADABLE };

// A symbolic link that another user made: neither this process's user nor root owns it.
bool foreign_link(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;  // gone meanwhile: not a match either
  return S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0;
}

// The names in a directory, "." and ".." among them, in the file system's order. Read a
// kilobyte at a time: opendir's buffer is 32 KiB of heap, which leaves a page of every node
// resident behind it.
class DirNames {
 public:
  explicit DirNames(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC)) {}
  ~DirNames() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirNames(const DirNames&) = delete;
  DirNames& operator=(const DirNames&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The next name; nullptr at the end, or when the directory cannot be read on.
  const char* next() {
    if (pos_ >= end_) {
      const ssize_t n = ::getdents64(fd_, buf_, sizeof buf_);
      if (n <= 0) return nullptr;
      pos_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const auto* e = reinterpret_cast<const dirent64*>(buf_ + pos_);
    pos_ += e->d_reclen;
    return e->d_name;
  }

 private:
  int fd_;
  alignas(dirent64) char buf_[1024];
  size_t pos_ = 0, end_ = 0;
};

// Looks in `dir` for an entry equal to `name` but for ASCII case. With several such
// entries the smallest in byte order wins, so the choice does not depend on the order in
// which the file system lists them. Links of other users are passed over.
Match match_entry(const std::string& dir, const std::string& name, std::string& found) {
  DirNames d(dir);
  if (!d.is_open()) return errno == ENOENT || errno == ENOTDIR ? Match::NONE : Match::UNREADABLE;
  bool any = false;
  while (const char* e = d.next()) {
    std::string_view entry(e);
    if (entry == "." || entry == "..") continue;
    if (equal_ignoring_case(entry, name) && (!any || entry < found) &&
        !foreign_link(join(dir, std::string(entry)))) {
      found = std::string(entry);
      any = true;
    }
  }
  return any ? Match::FOUND : Match::NONE;
}

// An open descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over: it is no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports close's errno (0 when it succeeded).
  int close_now() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

// Opens a resolved path; a directory where a file is expected is 75.
int open_file(const std::string& path, int flags, mode_t mode = 0644) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno, path, "cannot open");
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DoorError(ERR_PATH_FILE_ACCESS, "a directory, not a file: " + path);
  }
  return fd;
}

// Links followed on the way to a file that is read, at most (the kernel's own limit).
constexpr int MAX_LINK_HOPS = 40;

// Where a walk along the links to a file ended: the file opened (`fd`, still non-blocking),
// else the errno and what was being done, or a link of another user at `at`.
struct LinkWalk {
  int fd = -1;
  int err = 0;
  const char* what = "cannot open";
  std::string at;                // the name the walk ended at
  std::optional<uid_t> refused;  // the owner of a link of another user
};

// Opens for reading without blocking on a FIFO that has no writer. A symbolic link is
// followed only when this process's user or root made it, the rule the matcher applies:
// a link another user planted under the exact name (in a world-writable node directory)
// must not make the door read a file that user could not read. Every link on the way is
// checked, each through a descriptor of the link itself, so none can be swapped between
// the check and the reading of its target; the file itself is opened once, never through
// a link.
LinkWalk walk_to_file(const std::string& path) {
  LinkWalk walk;
  walk.at = path;
  const auto ended = [&walk](int err, const char* what = "cannot open") {
    walk.err = err;
    walk.what = what;
    return walk;
  };
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    do {
      walk.fd = ::open(walk.at.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (walk.fd < 0 && errno == EINTR);
    if (walk.fd >= 0) return walk;
    if (errno != ELOOP) return ended(errno);
    Fd link(::open(walk.at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (link.get() < 0) return ended(errno);
    struct stat st {};
    if (::fstat(link.get(), &st) != 0) return ended(errno, "cannot examine");
    if (!S_ISLNK(st.st_mode)) continue;  // replaced by a file meanwhile: opened again
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      walk.refused = st.st_uid;
      return walk;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(link.get(), "", target, sizeof target);
    if (n < 0) return ended(errno, "cannot read the link");
    if (n == 0 || static_cast<size_t>(n) >= sizeof target) return ended(ENAMETOOLONG);
    const std::string to(target, static_cast<size_t>(n));
    walk.at = to.front() == '/' ? to : join(parent_of(walk.at), to);
  }
  return ended(ELOOP);
}

[[noreturn]] void refuse_link(const LinkWalk& walk) {
  throw DoorError(ERR_PATH_FILE_ACCESS,
                  "a link of another user (uid " + std::to_string(*walk.refused) + "): " + walk.at);
}

// The descriptor of a walk that opened its file, made blocking again for the reads.
int blocking(Fd& file) {
  const int fl = ::fcntl(file.get(), F_GETFL);
  if (fl >= 0) ::fcntl(file.get(), F_SETFL, fl & ~O_NONBLOCK);
  return file.release();
}

// Opens a file to read (walk_to_file): a link of another user is 75, a directory 75.
int open_for_reading(const std::string& path) {
  const LinkWalk walk = walk_to_file(path);
  if (walk.refused) refuse_link(walk);
  if (walk.fd < 0) fail(walk.err, path, walk.what);
  Fd file(walk.fd);
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && S_ISDIR(st.st_mode))
    throw DoorError(ERR_PATH_FILE_ACCESS, "a directory, not a file: " + path);
  return blocking(file);
}

// Whether the file at `path` (links followed as the kernel follows them) is one that opens
// for reading and is a plain file: file_exists' question, asked of a resolved path.
bool opens_as_regular_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  Fd file(fd);
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens a file that must be a plain file (walk_to_file): -1 wherever file_exists would say
// there is none (nothing that opens, or not a plain file). A link of another user is 75
// when a plain file is behind it, and none else.
int open_plain_file(const std::string& path) {
  const LinkWalk walk = walk_to_file(path);
  if (walk.refused) {
    if (opens_as_regular_file(walk.at)) refuse_link(walk);
    return -1;
  }
  if (walk.fd < 0) return -1;
  Fd file(walk.fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return blocking(file);
}

// Opens a file to write in place. The last component is never followed when it is a
// symbolic link (ELOOP: 75), so a link planted in place of a log or record is refused.
int open_for_writing(const std::string& path, int flags, mode_t mode = 0644) {
  return open_file(path, flags | O_NOFOLLOW, mode);
}

// Reads straight into the string: a file's size is known up front, and no buffer on the
// stack means no stack pages probed and made resident for it.
std::string read_all(int fd, const std::string& path) {
  std::string data;
  struct stat st {};
  size_t step = 4096;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    step = static_cast<size_t>(st.st_size) + 1;  // one more, to meet the end in one read
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(used + std::max(step, used));
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "cannot read");
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  return data;
}

// Writes every byte at `offset` (or at the end for offset -1, with O_APPEND).
void write_fully(int fd, const char* data, size_t size, int64_t offset, const std::string& path) {
  InjectedFailure inject = take_injected_failure();
  if (inject.err != 0 && inject.after_bytes == 0) fail(inject.err, path, "cannot write");
  size_t done = 0;
  while (done < size) {
    size_t want = size - done;
    if (inject.err != 0) want = std::min(want, inject.after_bytes - done);
    ssize_t n = offset < 0 ? ::write(fd, data + done, want)
                           : ::pwrite(fd, data + done, want,
                                      static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "cannot write");
    }
    if (n == 0) fail(EIO, path, "cannot write");
    done += static_cast<size_t>(n);
    if (inject.err != 0 && done >= inject.after_bytes) fail(inject.err, path, "cannot write");
  }
  if (inject.err != 0) fail(inject.err, path, "cannot write");
}

// The name in the entry itself rather than as a pointer: a table of pointers is relocated
// at start-up, which makes its page of the program each process's own.
struct FileSystemName {
  unsigned long magic;  // statfs f_type
  char name[16];
};

// The file systems a BBS directory is shared on, and the common local ones, by statfs type.
constexpr FileSystemName kFileSystemNames[] = {
    {0x6969, "nfs"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb2"},
    {0x517B, "smb"},
    {0x65735546, "fuse"},
    {0x01021997, "9p"},
    {0x00C36400, "ceph"},
    {0x5346414F, "afs"},
    {0x73757245, "coda"},
    {0x0BD00BD0, "lustre"},
    {0x47504653, "gpfs"},
    {0x01021994, "tmpfs"},
    {0xEF53, "ext2/ext3/ext4"},
    {0x58465342, "xfs"},
    {0x9123683E, "btrfs"},
    {0x794C7630, "overlay"},
    {0x2FC12FC1, "zfs"},
    {0x4D44, "vfat"},
    {0x2011BAB0, "exfat"},
    {0x5346544E, "ntfs"},
};

// The name of the file system `fd` is on ("nfs", "cifs", "fuse", ...; else its type number).
std::string file_system_name(int fd) {
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return "an unknown file system";
  const auto magic = static_cast<unsigned long>(sf.f_type) & 0xFFFFFFFFUL;
  for (const auto& fs : kFileSystemNames)
    if (fs.magic == magic) return fs.name;
  char hex[32];
  std::snprintf(hex, sizeof hex, "type 0x%lx", magic);
  return hex;
}

std::mutex unlocked_mutex;
std::set<dev_t> unlocked_file_systems;  // those already named in the system log

// A file system that cannot lock is written all the same (the locks only keep nodes that
// write at the same moment apart; refusing would fail every session's write-back on a
// board that works), but never silently: the first file of each such file system in a
// session is named in the system log with the file system's kind.
void note_written_unlocked(int fd, int err, const std::string& path) {
  struct stat st {};
  const dev_t dev = ::fstat(fd, &st) == 0 ? st.st_dev : 0;
  {
    std::lock_guard<std::mutex> guard(unlocked_mutex);
    if (!unlocked_file_systems.insert(dev).second) return;
  }
  std::string shown = path;
  char cwd[PATH_MAX];
  if (!shown.empty() && shown.front() != '/' && ::getcwd(cwd, sizeof cwd) != nullptr)
    shown = join(cwd, path);  // the sysop reads it far from the door's directory
  system_log(LogSeverity::Warning,
             "no lock on " + shown + ": the file system (" + file_system_name(fd) +
                 ") refuses fcntl locks (" + std::strerror(err) +
                 "); written without one, so nodes writing it at the same time may lose or tear "
                 "each other's writes (mount it with working locks)");
}

// Takes an fcntl write lock on `len` bytes from `start` (counted from `whence`; len 0: to
// the end of any file), waiting while another process holds a lock there; 70 when it is
// still held after the bounded wait. A file system that has no locks is written unlocked,
// and says so in the system log. The lock ends when the descriptor is closed.
void lock_range(int fd, short whence, off_t start, off_t len, const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = whence;
    fl.l_start = start;
    fl.l_len = len;
    if (::fcntl(fd, F_SETLK, &fl) == 0) return;
    const int err = errno;
    if (err == EINTR) continue;
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == EBADF) {
      note_written_unlocked(fd, err, path);
      return;
    }
    if (err != EACCES && err != EAGAIN) fail(err, path, "cannot lock");
    if (attempt + 1 >= LOCK_ATTEMPTS)
      throw DoorError(ERR_PERMISSION_DENIED, "locked by another process: " + path);
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> guard(lock_hook_mutex);
      hook = lock_wait_hook;
    }
    if (hook) {
      hook();
    } else {
      timespec pause{0, LOCK_PAUSE_NS};
      while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
  }
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
size_t read_at(int fd, uint8_t* data, size_t size, int64_t offset, const std::string& path) {
  size_t got = 0;
  while (got < size) {
    ssize_t n =
        ::pread(fd, data + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, path, "cannot read");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void close_checked(Fd& fd, const std::string& path) {
  if (int err = fd.close_now()) fail(err, path, "cannot close");
}

// Byte offset of a record, or 63 when the number is below 1 or the offset out of range.
int64_t record_offset(size_t record_size, int64_t record_number) {
  if (record_number < 1 || record_size == 0)
    throw DoorError(ERR_BAD_RECORD_NUMBER, "record " + std::to_string(record_number));
  const auto size = static_cast<int64_t>(record_size);
  if (record_number - 1 > (std::numeric_limits<int64_t>::max() - size) / size)
    throw DoorError(ERR_BAD_RECORD_NUMBER, "record " + std::to_string(record_number));
  return (record_number - 1) * size;
}

// A name for the temporary file next to `target`, unlikely to exist already:
// ".<name>.tmp<pid>-<count>-<number>".
std::string temp_name_for(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return join(parent_of(target), "." + base_of(target) + ".tmp" + std::to_string(::getpid()) + "-" +
                                     std::to_string(counter++) + "-" +
                                     std::to_string((ts.tv_nsec + attempt) % 1000000));
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in `entry` when it is a name temp_name_for gives for a file called `base`.
std::optional<pid_t> temp_name_pid(std::string_view entry, std::string_view base) {
  const std::string prefix = "." + std::string(base) + ".tmp";
  if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  std::string_view rest = entry.substr(prefix.size());
  const size_t dash1 = rest.find('-');
  const size_t dash2 = dash1 == std::string_view::npos ? dash1 : rest.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  const std::string_view pid = rest.substr(0, dash1);
  if (!all_digits(pid) || pid.size() > 9 ||
      !all_digits(rest.substr(dash1 + 1, dash2 - dash1 - 1)) || !all_digits(rest.substr(dash2 + 1)))
    return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// How long the temporary of a process that is gone stays before a later replace takes it
// away. Far longer than any replace takes: a door on another machine sharing the directory
// has process ids that mean nothing here, and its temporary must not go while it writes.
constexpr time_t STALE_TEMP_SECONDS = 600;

// Removes what replaces of `target` that were killed part-way left: files named as
// temp_name_for names them, of a process that is no longer alive, plain files (no link)
// of this process's user (or, for root, of the target's owner, which a temporary takes),
// untouched for STALE_TEMP_SECONDS. Anything else in the directory is left alone.
void remove_stale_temps(const std::string& target, std::optional<uid_t> target_owner) {
  DirNames d(parent_of(target));
  if (!d.is_open()) return;
  const std::string base = base_of(target);
  const uid_t me = ::geteuid();
  const time_t now = ::time(nullptr);
  while (const char* name = d.next()) {
    const std::optional<pid_t> pid = temp_name_pid(name, base);
    if (!pid || *pid <= 0) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;  // alive (EPERM: another user's)
    struct stat st {};
    if (::fstatat(d.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool ours = st.st_uid == me || (me == 0 && target_owner && st.st_uid == *target_owner);
    if (!ours || now - st.st_mtime < STALE_TEMP_SECONDS) continue;
    ::unlinkat(d.fd(), name, 0);
  }
}

}  // namespace

DriveSplit split_drive(std::string_view name) {
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (!drive) return {name.empty() || name[0] != '/' ? "" : "/", std::string(name)};
  const std::string var = std::string("TALLIX_DRIVE_") + ascii_upper(name[0]);
  const char* dir = std::getenv(var.c_str());
  if (dir == nullptr || *dir == '\0')
    throw DoorError(ERR_PATH_NOT_FOUND, "no directory for drive " + std::string(name.substr(0, 2)) +
                                            " (" + var + " is not set)");
  std::string root = dir;
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  return {std::move(root), std::string(name.substr(2))};
}

std::string resolve_component(const std::string& dir, const std::string& part, bool last) {
  std::string next = join(dir, part);
  if (part != "." && part != ".." && !exists_as_written(next)) {
    const std::string where = dir.empty() ? "." : dir;
    std::string found;
    switch (match_entry(where, part, found)) {
      case Match::FOUND:
        next = join(dir, found);
        break;
      case Match::UNREADABLE:
        if (!last) throw DoorError(ERR_PERMISSION_DENIED, "cannot search directory " + where);
        break;
      case Match::NONE:
        if (!last) throw DoorError(ERR_PATH_NOT_FOUND, "no directory " + next);
        break;  // a file to be created takes the name as written
    }
  }
  if (!last && !is_directory(next)) throw DoorError(ERR_PATH_NOT_FOUND, "not a directory: " + next);
  return next;
}

namespace {

// The components between the separators; empty ones (doubled separators) are left out.
std::vector<std::string> components_of(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= name.size();) {
    size_t slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    if (slash > pos) parts.push_back(name.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

}  // namespace

std::string resolve_path(std::string_view dos_name) {
  if (dos_name.empty()) throw DoorError(ERR_BAD_FILE_NAME, "empty file name");
  if (dos_name.find('\0') != std::string_view::npos)
    throw DoorError(ERR_BAD_FILE_NAME, "file name holds a NUL character");

  std::string name(dos_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  const DriveSplit start = split_drive(name);
  if (start.rest.empty()) return start.root;  // a drive alone

  const std::vector<std::string> parts = components_of(start.rest);
  // `dir` is the resolved path so far; "" means the current directory.
  std::string dir = start.root;
  for (size_t i = 0; i < parts.size(); ++i)
    dir = resolve_component(dir, parts[i], i + 1 == parts.size());
  if (dir.empty()) return ".";
  if (start.rest.back() == '/' && !parts.empty()) dir += '/';
  return dir;
}

OpenedFile::OpenedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int64_t OpenedFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno, path_, "cannot examine");
  return static_cast<int64_t>(st.st_size);
}

std::string OpenedFile::read_rest() { return read_all(fd_, path_); }

std::vector<uint8_t> OpenedFile::read_record(size_t record_size, int64_t record_number) const {
  const int64_t offset = record_offset(record_size, record_number);
  std::vector<uint8_t> record(record_size);
  if (read_at(fd_, record.data(), record_size, offset, path_) < record_size)
    throw DoorError(ERR_INPUT_PAST_END, "record " + std::to_string(record_number) + " of " + path_ +
                                            " lies beyond the end of the file");
  return record;
}

OpenedFile open_to_read(std::string_view dos_name) {
  std::string path = resolve_path(dos_name);
  const int fd = open_for_reading(path);
  return OpenedFile(fd, std::move(path));
}

std::optional<OpenedFile> open_regular_file(std::string_view dos_name) {
  const std::string_view name = dos_name.substr(0, dos_name.find('\0'));
  if (name.empty()) return std::nullopt;
  std::string path;
  try {
    path = resolve_path(name);
  } catch (const DoorError&) {
    return std::nullopt;
  }
  const int fd = open_plain_file(path);
  if (fd < 0) return std::nullopt;
  OpenedFile file(fd, std::move(path));
  // Not read under a name cut short at its NUL.
  if (name.size() != dos_name.size())
    throw DoorError(ERR_BAD_FILE_NAME, "file name holds a NUL character");
  return file;
}

std::string read_whole_file(std::string_view dos_name) {
  return open_to_read(dos_name).read_rest();
}

std::vector<std::string> split_text_lines(std::string_view data, size_t max_lines) {
  std::vector<std::string> lines;
  if (auto eof = data.find('\x1a'); eof != std::string_view::npos) data = data.substr(0, eof);
  size_t pos = 0;
  while (pos < data.size() && lines.size() < max_lines) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    size_t stop = end;
    if (stop > pos && data[stop - 1] == '\r') --stop;
    lines.emplace_back(data.substr(pos, stop - pos));
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> read_text_lines(std::string_view dos_name, size_t max_lines) {
  return split_text_lines(read_whole_file(dos_name), max_lines);
}

int64_t file_size(std::string_view dos_name) { return open_to_read(dos_name).size(); }

std::vector<uint8_t> read_record(std::string_view dos_name, size_t record_size,
                                 int64_t record_number) {
  record_offset(record_size, record_number);  // a bad number is 63 before any file is opened
  return open_to_read(dos_name).read_record(record_size, record_number);
}

namespace {

void check_record_size(size_t got, size_t record_size) {
  if (got > record_size)
    throw DoorError(ERR_FIELD_OVERFLOW,
                    std::to_string(got) + " bytes for a record of " + std::to_string(record_size));
}

// Writes bytes at `offset` of an open file under a lock on exactly those bytes.
void write_locked(int fd, int64_t offset, const std::vector<uint8_t>& bytes,
                  const std::string& path) {
  if (!bytes.empty())
    lock_range(fd, SEEK_SET, static_cast<off_t>(offset), static_cast<off_t>(bytes.size()), path);
  write_fully(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, path);
}

}  // namespace

void write_record(std::string_view dos_name, size_t record_size, int64_t record_number,
                  const std::vector<uint8_t>& bytes, bool create) {
  const int64_t offset = record_offset(record_size, record_number);
  check_record_size(bytes.size(), record_size);
  const std::string path = resolve_path(dos_name);
  Fd fd(open_for_writing(path, O_WRONLY | (create ? O_CREAT : 0)));
  write_locked(fd.get(), offset, bytes, path);
  close_checked(fd, path);
}

void update_record(std::string_view dos_name, size_t record_size, int64_t record_number,
                   const RecordMerge& merge) {
  const int64_t offset = record_offset(record_size, record_number);
  const std::string path = resolve_path(dos_name);
  Fd fd(open_for_writing(path, O_RDWR));
  lock_range(fd.get(), SEEK_SET, static_cast<off_t>(offset), static_cast<off_t>(record_size), path);
  std::vector<uint8_t> current(record_size);
  if (read_at(fd.get(), current.data(), record_size, offset, path) < record_size)
    throw DoorError(ERR_INPUT_PAST_END, "record " + std::to_string(record_number) + " of " + path +
                                            " lies beyond the end of the file");
  const std::vector<uint8_t> bytes = merge(current);
  if (bytes.size() != record_size)
    throw DoorError(ERR_FIELD_OVERFLOW, std::to_string(bytes.size()) + " bytes for a record of " +
                                            std::to_string(record_size));
  write_fully(fd.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, path);
  close_checked(fd, path);
}

void write_at_offset(std::string_view dos_name, int64_t offset, const std::vector<uint8_t>& bytes) {
  if (offset < 0) throw DoorError(ERR_BAD_RECORD_NUMBER, "offset " + std::to_string(offset));
  const std::string path = resolve_path(dos_name);
  Fd fd(open_for_writing(path, O_WRONLY | O_CREAT));
  write_locked(fd.get(), offset, bytes, path);
  close_checked(fd, path);
}

void write_record_at_end(std::string_view dos_name, size_t record_size,
                         const std::vector<uint8_t>& bytes) {
  if (record_size == 0) throw DoorError(ERR_BAD_RECORD_NUMBER, "record size 0");
  check_record_size(bytes.size(), record_size);
  const std::string path = resolve_path(dos_name);
  Fd fd(open_for_writing(path, O_RDWR | O_CREAT));
  const auto size = static_cast<off_t>(record_size);
  auto place = [&] {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, path, "cannot examine");
    return st.st_size / size * size;
  };
  // The place follows from the length, which another writer may change until the lock
  // from that place on is held: the lock is taken again until the two agree.
  off_t offset = place();
  for (;;) {
    lock_range(fd.get(), SEEK_SET, offset, 0, path);
    const off_t now = place();
    if (now == offset) break;
    struct flock un {};
    un.l_type = F_UNLCK;
    un.l_whence = SEEK_SET;
    un.l_start = offset;
    ::fcntl(fd.get(), F_SETLK, &un);
    offset = now;
  }
  write_fully(fd.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), offset, path);
  close_checked(fd, path);
}

namespace {

// The old file of a replace, as opened at the start.
struct OldFile {
  struct stat st {};
};

// Writes `content` (text) over the old file through its open descriptor, under a lock on
// the whole file. Room for the whole new content is reserved first, so that a full disk
// refuses it before any byte changes; a write that fails all the same is undone by writing
// the old bytes back. Until the final truncate the file is never shorter than it was: a
// shorter content is written followed by Ctrl-Z (a text file's end) up to the old length,
// in the same write, so that a process killed before the truncate leaves the new lines and
// an end-of-file mark, never the old file's last lines behind the new ones.
void write_in_place(int fd, std::string_view content, const std::string& path) {
  lock_range(fd, SEEK_SET, 0, 0, path);
  const std::string old = read_all(fd, path);
  std::string bytes(content);
  if (bytes.size() < old.size()) bytes.append(old.size() - bytes.size(), '\x1a');
  if (!bytes.empty() &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
    fail(errno, path, "no room to write");
  try {
    write_fully(fd, bytes.data(), bytes.size(), 0, path);
    if (bytes.size() != content.size() && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
      fail(errno, path, "cannot write");
    if (::fsync(fd) != 0) fail(errno, path, "cannot flush");
  } catch (...) {
    // Back to the old bytes: they fit where they were.
    size_t done = 0;
    while (done < old.size()) {
      ssize_t n = ::pwrite(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(old.size())) != 0 || ::fsync(fd) != 0) errno = 0;
    throw;
  }
}

// Renames `temp` to `target` unless something has come to stand there meanwhile.
int rename_no_replace(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link does not replace either.
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

bool refused(int err) { return err == EACCES || err == EPERM; }

// The old file of a replace, opened for writing but never through a link: a file the door
// may not write is refused here, whatever the directory would allow. -1 when there is none.
int open_old_file(const std::string& target) {
  int raw;
  do {
    raw = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0 && errno != ENOENT) fail(errno, target, "cannot open");
  return raw;
}

// What the old file is (none when `fd` is -1, if the directory for a new one is there);
// only a plain file is replaced.
std::optional<OldFile> examine_old_file(int fd, const std::string& target) {
  if (fd < 0) {
    if (!is_directory(parent_of(target)))
      throw DoorError(ERR_PATH_NOT_FOUND, "no directory " + parent_of(target));
    return std::nullopt;
  }
  OldFile old;
  if (::fstat(fd, &old.st) != 0) fail(errno, target, "cannot examine");
  if (!S_ISREG(old.st.st_mode))
    throw DoorError(ERR_PATH_FILE_ACCESS, "not a plain file: " + target);
  return old;
}

// Creates the temporary beside the target under a fresh name (in `temp`). -1 when a
// directory the door may not write in refuses it while there is an old file to write in
// place instead.
int create_temp(const std::string& target, bool have_old, std::string& temp) {
  for (unsigned attempt = 0;; ++attempt) {
    temp = temp_name_for(target, attempt);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (have_old && refused(errno)) return -1;
    if (errno != EEXIST || attempt > 100) fail(errno, target, "cannot create a file beside");
  }
}

// Owner and group of the old file, then its mode, which a change of owner can cut. False
// when they cannot be kept: the file would change hands, so it is written in place instead.
bool keep_owner_and_mode(int fd, const std::string& temp, const struct stat& old) {
  struct stat mine {};
  if (::fstat(fd, &mine) != 0) fail(errno, temp, "cannot examine");
  if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

void write_and_sync(Fd& fd, std::string_view content, const std::string& temp) {
  write_fully(fd.get(), content.data(), content.size(), 0, temp);
  if (::fsync(fd.get()) != 0) fail(errno, temp, "cannot flush");
  close_checked(fd, temp);
}

// Renames the temporary over the old file, or to the new name. False when a sticky
// directory refuses to rename over a file that is not ours: it is written in place.
bool rename_into_place(const std::string& temp, const std::string& target,
                       const std::optional<OldFile>& old) {
  int err = 0;
  if (old) {
    // What is renamed over must still be the file opened at the start.
    struct stat now {};
    const bool gone = ::lstat(target.c_str(), &now) != 0;
    if (gone && errno != ENOENT) fail(errno, target, "cannot examine");
    if (gone || now.st_dev != old->st.st_dev || now.st_ino != old->st.st_ino)
      throw DoorError(ERR_PATH_FILE_ACCESS, "changed while being replaced: " + target);
    if (::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  } else {
    err = rename_no_replace(temp, target);
  }
  if (err != 0 && !(old && refused(err))) fail(err, target, "cannot replace");
  return err == 0;
}

// The replace through the temporary (open as `fd`). False when it gives way to writing in
// place; the temporary is gone then, and on every failure.
bool replace_through_temp(Fd& fd, const std::string& temp, const std::string& target,
                          const std::optional<OldFile>& old, std::string_view content) {
  bool replaced = false;
  try {
    if (!old || keep_owner_and_mode(fd.get(), temp, old->st)) {
      write_and_sync(fd, content, temp);
      replaced = rename_into_place(temp, target, old);
    }
  } catch (...) {
    fd.close_now();
    ::unlink(temp.c_str());
    throw;
  }
  if (!replaced) {
    fd.close_now();
    ::unlink(temp.c_str());
  }
  return replaced;
}

// The rename itself is made durable too; a directory that cannot be synced changes nothing.
void sync_directory(const std::string& dir_path) {
  Fd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

void atomic_replace(std::string_view dos_name, std::string_view content) {
  const std::string target = resolve_path(dos_name);
  Fd old_fd(open_old_file(target));
  const std::optional<OldFile> old = examine_old_file(old_fd.get(), target);
  remove_stale_temps(target, old ? std::optional<uid_t>(old->st.st_uid) : std::nullopt);
  std::string temp;
  Fd fd(create_temp(target, old.has_value(), temp));
  if (fd.get() >= 0 && replace_through_temp(fd, temp, target, old, content)) {
    sync_directory(parent_of(target));
    return;
  }
  write_in_place(old_fd.get(), content, target);
  close_checked(old_fd, target);
}

void append_line(std::string_view dos_name, std::string_view text) {
  const std::string path = resolve_path(dos_name);
  Fd fd(open_for_writing(path, O_WRONLY | O_APPEND | O_CREAT, 0644));
  // One write(2) of the whole text: with O_APPEND the kernel places it at the end in one
  // piece, so lines of several processes never mix. The lock from the end on does the same
  // where O_APPEND is not one piece (a network file system shared by BBS machines). Only a
  // short write (a nearly full disk) makes a second call, for the rest.
  lock_range(fd.get(), SEEK_END, 0, 0, path);
  if (InjectedFailure inject = take_injected_failure(); inject.err != 0)
    fail(inject.err, path, "cannot write");
  size_t done = 0;
  off_t end = -1;          // where the bytes written so far end
  bool contiguous = true;  // each piece landed right behind the one before
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      const int err = n < 0 ? errno : EIO;
      // The disk filled up part way: the part of the line already written is taken back,
      // so that the next line appended does not run on from it. Only while nothing has
      // been appended behind it by another process.
      struct stat st {};
      if (done > 0 && contiguous && end >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_size == end)
        if (::ftruncate(fd.get(), end - static_cast<off_t>(done)) != 0) errno = 0;
      fail(err, path, "cannot write");
    }
    const off_t now = ::lseek(fd.get(), 0, SEEK_CUR);
    if (done > 0 && (now < 0 || now - static_cast<off_t>(n) != end)) contiguous = false;
    end = now;
    done += static_cast<size_t>(n);
  }
  close_checked(fd, path);
}

bool file_exists(std::string_view dos_name) {
  // The name ends at its first NUL character.
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  if (dos_name.empty()) return false;
  try {
    return opens_as_regular_file(resolve_path(dos_name));
  } catch (const DoorError&) {
    return false;
  }
}

void inject_write_failure(int err, size_t after_bytes) {
  std::lock_guard<std::mutex> guard(injection_mutex);
  injected = InjectedFailure{err, after_bytes};
}

void set_lock_wait_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_hook_mutex);
  lock_wait_hook = std::move(hook);
}

}  // namespace tallix
