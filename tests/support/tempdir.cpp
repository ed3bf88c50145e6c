/*
 * Makes uniquely named directories under the temporary root and removes them with their TempDir.
 * File operations take names relative to that directory and turn them into full paths through
 * file().
 */
#include "tests/support/tempdir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tallix::test {

namespace fs = std::filesystem;

std::string temp_root() {
  const char* base = std::getenv("TMPDIR");
  std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
  // A relative TMPDIR is made absolute: the paths handed out must stay right when a test
  // changes its working directory.
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  // This tidies the text only, so /tmp/a/../b becomes /tmp/b without links being followed. If no
  // absolute path can be formed, root stays as given.
  if (!ec) root = absolute.lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The trailing slashes are gone by now, but a root of "/" alone is kept.
  return root;
}

std::string make_temp_dir(const std::string& prefix) {
  std::string templ = temp_root() + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X characters in templ itself, which is why templ is returned as the final
  // path.
  if (::mkdtemp(templ.data()) == nullptr)
    throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
  return templ;
}

TempDir::TempDir() : path_(make_temp_dir("tallix-test")) {}

TempDir::~TempDir() {
  // Tests may leave read-only directories behind; make everything writable first so that
  // the removal cannot stop half-way.
  std::error_code ec;
  // The error_code forms are used throughout, since an exception leaving a destructor would end
  // the program. Each directory gets its permissions before increment tries to enter it.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // is_directory follows links, and so would the permission change; skipping symlinks leaves
    // their targets outside the directory alone.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The iterator visits only what is below path_, so the directory itself needs its own call.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string TempDir::mkdir(std::string_view name) const {
  std::string p = file(name);
  fs::create_directories(p);
  return p;
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  std::string p = file(name);
  fs::path parent = fs::path(p).parent_path();
  fs::create_directories(parent);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so that a failure while the last buffered bytes are written counts too.
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempDir::read(std::string_view name) const {
  std::string p = file(name);
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tallix::test
