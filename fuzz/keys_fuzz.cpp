// The key decoder fed chunks of terminal input, each with its time since the previous one:
// per chunk one byte of length, one of elapsed time (x 4 ms), then the bytes. Every key
// given must be a PC key, and once the Esc wait has passed nothing may stay pending.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/terminal_keys.h"
#include "term/keys.h"

namespace {

using namespace tallix;

void check_keys(const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    fuzz::check(!k.none(), "a decoded key is a key");
    fuzz::check(Key::of_pc_bytes(k.pc_bytes()) == k, "a key comes back from its PC bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KeyDecoder xterm = KeyDecoder::xterm_defaults();
  static KeyDecoder terminfo = key_decoder_for_terminal("xterm-256color");
  fuzz::InputReader in(data, size);
  KeyDecoder decoder = (in.byte() & 1) != 0 ? terminfo : xterm;
  size_t fed = 0, given = 0;
  while (!in.empty()) {
    const size_t n = in.byte();
    const int elapsed = in.byte() * 4;
    std::string_view chunk = in.take(n);
    auto keys = decoder.feed(chunk, elapsed);
    check_keys(keys);
    fed += chunk.size();
    given += keys.size();
  }
  auto keys = decoder.tick(KeyDecoder::esc_timeout_ms);
  check_keys(keys);
  given += keys.size();
  fuzz::check(!decoder.pending(), "nothing is held once the Esc wait has passed");
  fuzz::check(given <= fed, "no more keys than bytes");

  // Without time passing between them, chunks decode as their bytes do in one feed.
  in = fuzz::InputReader(data, size);
  in.byte();
  KeyDecoder chunked = (data[0] & 1) != 0 ? terminfo : xterm;
  KeyDecoder whole = chunked;
  std::vector<Key> chunked_keys;
  std::string all;
  while (!in.empty()) {
    const size_t n = in.byte();
    in.byte();
    std::string_view chunk = in.take(n);
    all.append(chunk);
    auto got = chunked.feed(chunk, 0);
    chunked_keys.insert(chunked_keys.end(), got.begin(), got.end());
  }
  auto tail = chunked.tick(KeyDecoder::esc_timeout_ms);
  chunked_keys.insert(chunked_keys.end(), tail.begin(), tail.end());
  std::vector<Key> whole_keys = whole.feed(all, 0);
  tail = whole.tick(KeyDecoder::esc_timeout_ms);
  whole_keys.insert(whole_keys.end(), tail.begin(), tail.end());
  fuzz::check(chunked_keys == whole_keys, "chunks without a pause decode as one feed");
  return 0;
}
