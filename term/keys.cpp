#include "term/keys.h"

#include <ostream>

#include "term/screen.h"

namespace tallix {

namespace {
constexpr char ESC = '\x1b';

// The CP437 byte of a character typed as UTF-8; never a control code.
std::optional<uint8_t> typed_cp437(char32_t u) {
  const std::optional<uint8_t> c = unicode_to_cp437(u);
  if (!c || *c < 0x20) return std::nullopt;
  return c;
}

// Length of the UTF-8 sequence that starts with b (0: not a lead byte).
size_t utf8_length(uint8_t b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

// End (one past the final byte) of the CSI sequence at the start of s, 0 while it is
// unfinished, or npos when a byte that cannot be in a sequence cuts it short (the
// sequence then ends before that byte).
size_t csi_end(std::string_view s, size_t& cut) {
  for (size_t i = 2; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b >= 0x40 && b <= 0x7e) return i + 1;
    if (b < 0x20 || b > 0x7e) {
      cut = i;
      return std::string_view::npos;
    }
  }
  return 0;
}
}  // namespace

std::string Key::pc_bytes() const {
  if (is_char()) return std::string(1, ch());
  if (is_extended()) return std::string{'\0', static_cast<char>(scan())};
  return {};
}

Key Key::of_pc_bytes(std::string_view bytes) {
  if (bytes.size() == 1) return character(bytes[0]);
  if (bytes.size() == 2 && bytes[0] == '\0') return extended(static_cast<uint8_t>(bytes[1]));
  return {};
}

std::string describe(Key key) {
  static constexpr char hex[] = "0123456789abcdef";
  if (key.none()) return "none";
  if (key.is_extended()) return "extended " + std::to_string(key.scan());
  const auto c = static_cast<uint8_t>(key.ch());
  if (c >= 0x20 && c < 0x7f) return std::string{'\'', key.ch(), '\''};
  return std::string{'0', 'x', hex[c >> 4], hex[c & 15]};
}

std::ostream& operator<<(std::ostream& out, Key key) { return out << describe(key); }

KeyDecoder::KeyDecoder(KeyTable sequences) : seq_(std::move(sequences)) {}

KeyDecoder KeyDecoder::xterm_defaults() {
  KeyTable t;
  auto add = [&t](std::string s, uint8_t scan_code) { t[std::move(s)] = extended_key(scan_code); };
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  // Cursor keys, in normal and in application mode.
  add(csi + "A", scan::UP);
  add(ss3 + "A", scan::UP);
  add(csi + "B", scan::DOWN);
  add(ss3 + "B", scan::DOWN);
  add(csi + "C", scan::RIGHT);
  add(ss3 + "C", scan::RIGHT);
  add(csi + "D", scan::LEFT);
  add(ss3 + "D", scan::LEFT);
  // The editing keypad (xterm, VT220, rxvt and the Linux console).
  add(csi + "H", scan::HOME);
  add(ss3 + "H", scan::HOME);
  add(csi + "1~", scan::HOME);
  add(csi + "7~", scan::HOME);
  add(csi + "F", scan::END);
  add(ss3 + "F", scan::END);
  add(csi + "4~", scan::END);
  add(csi + "8~", scan::END);
  add(csi + "2~", scan::INS);
  add(csi + "3~", scan::DEL);
  add(csi + "5~", scan::PGUP);
  add(csi + "6~", scan::PGDN);
  // Function keys: VT100 PF1..PF4, VT220 numbers, and the Linux console's F1..F5.
  const uint8_t f1_f4[4] = {scan::F1, scan::F2, scan::F3, scan::F4};
  for (int i = 0; i < 4; ++i) {
    add(ss3 + char('P' + i), f1_f4[i]);
    add(csi + std::to_string(11 + i) + "~", f1_f4[i]);
  }
  for (int i = 0; i < 5; ++i) add(csi + "[" + char('A' + i), static_cast<uint8_t>(scan::F1 + i));
  add(csi + "15~", scan::F5);
  add(csi + "17~", scan::F6);
  add(csi + "18~", scan::F7);
  add(csi + "19~", scan::F8);
  add(csi + "20~", scan::F9);
  add(csi + "21~", scan::F10);
  // Control with function keys (xterm's modifier 5), and rxvt's '^' forms.
  add(csi + "1;5R", scan::CTRL_F3);
  add(csi + "13;5~", scan::CTRL_F3);
  add(csi + "13^", scan::CTRL_F3);
  add(csi + "1;5S", scan::CTRL_F4);
  add(csi + "14;5~", scan::CTRL_F4);
  add(csi + "14^", scan::CTRL_F4);
  add(csi + "15;5~", scan::CTRL_F5);
  add(csi + "15^", scan::CTRL_F5);
  add(csi + "21;5~", scan::CTRL_F10);
  add(csi + "21^", scan::CTRL_F10);
  add(csi + "1;5H", scan::CTRL_HOME);
  add(csi + "7^", scan::CTRL_HOME);
  add(csi + "1;5F", scan::CTRL_END);
  add(csi + "8^", scan::CTRL_END);
  // Meta sends an ESC prefix: Alt-X and Alt-N, with or without shift.
  add("\x1bx", scan::ALT_X);
  add("\x1bX", scan::ALT_X);
  add("\x1bn", scan::ALT_N);
  add("\x1bN", scan::ALT_N);
  return KeyDecoder(std::move(t));
}

void KeyDecoder::add_sequence(std::string sequence, Key key) {
  seq_[std::move(sequence)] = std::move(key);
}

std::vector<Key> KeyDecoder::feed(std::string_view bytes, int elapsed_ms) {
  std::vector<Key> keys;
  if (elapsed_ms > 0 && !buffer_.empty()) keys = tick(elapsed_ms);
  if (bytes.empty()) return keys;
  buffer_.append(bytes);
  waited_ms_ = 0;
  auto more = drain(false);
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

std::vector<Key> KeyDecoder::tick(int elapsed_ms) {
  if (buffer_.empty()) return {};
  waited_ms_ += std::max(0, elapsed_ms);
  if (waited_ms_ < esc_timeout_ms) return {};
  waited_ms_ = 0;
  return drain(true);
}

namespace {

SequenceMatch complete(size_t length, std::optional<Key> key = std::nullopt) {
  return {KeyMatch::Complete, length, std::move(key)};
}

SequenceMatch partial(size_t length, std::optional<Key> key = std::nullopt) {
  return {KeyMatch::Partial, length, std::move(key)};
}

// Once the Esc wait is over a partial match takes its fallback: what it has, or nothing.
SequenceMatch settled(SequenceMatch m, bool flush) {
  if (m.match != KeyMatch::Partial || !flush) return m;
  m.match = m.length > 0 ? KeyMatch::Complete : KeyMatch::None;
  return m;
}

// The lone-Esc rule: an Esc with nothing after it may be the start of a sequence, and is
// a key of its own once the wait is over; an Esc followed by another is Esc pressed, then
// something that begins with Esc.
SequenceMatch match_lone_esc(std::string_view bytes) {
  if (bytes.size() == 1) return partial(1, Key::character(ESC));
  if (bytes[1] == ESC) return complete(1, Key::character(ESC));
  return {};
}

// An Esc-led sequence the table does not hold, dropped whole and never handed on as
// characters: an unknown control sequence, an unknown SS3 key, or Meta with a key the
// programs do not use.
SequenceMatch match_unknown_escape(std::string_view bytes) {
  switch (bytes[1]) {
    case '[': {
      size_t cut = 0;
      const size_t end = csi_end(bytes, cut);
      if (end == 0) return partial(bytes.size());
      return complete(end == std::string_view::npos ? cut : end);
    }
    case 'O':
      return bytes.size() < 3 ? partial(bytes.size()) : complete(3);
    default:
      return complete(2);
  }
}

// A byte below 0x80: a character or a control code, with Backspace and Enter in the
// forms the programs expect.
SequenceMatch match_byte(uint8_t b) {
  if (b == 0x7f || b == 0x08) return complete(1, Key::character('\x08'));  // Backspace
  if (b == '\r' || b == '\n') return complete(1, Key::character('\r'));    // Enter
  if (b == 0) return complete(1);  // a NUL would read as the start of an extended key
  return complete(1, Key::character(static_cast<char>(b)));
}

}  // namespace

SequenceMatch match_sequence(const KeyTable& table, std::string_view bytes) {
  const KeyTable::value_type* longest = nullptr;
  bool longer_possible = false;
  for (auto it = table.lower_bound(std::string(1, ESC)); it != table.end() && it->first[0] == ESC;
       ++it) {
    const std::string& s = it->first;
    if (bytes.substr(0, s.size()) == s) {
      if (longest == nullptr || s.size() > longest->first.size()) longest = &*it;
    } else if (s.size() > bytes.size() && s.compare(0, bytes.size(), bytes) == 0) {
      longer_possible = true;
    }
  }
  SequenceMatch m;
  if (longest != nullptr) m = complete(longest->first.size(), longest->second);
  if (longer_possible) m.match = KeyMatch::Partial;
  return m;
}

SequenceMatch match_utf8(std::string_view bytes) {
  // A byte that begins no UTF-8 character (such as a high-bit "meta" form) is no key.
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const size_t len = utf8_length(lead);
  if (len == 0) return complete(1);
  size_t have = 1;
  while (have < len && have < bytes.size() && (static_cast<uint8_t>(bytes[have]) & 0xc0) == 0x80)
    ++have;
  if (have < len) return have == bytes.size() ? partial(have) : complete(have);
  char32_t u = lead & (0xff >> (len + 1));
  for (size_t i = 1; i < len; ++i) u = (u << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3f);
  const std::optional<uint8_t> c = typed_cp437(u);
  if (!c) return complete(len);
  return complete(len, Key::character(static_cast<char>(*c)));
}

SequenceMatch KeyDecoder::match_escape(std::string_view bytes, bool flush) const {
  SequenceMatch m = settled(match_sequence(seq_, bytes), flush);
  if (m.match == KeyMatch::None) m = settled(match_lone_esc(bytes), flush);
  if (m.match == KeyMatch::None) m = settled(match_unknown_escape(bytes), flush);
  return m;
}

SequenceMatch KeyDecoder::next_key(std::string_view bytes, bool flush) const {
  const auto b = static_cast<uint8_t>(bytes[0]);
  if (b == static_cast<uint8_t>(ESC)) return match_escape(bytes, flush);
  if (b >= 0x80) return settled(match_utf8(bytes), flush);  // UTF-8 text from the terminal
  return match_byte(b);
}

std::vector<Key> KeyDecoder::drain(bool flush) {
  std::vector<Key> keys;
  while (!buffer_.empty()) {
    SequenceMatch m = next_key(buffer_, flush);
    if (m.match == KeyMatch::Partial) break;  // the rest of the sequence may be coming
    buffer_.erase(0, m.length);
    if (m.key) keys.push_back(std::move(*m.key));
  }
  return keys;
}

}  // namespace tallix
