// A runtime directory of the test program's own for the consoles its doors offer: every
// door a test starts would otherwise offer its console in the one shared by every test
// running at once and by any real door on the machine. Including this header sets
// TALLIX_RUN_DIR for the whole program before its first test; a test that names a runtime
// directory of its own still passes it to the door, which then wins.
#pragma once
#include <cstdlib>
#include <string>

#include "tests/support/tempdir.h"

namespace tallix::test {

inline const std::string& private_run_dir() {
  static const TempDir parent;  // removed, with the sockets left in it, at exit
  static const std::string path = [] {
    std::string p = parent.path() + "/run";
    ::setenv("TALLIX_RUN_DIR", p.c_str(), 1);
    return p;
  }();
  return path;
}

inline const std::string& private_run_dir_at_start = private_run_dir();

}  // namespace tallix::test
