// A fresh directory for one test, under $TMPDIR (/tmp when it is unset or empty), removed
// with everything in it at the end.
#pragma once
#include <string>
#include <string_view>

namespace tallix::test {

// The directory temporary files go in: $TMPDIR as an absolute path, or /tmp.
std::string temp_root();
// Makes a fresh directory temp_root()/prefix-XXXXXX and returns its path; throws
// std::runtime_error when it cannot be made.
std::string make_temp_dir(const std::string& prefix);

class TempDir {
 public:
  TempDir();  // throws std::runtime_error when no directory can be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;
  // Writes bytes to name (relative to the directory), creating missing subdirectories;
  // returns the file's full path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // The whole content of name; throws std::runtime_error when it cannot be read.
  std::string read(std::string_view name) const;
  // Makes the subdirectory name (and its parents); returns its full path.
  std::string mkdir(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace tallix::test
