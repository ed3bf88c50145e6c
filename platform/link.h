// The caller's link: a serial device or the connection on standard input/output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/wait.h"

namespace tallix {

// Every operation is the implementation's own to give: a wrapper that forgets one does not
// compile. A wrapper that changes a few derives from ForwardingLink.
class Link {
 public:
  virtual ~Link() = default;
  // Opens port `port` (1-based). `status_word` carries the IRQ in (direct driver) and the
  // driver's answer out (6484 when the FOSSIL-style open succeeded). speed 0 keeps the line's
  // speed; flow 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both; fossil 1 = standard input/output.
  // A device that cannot be opened throws DoorError.
  virtual void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
                    int fossil) = 0;
  // Closes the link and gives the line back as it was found at the first open.
  virtual void close() = 0;
  // Closes the link for a port re-initialisation: a device is really closed (a wedged line
  // is released), but the line keeps the modes the door gave it, and the next open takes it
  // again at once; what close() gives back stays what the first open found.
  virtual void close_for_reinit() = 0;
  virtual bool is_open() const = 0;
  virtual void flush_input() = 0;
  virtual bool char_waiting() = 0;
  // The next received byte, or 0 at once when none waits.
  virtual uint8_t get_char() = 0;
  // Nonzero when the carrier is gone; false when no port is open.
  virtual bool carrier_lost() = 0;
  // Sends every byte (waits out partial writes); nothing when no port is open.
  virtual void send(std::string_view bytes) = 0;
  // While output is held, what is sent is kept and goes out in one write when the last
  // hold is released (a screen composed of many pieces, with no wait between them).
  virtual void hold_output() = 0;
  virtual void release_output() = 0;
  // A descriptor to poll for received bytes, or -1.
  virtual int poll_fd() const = 0;
  // A descriptor to poll for room to send while output waits to go out, or -1.
  virtual int write_poll_fd() const = 0;
  // The device the link reads from, as "rdev:<st_rdev>" for a character device, else
  // "ino:<st_dev>:<st_ino>" (to refuse a console on the same device); "" when closed.
  virtual std::string device_identity() const = 0;
};

// A link around another: every operation goes to the inner link unless the wrapper
// overrides it, so a wrapper states only what it changes.
class ForwardingLink : public Link {
 public:
  explicit ForwardingLink(Link& inner) : inner_(inner) {}

  void open(int port, int16_t& status_word, int data_bits, int parity, long speed, int flow,
            int fossil) override {
    inner_.open(port, status_word, data_bits, parity, speed, flow, fossil);
  }
  void close() override { inner_.close(); }
  void close_for_reinit() override { inner_.close_for_reinit(); }
  bool is_open() const override { return inner_.is_open(); }
  void flush_input() override { inner_.flush_input(); }
  bool char_waiting() override { return inner_.char_waiting(); }
  uint8_t get_char() override { return inner_.get_char(); }
  bool carrier_lost() override { return inner_.carrier_lost(); }
  void send(std::string_view bytes) override { inner_.send(bytes); }
  void hold_output() override { inner_.hold_output(); }
  void release_output() override { inner_.release_output(); }
  int poll_fd() const override { return inner_.poll_fd(); }
  int write_poll_fd() const override { return inner_.write_poll_fd(); }
  std::string device_identity() const override { return inner_.device_identity(); }

 protected:
  Link& inner() const { return inner_; }

 private:
  Link& inner_;
};

// Holds a link's output for a scope; released on every way out, exceptions included.
class HeldOutput {
 public:
  explicit HeldOutput(Link& link) : link_(link) { link_.hold_output(); }
  ~HeldOutput() { link_.release_output(); }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  Link& link_;
};

// The carrier-loss signals, for the door's wait to take (platform/wait.h): SIGHUP, SIGPIPE,
// SIGTERM, SIGINT and SIGQUIT raise the wait's hang-up instead of killing the door (the
// caller's line is raw, so SIGINT and SIGQUIT can only come from another process, which wants
// the door ended as SIGTERM would). A link that finds the line gone raises the same hang-up
// through its clock; every wait's answer says whether the call hung up, and the frame acts on
// it at its next step.
inline constexpr TakenSignal kCarrierLossSignals[] = {
    {SIGHUP, SignalAction::HANG_UP},  {SIGPIPE, SignalAction::HANG_UP},
    {SIGTERM, SignalAction::HANG_UP}, {SIGINT, SignalAction::HANG_UP},
    {SIGQUIT, SignalAction::HANG_UP},
};

// The real link for the platform: the device of TALLIX_COM<n> (else /dev/ttyS<n-1>) or,
// with the FOSSIL flag, standard input/output.
std::unique_ptr<Link> make_system_link();

}  // namespace tallix
