// Keys of the local console as PC keys: a character, or an extended key and its scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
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

// A key of the local console as the PC keyboard read gives it: none, a character (its
// CP437 byte, Enter and Backspace included) or an extended key (its scan code).
class Key {
 public:
  constexpr Key() = default;  // no key
  static constexpr Key character(char c) { return Key(Kind::Char, static_cast<uint8_t>(c)); }
  static constexpr Key extended(uint8_t scan_code) { return Key(Kind::Extended, scan_code); }

  constexpr bool none() const { return kind_ == Kind::None; }
  constexpr bool is_char() const { return kind_ == Kind::Char; }
  constexpr bool is_extended() const { return kind_ == Kind::Extended; }
  // The character; 0 for an extended key or none.
  constexpr char ch() const { return is_char() ? static_cast<char>(value_) : '\0'; }
  // The scan code; 0 for a character or none.
  constexpr uint8_t scan() const { return is_extended() ? value_ : 0; }
  // key_code of the door: a character gives its code (0 to 255), an extended key its scan
  // code x 256 as a signed 16-bit number, none 0.
  constexpr int16_t code() const {
    return static_cast<int16_t>(is_extended() ? static_cast<uint16_t>(value_ << 8) : value_);
  }

  // The key as PC keyboard bytes (the console socket's key message): "" none, one byte, or
  // a zero byte and the scan code.
  std::string pc_bytes() const;
  // The key of PC keyboard bytes of that form; none for any other bytes.
  static Key of_pc_bytes(std::string_view bytes);

  constexpr bool operator==(const Key&) const = default;

 private:
  enum class Kind : uint8_t { None, Char, Extended };
  constexpr Key(Kind kind, uint8_t value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::None;
  uint8_t value_ = 0;
};

constexpr Key extended_key(uint8_t scan_code) { return Key::extended(scan_code); }
constexpr int16_t key_code(Key key) { return key.code(); }

// For test messages: none, 'a', 0x1b, or the extended key's scan code.
std::string describe(Key key);
std::ostream& operator<<(std::ostream& out, Key key);

// A terminal's escape sequences and the PC keys they stand for.
using KeyTable = std::map<std::string, Key>;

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
  std::optional<Key> key;  // empty: the bytes are dropped, no key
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
  void add_sequence(std::string sequence, Key key);

  // Feeds bytes received after elapsed_ms since the last feed; returns the keys completed.
  std::vector<Key> feed(std::string_view bytes, int elapsed_ms = 0);
  // Time passes without input: a pending lone Esc (or a stale prefix) is released.
  std::vector<Key> tick(int elapsed_ms);
  bool pending() const { return !buffer_.empty(); }

  static constexpr int esc_timeout_ms = 50;

 private:
  KeyTable seq_;
  std::string buffer_;
  int waited_ms_ = 0;
  // Gives the keys the buffer holds; with `flush` (the Esc wait is over) a partial
  // sequence settles for what it has instead of waiting.
  std::vector<Key> drain(bool flush);
  SequenceMatch next_key(std::string_view bytes, bool flush) const;
  SequenceMatch match_escape(std::string_view bytes, bool flush) const;
};

}  // namespace tallix
