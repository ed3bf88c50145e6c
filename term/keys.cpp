#include "term/keys.h"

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

int16_t key_code(std::string_view key) {
  const auto lo = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0;
  const auto hi = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

KeyDecoder::KeyDecoder(std::map<std::string, PcKey> sequences) : seq_(std::move(sequences)) {}

KeyDecoder KeyDecoder::xterm_defaults() {
  std::map<std::string, PcKey> t;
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

void KeyDecoder::add_sequence(std::string sequence, PcKey key) {
  seq_[std::move(sequence)] = std::move(key);
}

std::vector<PcKey> KeyDecoder::feed(std::string_view bytes, int elapsed_ms) {
  std::vector<PcKey> keys;
  if (elapsed_ms > 0 && !buffer_.empty()) keys = tick(elapsed_ms);
  if (bytes.empty()) return keys;
  buffer_.append(bytes);
  waited_ms_ = 0;
  auto more = drain(false);
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

std::vector<PcKey> KeyDecoder::tick(int elapsed_ms) {
  if (buffer_.empty()) return {};
  waited_ms_ += std::max(0, elapsed_ms);
  if (waited_ms_ < esc_timeout_ms) return {};
  waited_ms_ = 0;
  return drain(true);
}

std::vector<PcKey> KeyDecoder::drain(bool flush) {
  std::vector<PcKey> keys;
  while (!buffer_.empty()) {
    const std::string_view buf(buffer_);
    const auto b = static_cast<uint8_t>(buf[0]);

    if (b == static_cast<uint8_t>(ESC)) {
      // The longest table sequence at the start, and whether a longer one may still come.
      size_t matched = 0;
      bool longer_possible = false;
      for (auto it = seq_.lower_bound(std::string(1, ESC)); it != seq_.end() && it->first[0] == ESC;
           ++it) {
        const std::string& s = it->first;
        if (buf.substr(0, s.size()) == s) {
          matched = std::max(matched, s.size());
        } else if (s.size() > buf.size() && s.compare(0, buf.size(), buf) == 0) {
          longer_possible = true;
        }
      }
      if (longer_possible && !flush) break;  // partial: wait for the rest
      if (matched > 0) {
        keys.push_back(seq_.at(std::string(buf.substr(0, matched))));
        buffer_.erase(0, matched);
        continue;
      }
      if (buf.size() == 1) {
        if (!flush) break;  // a lone Esc, or the start of a sequence
        keys.emplace_back(1, ESC);
        buffer_.clear();
        continue;
      }
      const auto next = static_cast<uint8_t>(buf[1]);
      if (next == static_cast<uint8_t>(ESC)) {
        // Esc pressed, then something that begins with Esc.
        keys.emplace_back(1, ESC);
        buffer_.erase(0, 1);
        continue;
      }
      if (next == '[') {
        // An unknown control sequence: dropped whole, never handed on as characters.
        size_t cut = 0;
        const size_t end = csi_end(buf, cut);
        if (end == 0) {
          if (!flush) break;
          buffer_.clear();
        } else if (end == std::string_view::npos) {
          buffer_.erase(0, cut);
        } else {
          buffer_.erase(0, end);
        }
        continue;
      }
      if (next == 'O') {
        if (buf.size() < 3) {
          if (!flush) break;
          buffer_.clear();
          continue;
        }
        buffer_.erase(0, 3);  // an unknown SS3 key
        continue;
      }
      // Meta with a key the programs do not use.
      buffer_.erase(0, 2);
      continue;
    }

    if (b >= 0x80) {
      // UTF-8 text from the terminal: the CP437 character when the set has it. A byte that
      // begins no UTF-8 character (such as a high-bit "meta" form) is no key.
      const size_t len = utf8_length(b);
      if (len == 0) {
        buffer_.erase(0, 1);
        continue;
      }
      size_t have = 1;
      while (have < len && have < buf.size() && (static_cast<uint8_t>(buf[have]) & 0xc0) == 0x80)
        ++have;
      if (have < len) {
        if (have == buf.size() && !flush) break;  // the rest of the character is coming
        buffer_.erase(0, have);
        continue;
      }
      char32_t u = b & (0xff >> (len + 1));
      for (size_t i = 1; i < len; ++i) u = (u << 6) | (static_cast<uint8_t>(buf[i]) & 0x3f);
      buffer_.erase(0, len);
      if (auto c = typed_cp437(u)) keys.emplace_back(1, static_cast<char>(*c));
      continue;
    }

    buffer_.erase(0, 1);
    if (b == 0x7f || b == 0x08) {
      keys.emplace_back(1, '\x08');  // Backspace
    } else if (b == '\r' || b == '\n') {
      keys.emplace_back(1, '\r');  // Enter
    } else if (b == 0) {
      // A NUL would read as the start of an extended key: not passed on.
    } else {
      keys.emplace_back(1, static_cast<char>(b));
    }
  }
  return keys;
}

}  // namespace tallix
