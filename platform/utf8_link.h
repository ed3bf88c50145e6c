// A caller link for a UTF-8 terminal: wraps the real link, sends the door's CP437 as UTF-8
// and folds what the caller types back into CP437. Every other operation is the inner
// link's (ForwardingLink).
#pragma once

#include "platform/link.h"
#include "term/charset.h"

namespace tallix {

class Utf8Link : public ForwardingLink {
 public:
  explicit Utf8Link(Link& inner) : ForwardingLink(inner) {}

  void flush_input() override;
  // A byte waits once a whole character has arrived; part of one waits for its rest.
  bool char_waiting() override;
  uint8_t get_char() override;
  void send(std::string_view bytes) override { inner().send(cp437_text_to_utf8(bytes)); }

 private:
  Utf8ToCp437 decoder_;
  std::string folded_;  // CP437 bytes decoded and not yet taken

  void take_waiting();
};

}  // namespace tallix
