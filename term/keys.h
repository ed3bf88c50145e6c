// Keys of the local console as PC key codes: a character gives its code; an extended key
// gives a zero byte followed by its scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallix {

// PC scan codes of the extended keys the programs use.
namespace scan {
constexpr uint8_t UP = 72, DOWN = 80, LEFT = 75, RIGHT = 77, HOME = 71, END = 79, PGUP = 73,
                  PGDN = 81, INS = 82, DEL = 83, F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63,
                  F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68, CTRL_F3 = 96, CTRL_F4 = 97,
                  CTRL_F5 = 98, CTRL_F10 = 103, CTRL_HOME = 119, CTRL_END = 117, ALT_X = 45,
                  ALT_N = 49;
}

// A PC key as the keyboard read gives it: "" none, one byte, or "\0" + scan code.
using PcKey = std::string;
inline PcKey extended_key(uint8_t scan_code) { return PcKey(1, '\0') + char(scan_code); }

// key_code of the door: the first two bytes (two zero bytes appended) as a little-endian
// signed 16-bit number. An extended key gives scan code x 256.
int16_t key_code(std::string_view key);

// A terminal's escape sequences and the PC keys they stand for.
using KeyTable = std::map<std::string, PcKey>;

// How the bytes at the start of the input stand against one kind of sequence.
enum class KeyMatch {
  Complete,  // a key (or bytes to drop) of `length` bytes
  Partial,   // may still grow into a key: wait for more bytes
  None,      // not this kind of sequence
};

// A matcher's answer. A Partial answer also says what the bytes come to if nothing more
// arrives before the Esc wait ends: `length` bytes giving `key`, or nothing (length 0).
struct SequenceMatch {
  KeyMatch match = KeyMatch::None;
  size_t length = 0;
  std::optional<PcKey> key;  // empty: the bytes are dropped, no key
};

// Matches the start of `bytes` against the Esc-led sequences of `table`: Partial while
// `bytes` is the beginning of a longer sequence (with the longest complete one so far as
// its fallback), else Complete with the longest sequence that `bytes` begins with, else None.
SequenceMatch match_sequence(const KeyTable& table, std::string_view bytes);

// Matches one UTF-8 character at the start of `bytes` (not empty; a lead byte of 0x80 on):
// Complete with its CP437 character, or with no key when the set has none or the bytes
// begin no character; Partial while its continuation bytes are still to come.
SequenceMatch match_utf8(std::string_view bytes);

// Decodes terminal input bytes into PC keys. Fed bytes and the time elapsed since the
// previous feed, it answers complete keys; a lone Esc is complete once `esc_timeout_ms`
// passes with nothing after it.
class KeyDecoder {
 public:
  // Sequences of the terminal (from terminfo, plus the common xterm forms).
  explicit KeyDecoder(KeyTable sequences);
  // The xterm/VT220 defaults alone (no terminfo), for tests.
  static KeyDecoder xterm_defaults();
  // Adds (or replaces) one sequence of the table.
  void add_sequence(std::string sequence, PcKey key);

  // Feeds bytes received after elapsed_ms since the last feed; returns the keys completed.
  std::vector<PcKey> feed(std::string_view bytes, int elapsed_ms = 0);
  // Time passes without input: a pending lone Esc (or a stale prefix) is released.
  std::vector<PcKey> tick(int elapsed_ms);
  bool pending() const { return !buffer_.empty(); }

  static constexpr int esc_timeout_ms = 50;

 private:
  KeyTable seq_;
  std::string buffer_;
  int waited_ms_ = 0;
  // Gives the keys the buffer holds; with `flush` (the Esc wait is over) a partial
  // sequence settles for what it has instead of waiting.
  std::vector<PcKey> drain(bool flush);
  SequenceMatch next_key(std::string_view bytes, bool flush) const;
  SequenceMatch match_escape(std::string_view bytes, bool flush) const;
};

}  // namespace tallix
