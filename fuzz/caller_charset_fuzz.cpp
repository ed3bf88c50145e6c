// A UTF-8 caller's bytes through the link that folds them into CP437, in pieces (each
// piece's length from one byte) with the bytes taken between pieces. The pieces must fold
// as the whole input does, never into more bytes than came, and any CP437 text sent as
// UTF-8 must fold back into itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/link.h"
#include "platform/utf8_link.h"
#include "term/charset.h"
#include "tests/support/doubles/fake_link.h"

namespace {

using namespace tallix;

std::string fold_whole(std::string_view bytes) {
  Utf8ToCp437 d;
  std::string out;
  for (char c : bytes) d.feed(static_cast<uint8_t>(c), out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  FakeLink inner;
  Utf8Link link(inner);
  int16_t status = 0;
  link.open(1, status, 8, 0, 0, 3, 1);
  std::string all, taken;
  while (!in.empty()) {
    const std::string_view piece = in.take(in.byte());
    all.append(piece);
    inner.input.append(piece);
    while (link.char_waiting()) taken += static_cast<char>(link.get_char());
  }
  fuzz::check(taken.size() <= all.size(), "no more bytes than came");
  fuzz::check_equal(fold_whole(all), taken, "pieces fold as the whole input");

  const std::string cp437(reinterpret_cast<const char*>(data), size);
  fuzz::check_equal(fold_whole(cp437_text_to_utf8(cp437)), cp437, "CP437 text comes back");
  return 0;
}
