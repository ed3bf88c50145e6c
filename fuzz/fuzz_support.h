// What the fuzz targets share: a private working directory for the files a reader opens,
// the input split into pieces, and a check that stops the run on a broken invariant.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace tallix::fuzz {

// Stops the run with a message: libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Like check, for two texts that must be equal: shows both around the first difference.
inline void check_equal(const std::string& a, const std::string& b, const char* what) {
  if (a == b) return;
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  auto show = [&](const std::string& s) {
    std::string out;
    for (size_t i = at > 40 ? at - 40 : 0; i < s.size() && i < at + 40; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
    return out;
  };
  std::fprintf(stderr, "first difference at byte %zu\n  was: %s\n  now: %s\n", at, show(a).c_str(),
               show(b).c_str());
  fail(what);
}

namespace detail {
inline std::string& work_dir() {
  static std::string dir;
  return dir;
}
inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}
inline void remove_work_dir() {
  if (!work_dir().empty()) ::nftw(work_dir().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace detail

// A per-process temporary directory (made once) as the current directory for one
// iteration, so that relative names land there; the directory the run started in is
// current again afterwards (libFuzzer reads and writes its corpus by relative names).
// Settings that could send a reader outside it (PCBDAT, the drive variables) are removed
// from the environment.
class WorkDir {
 public:
  WorkDir() {
    std::string& dir = detail::work_dir();
    if (dir.empty()) {
      // A memory file system when there is one: the readers open, write and rename files
      // on every run, and a disk's file system makes that the slowest part by far.
      const char* base = std::getenv("TMPDIR");
      if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
      std::string templ =
          std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tallix-fuzz-XXXXXX";
      if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
      dir = templ;
      std::atexit(detail::remove_work_dir);
      ::unsetenv("PCBDAT");
      for (char d = 'A'; d <= 'Z'; ++d) ::unsetenv((std::string("TALLIX_DRIVE_") + d).c_str());
    }
    old_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (old_ < 0 || ::chdir(dir.c_str()) != 0) fail("chdir into the work directory");
  }
  ~WorkDir() {
    if (::fchdir(old_) != 0) fail("chdir back");
    ::close(old_);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return detail::work_dir(); }

 private:
  int old_ = -1;
};

inline void write_file(const std::string& name, std::string_view content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("writing an input file");
}

// The whole content of a file ("" when it cannot be read).
inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the input front to back: bytes for choices, then pieces.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return pos_ >= data_.size(); }
  uint8_t byte() { return empty() ? 0 : static_cast<uint8_t>(data_[pos_++]); }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  // The next n bytes (fewer at the end).
  std::string_view take(size_t n) {
    std::string_view piece = data_.substr(pos_, n);
    pos_ += piece.size();
    return piece;
  }
  std::string_view rest() { return take(std::string_view::npos); }
  // Up to the next separator line "\n--\n" (or the end); the separator is consumed.
  std::string_view piece() {
    static constexpr std::string_view kSep = "\n--\n";
    size_t at = data_.find(kSep, pos_);
    if (at == std::string_view::npos) return rest();
    std::string_view p = data_.substr(pos_, at - pos_);
    pos_ = at + kSep.size();
    return p;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace tallix::fuzz
