// The real caller link: a serial device (TALLIX_COM<n>, else /dev/ttyS<n-1>) or, with the
// FOSSIL flag, the connection the BBS hands the door on standard input and output.
#pragma once
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/link.h"

namespace tallix {

// The answer of a FOSSIL-style open that succeeded.
inline constexpr int16_t kFossilAnswer = 6484;

class SerialLink : public Link {
 public:
  // `clock` paces the waits of send (nullptr: the system clock).
  explicit SerialLink(Clock* clock = nullptr);
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
            int fossil) override;
  void close() override;
  bool is_open() const override { return read_fd_ >= 0; }
  void flush_input() override;
  bool char_waiting() override;
  uint8_t get_char() override;
  bool carrier_lost() override;
  void send(std::string_view bytes) override;
  void hold_output() override { ++held_; }
  void release_output() override;
  int poll_fd() const override { return read_fd_; }
  int signal_wake_fd() const override;
  std::string device_identity() const override;

  // How long send waits in all for a full output buffer before it drops the rest.
  static constexpr int kSendWaitMs = 30000;

 private:
  enum class Io { DEVICE, TTY_OR_PIPE, SOCKET };
  struct SavedTty {
    int fd = -1;
    termios restore{};
  };

  void open_device(int port, int data_bits, int parity, long speed, int flow);
  void open_fd(int16_t& status_word, int flow);
  void make_raw(int fd, int data_bits, int parity, long speed, int flow, bool device);
  // Reads what has arrived into the buffer without waiting; false on a hang-up.
  bool fill();
  void hang_up();
  void write_all(std::string_view bytes);
  ssize_t write_some(std::string_view bytes);
  bool carrier_detect_low();

  Clock* clock_;
  RealClock real_clock_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool own_read_fd_ = false;
  bool own_write_fd_ = false;
  Io read_io_ = Io::DEVICE;
  Io write_io_ = Io::DEVICE;
  int restore_flags_fd_ = -1;  // a shared descriptor whose flags were changed
  int restore_flags_ = 0;
  SavedTty saved_[2];
  bool modem_lines_ = false;  // carrier detect is watched
  bool hung_up_ = false;
  std::string buffer_;
  size_t pos_ = 0;
  int held_ = 0;         // hold_output() calls not yet released
  std::string pending_;  // output held back meanwhile
};

}  // namespace tallix
