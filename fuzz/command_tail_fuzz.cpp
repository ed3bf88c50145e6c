// The command tail and the drop-file path markers on any text: the tail and, after a NUL,
// settings line 1. The options text keeps the tail's length, the settings path is the
// tail's first word, and without NODE= the markers of an environment where every variable
// is empty add no bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vestry/command_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nul = text.find('\0');
  const std::string tail = text.substr(0, nul);
  const std::string line1 = nul == std::string::npos ? "" : text.substr(nul + 1);
  const EnvLookup empty = [](const std::string&) { return std::string(); };

  const StartOptions o = parse_start_options(tail, empty);
  fuzz::check(o.option_text.size() == o.tail.size(), "the options text keeps the tail's length");
  fuzz::check(o.tail.find(o.settings_path) != std::string::npos,
              "the settings path is in the tail");
  fuzz::check(o.settings_path.find(' ') == std::string::npos, "the settings path is one word");

  const std::string path = drop_file_path_for(line1, o, empty);
  if (!o.node) {
    const std::string source = o.drop ? *o.drop : line1;
    fuzz::check(path.size() <= source.size(), "markers of empty variables add nothing");
  }
  return 0;
}
