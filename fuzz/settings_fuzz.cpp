// The door's settings reader on a TALLIX.CFG made of the input.
#include <cstdint>
#include <cstddef>

#include "config/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  fuzz::WorkDir work;
  fuzz::InputReader in(data, size);
  fuzz::write_file("TALLIX.CFG", in.rest());
  DoorConfig config;
  try {
    TextReader settings("TALLIX.CFG");
    read_door_settings(settings, config);
    fuzz::check(!settings.is_open(), "the settings file is closed after reading");
  } catch (const DoorError&) {
  }
  return 0;
}
