// The sample nodes of examples/ (one folder per kind of drop file: the drop file, the
// settings file TALLIX.CFG that names it, the requirements TALLIX.REQ), copied for a test
// or a benchmark to run the door on, and the lines of the settings file they change.
#pragma once
#include <string>

#include "tests/support/tempdir.h"

namespace tallix::test {

// examples/<folder> of the source tree, or the file `name` in it.
std::string sample_path(const std::string& folder, const std::string& name = "");
// The bytes of the file `name` of examples/<folder>; throws std::runtime_error when it
// cannot be read.
std::string sample_file(const std::string& folder, const std::string& name);
// Copies the files of examples/<folder> into the directory `to`, which exists.
void copy_sample(const std::string& folder, const std::string& to);

// Line n (from 1) of a CR LF text replaced by `line`; throws std::runtime_error when the
// text has no line n.
std::string with_line(const std::string& text, int n, const std::string& line);
// Line n (from 1) of a CR LF text, without its line end; "" when there is none.
std::string line_of(const std::string& text, int n);
// The settings file TALLIX.CFG in the directory `dir` names `path` as its drop file (its
// first line).
void set_drop_file(const std::string& dir, const std::string& path);
// The settings file TALLIX.CFG in the directory `dir` names `path` as its text log instead
// of the sample's TALLIX.LOG; throws std::runtime_error when it names no TALLIX.LOG.
void set_log(const std::string& dir, const std::string& path);

// A copy of examples/<folder> in a temporary directory of its own.
struct SampleNode {
  explicit SampleNode(const std::string& folder = "pcboard");
  std::string path() const { return dir.path(); }

  TempDir dir;
};

}  // namespace tallix::test
