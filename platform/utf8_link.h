// A caller link for a UTF-8 terminal: wraps the real link, sends the door's CP437 as UTF-8
// and folds what the caller types back into CP437. Everything else is the inner link's.
#pragma once

#include "platform/link.h"
#include "term/charset.h"

namespace tallix {

class Utf8Link : public Link {
 public:
  explicit Utf8Link(Link& inner) : inner_(inner) {}

  void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
            int fossil) override {
    inner_.open(port, status_word, data_bits, parity, speed, flow, fossil);
  }
  void close() override { inner_.close(); }
  bool is_open() const override { return inner_.is_open(); }
  void flush_input() override;
  // A byte waits once a whole character has arrived; part of one waits for its rest.
  bool char_waiting() override;
  uint8_t get_char() override;
  bool carrier_lost() override { return inner_.carrier_lost(); }
  void send(std::string_view bytes) override { inner_.send(cp437_text_to_utf8(bytes)); }
  void hold_output() override { inner_.hold_output(); }
  void release_output() override { inner_.release_output(); }
  int poll_fd() const override { return inner_.poll_fd(); }
  int signal_wake_fd() const override { return inner_.signal_wake_fd(); }
  std::string device_identity() const override { return inner_.device_identity(); }

 private:
  Link& inner_;
  Utf8ToCp437 decoder_;
  std::string folded_;  // CP437 bytes decoded and not yet taken

  void take_waiting();
};

}  // namespace tallix
