// A link for tests, in place of the caller's serial device or connection.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/link.h"

namespace tallix {

// A link for tests: records what is sent, gives queued bytes, and can drop the carrier.
class FakeLink : public Link {
 public:
  void open(int port, int16_t& status_word, int, int, long, int, int fossil) override;
  void close() override {
    open_ = false;
    ++closes;
  }
  void close_for_reinit() override { close(); }
  bool is_open() const override { return open_; }
  void flush_input() override { input.clear(); }
  bool char_waiting() override { return open_ && !input.empty(); }
  uint8_t get_char() override;
  bool carrier_lost() override { return open_ && carrier_gone; }
  void send(std::string_view bytes) override {
    if (open_) sent.append(bytes);
  }
  // Output is never held: what is sent is in `sent` at once.
  void hold_output() override {}
  void release_output() override {}
  int poll_fd() const override { return -1; }
  int write_poll_fd() const override { return -1; }
  std::string device_identity() const override { return {}; }
  std::string sent;
  std::string input;
  bool carrier_gone = false;
  int16_t answer = 6484;  // what a FOSSIL-style open answers
  int opens = 0, closes = 0;
  int last_port = 0;

 private:
  bool open_ = false;
};

}  // namespace tallix
