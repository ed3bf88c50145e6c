// Keys of the local console as PC key codes: a character gives its code; an extended key
// gives a zero byte followed by its scan code.
#pragma once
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

// Decodes terminal input bytes into PC keys. Fed bytes and the time elapsed since the
// previous feed, it answers complete keys; a lone Esc is complete once `esc_timeout_ms`
// passes with nothing after it.
class KeyDecoder {
 public:
  // Sequences of the terminal (from terminfo, plus the common xterm forms).
  explicit KeyDecoder(std::map<std::string, PcKey> sequences);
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
  std::map<std::string, PcKey> seq_;
  std::string buffer_;
  int waited_ms_ = 0;
  std::vector<PcKey> drain(bool flush);
};

}  // namespace tallix
