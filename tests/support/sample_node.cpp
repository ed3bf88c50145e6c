/*
 * Finds the sample folders under the source tree, copies them for a test, and edits single lines
 * of CR LF text. The setters share change_settings, which reads TALLIX.CFG whole, passes it
 * through a function and writes the result back. Bytes are read and written in binary mode, so the
 * CR LF pairs stay as they are.
 */
#include "tests/support/sample_node.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallix::test {

std::string sample_path(const std::string& folder, const std::string& name) {
  std::string path = std::string(TALLIX_SOURCE_DIR) + "/examples/" + folder;
  return name.empty() ? path : path + "/" + name;
}

std::string sample_file(const std::string& folder, const std::string& name) {
  const std::string path = sample_path(folder, name);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void copy_sample(const std::string& folder, const std::string& to) {
  std::filesystem::copy(sample_path(folder), to, std::filesystem::copy_options::recursive);
}

namespace {

// Where line n (from 1) of a CR LF text starts; npos when it has no line n.
size_t start_of_line(const std::string& text, int n) {
  size_t start = 0;
  for (int i = 1; i < n && start != std::string::npos; ++i) {
    start = text.find("\r\n", start);
    if (start != std::string::npos) start += 2;
  }
  return start;
}

}  // namespace

std::string with_line(const std::string& text, int n, const std::string& line) {
  const size_t start = start_of_line(text, n);
  if (start == std::string::npos || start > text.size())
    throw std::runtime_error("the text has no line " + std::to_string(n));
  const size_t end = text.find("\r\n", start);
  // The tail starts at the old line's CR LF, so the line end is kept; a last line without one
  // stays without.
  return text.substr(0, start) + line + (end == std::string::npos ? "" : text.substr(end));
}

std::string line_of(const std::string& text, int n) {
  const size_t start = start_of_line(text, n);
  if (start == std::string::npos || start > text.size()) return "";
  // Without a CR LF the count becomes huge, and substr cuts it to the rest of the text.
  return text.substr(start, text.find("\r\n", start) - start);
}

namespace {

// TALLIX.CFG in `dir` changed by `change`.
template <typename F>
void change_settings(const std::string& dir, F change) {
  const std::string path = dir + "/TALLIX.CFG";
  std::string settings;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    settings = bytes.str();
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << change(settings);
  // Flushing here makes a failed write show up as an error instead of passing unseen in the
  // stream's destructor.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

void set_drop_file(const std::string& dir, const std::string& path) {
  change_settings(dir, [&](const std::string& s) { return with_line(s, 1, path); });
}

void set_log(const std::string& dir, const std::string& path) {
  change_settings(dir, [&](const std::string& s) {
    const size_t at = s.find("\r\nTALLIX.LOG\r\n");
    if (at == std::string::npos) throw std::runtime_error("TALLIX.CFG names no TALLIX.LOG");
    // The match begins at the CR LF before the name. at + 2 keeps that pair, and at + 12 (2 plus
    // the 10 characters of TALLIX.LOG) resumes at the CR LF after it.
    return s.substr(0, at + 2) + path + s.substr(at + 12);
  });
}

SampleNode::SampleNode(const std::string& folder) { copy_sample(folder, dir.path()); }

}  // namespace tallix::test
