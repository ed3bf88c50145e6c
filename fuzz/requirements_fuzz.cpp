// The requirements reader: the first four bytes are the caller's security level (little
// endian), the rest is TALLIX.REQ.
#include <cstddef>
#include <cstdint>

#include "door/door.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tallix;
  fuzz::WorkDir work;
  fuzz::InputReader in(data, size);
  const int32_t level = in.int32();
  fuzz::write_file("TALLIX.REQ", in.rest());
  try {
    RequirementRecord req = find_requirements(level);
    fuzz::check(req.description.size() <= 70, "a description is at most 70 characters");
  } catch (const DoorError&) {
  }
  return 0;
}
