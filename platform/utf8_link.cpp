/*
 * Feeds the inner link's bytes through a decoder into a buffer that char_waiting() fills and
 * get_char() empties.
 */
#include "platform/utf8_link.h"

namespace tallix {

void Utf8Link::take_waiting() {
  while (folded_.empty() && inner().char_waiting()) decoder_.feed(inner().get_char(), folded_);
}

void Utf8Link::flush_input() {
  inner().flush_input();
  // A half-received character must go too, or its start would join later input.
  decoder_.reset();
  folded_.clear();
}

bool Utf8Link::char_waiting() {
  if (!inner().is_open()) return false;
  take_waiting();
  return !folded_.empty();
}

uint8_t Utf8Link::get_char() {
  if (!char_waiting()) return 0;
  const auto b = static_cast<uint8_t>(folded_.front());
  folded_.erase(0, 1);
  return b;
}

}  // namespace tallix
