// The real caller link: a serial device (TALLIX_COM<n>, else /dev/ttyS<n-1>) or, with the
// FOSSIL flag, the connection the BBS hands the door on standard input and output.
#pragma once
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  void close_for_reinit() override;
  bool is_open() const override { return read_fd_ >= 0 && !suspended_; }
  void flush_input() override;
  bool char_waiting() override;
  uint8_t get_char() override;
  bool carrier_lost() override;
  void send(std::string_view bytes) override;
  void hold_output() override { ++held_; }
  void release_output() override;
  int poll_fd() const override { return is_open() ? read_fd_ : -1; }
  int write_poll_fd() const override;
  std::string device_identity() const override;

  // How long output may wait for a stopped line (XOFF, a full socket) to take it again.
  // A line that stays stopped longer counts as stuck for the rest of the session: what
  // waits and whatever is sent later is dropped, while input, limits and hang-up checks
  // go on.
  static constexpr int kSendWaitMs = 30000;
  // How long one send waits for a line that takes nothing before it leaves its text waiting
  // and returns: a line that moves is waited out, a stopped one never holds the caller.
  static constexpr int kStallMs = 1000;
  // Received bytes held for the door; beyond these, what arrives is dropped as by a UART
  // whose buffer overruns.
  static constexpr size_t kReadBufferBytes = 64 * 1024;
  // Output held for a stopped line; more than this makes the line count as stuck.
  static constexpr size_t kOutputBytes = 64 * 1024;

  size_t input_buffered() const { return count_; }
  uint64_t input_dropped() const { return dropped_; }
  size_t output_waiting() const { return out_.size() - out_pos_; }
  bool output_stuck() const { return stuck_; }

 private:
  enum class Io { DEVICE, TTY_OR_PIPE, SOCKET };
  struct SavedTty {
    int fd = -1;        // -1 also while a device is closed for its re-initialisation
    bool held = false;  // the slot holds modes to give back
    termios restore{};  // as found at the first open
    termios raw{};      // as the door set them
  };

  void open_device(int port, int data_bits, int parity, long speed, int flow);
  void open_fd(int16_t& status_word, int flow);
  void reopen(int16_t& status_word);
  void make_raw(int fd, int data_bits, int parity, long speed, int flow, bool device);
  // Reads what has arrived into the buffer without waiting; false on a hang-up.
  bool fill();
  // One read or receive from the caller's side into `into`.
  ssize_t receive(char* into, size_t want);
  // One read of bytes the full buffer has no room for: counted and dropped. Kept out of
  // fill(), so that its scratch is on the stack only while a flood overruns the buffer.
  [[gnu::noinline]] ssize_t receive_dropped(size_t want);
  void hang_up();
  ssize_t write_some(std::string_view bytes);
  // Whether `size` bytes may join the waiting output now (the line open and moving), after
  // what waits has been moved on.
  bool ready_to_send(size_t size);
  // Writes what waits; with `wait`, a line that takes nothing is waited for up to kStallMs.
  void write_out(bool wait);
  // Moves waiting output on without waiting; decides when the line counts as stuck.
  void pump();
  void drop_output();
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
  bool fossil_ = false;      // standard input/output rather than a device
  bool suspended_ = false;   // closed for a re-initialisation
  std::string device_path_;  // the device of the open port
  // Received bytes: a ring of kReadBufferBytes, left uninitialised so that only the pages
  // a caller's bytes reach are ever made resident.
  std::unique_ptr<char[]> ring_;
  size_t head_ = 0, count_ = 0;
  uint64_t dropped_ = 0;
  std::string out_;  // output the line has not taken yet
  size_t out_pos_ = 0;
  int64_t out_moved_ms_ = 0;  // when waiting output last moved (or began to wait)
  bool stalled_ = false;      // the line took nothing for kStallMs: sends do not wait
  bool stuck_ = false;        // stopped past kSendWaitMs: output is dropped
  int held_ = 0;              // hold_output() calls not yet released
  std::string held_text_;     // output held back meanwhile
};

}  // namespace tallix
