// The line editor's keys of single bytes, as the tests type them.
#pragma once
#include <optional>

#include "vestry/line_editor.h"

namespace tallix::test {

// The key of a byte: 8 Backspace, 13 Enter, 32 to 127 a character; nothing for the rest.
inline std::optional<EditKey> edit_key_of_byte(int byte) {
  if (byte == 8) return EditKey::backspace();
  if (byte == 13) return EditKey::enter();
  if (byte > 31 && byte < 128) return EditKey::character(static_cast<char>(byte));
  return std::nullopt;
}

}  // namespace tallix::test
