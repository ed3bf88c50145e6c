#include "platform/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/serial_device.h"

namespace tallix {

namespace {

constexpr int16_t kIllegalFunctionCall = 5;
constexpr int kSendPollMs = 200;

// Terminal settings to put back when the process ends without closing the link
// (an exception escaping main, exit from a deep layer): the BBS gets its line back as it
// handed it over.
struct ExitRestore {
  int fd = -1;
  termios tio{};
  int flags_fd = -1;
  int flags = 0;
};
ExitRestore g_exit_restore[3];
bool g_exit_registered = false;

void restore_at_exit() {
  for (auto& e : g_exit_restore) {
    if (e.fd >= 0) ::tcsetattr(e.fd, TCSANOW, &e.tio);
    if (e.flags_fd >= 0) ::fcntl(e.flags_fd, F_SETFL, e.flags);
    e.fd = e.flags_fd = -1;
  }
}

ExitRestore* exit_slot() {
  if (!g_exit_registered) {
    std::atexit(restore_at_exit);
    g_exit_registered = true;
  }
  for (auto& e : g_exit_restore)
    if (e.fd < 0 && e.flags_fd < 0) return &e;
  return nullptr;
}

void remember_at_exit(int fd, const termios& tio) {
  if (ExitRestore* e = exit_slot()) {
    e->fd = fd;
    e->tio = tio;
  }
}

void forget_at_exit(int fd) {
  for (auto& e : g_exit_restore) {
    if (e.fd == fd) e.fd = -1;
    if (e.flags_fd == fd) e.flags_fd = -1;
  }
}

// tcsetattr from a background process group would stop the door with SIGTTOU.
int set_termios(int fd, const termios& t) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  int r;
  do r = ::tcsetattr(fd, TCSANOW, &t);
  while (r < 0 && errno == EINTR);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return r;
}

// Output the line holds stopped (a stop character from the caller's side, tcflow) goes on:
// stopping it once and starting it again clears either kind of stop.
void restart_output(int fd) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  ::tcflow(fd, TCOOFF);
  ::tcflow(fd, TCOON);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

constexpr cc_t kXon = 0x11;   // Ctrl-Q
constexpr cc_t kXoff = 0x13;  // Ctrl-S

speed_t speed_constant(long speed) {
  struct Row {
    long bps;
    speed_t constant;
  };
  static constexpr Row rows[] = {
      {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& r : rows)
    if (r.bps == speed) return r.constant;
  throw DoorError(kIllegalFunctionCall, "unsupported line speed " + std::to_string(speed));
}

bool is_stream(const struct stat& st, int fd) {
  return (S_ISCHR(st.st_mode) && ::isatty(fd)) || S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode);
}

bool parent_missing(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st {};
  return ::stat(path.substr(0, slash).c_str(), &st) != 0;
}

}  // namespace

SerialLink::SerialLink(Clock* clock)
    : clock_(clock ? clock : &real_clock_),
      ring_(std::make_unique_for_overwrite<char[]>(kReadBufferBytes)) {}

SerialLink::~SerialLink() { close(); }

void SerialLink::open(int port, int16_t& status_word, int data_bits, int parity, long speed,
                      int flow, int fossil) {
  if (suspended_ && (fossil == 1) == fossil_) {
    reopen(status_word);
    return;
  }
  if (is_open() || suspended_) close();
  hung_up_ = false;
  head_ = count_ = 0;
  out_.clear();
  out_pos_ = 0;
  stalled_ = stuck_ = false;
  fossil_ = fossil == 1;
  if (fossil_) {
    open_fd(status_word, flow);
  } else {
    open_device(port, data_bits, parity, speed, flow);
    status_word = 0;  // the IRQ word has no meaning here
  }
}

void SerialLink::open_device(int port, int data_bits, int parity, long speed, int flow) {
  if (port < 1) throw DoorError(ERR_DEVICE_UNAVAILABLE, "no serial port " + std::to_string(port));
  const std::string path = com_device_path(port);

  // Non-blocking open: a modem line without carrier must not hang the door here.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw DoorError(error_code_from_errno(err, err == ENOENT && parent_missing(path)),
                    path + ": " + std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !is_stream(st, fd)) {
    ::close(fd);
    throw DoorError(ERR_DEVICE_UNAVAILABLE, path + " is not a serial device");
  }
  read_fd_ = write_fd_ = fd;
  own_read_fd_ = true;
  own_write_fd_ = false;  // the same descriptor
  read_io_ = write_io_ = S_ISSOCK(st.st_mode) ? Io::SOCKET : Io::DEVICE;
  modem_lines_ = false;
  device_path_ = path;
  if (::isatty(fd)) {
    try {
      make_raw(fd, data_bits, parity, speed, flow, true);
    } catch (...) {
      ::close(fd);
      read_fd_ = write_fd_ = -1;
      throw;
    }
  }
}

// The port again after a re-initialisation, with the modes the door gave the line and the
// modes found at the first open still the ones to give back.
void SerialLink::reopen(int16_t& status_word) {
  if (fossil_) {
    // The descriptors stayed open: the connection is checked and its modes put back.
    struct stat in {
    }, out{};
    if (::fstat(0, &in) != 0 || ::fstat(1, &out) != 0 || !is_stream(in, 0) || !is_stream(out, 1)) {
      status_word = 0;
      return;
    }
    for (auto& slot : saved_)
      if (slot.held && slot.fd >= 0) set_termios(slot.fd, slot.raw);
    suspended_ = false;
    status_word = kFossilAnswer;
    return;
  }
  status_word = 0;
  int fd = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw DoorError(error_code_from_errno(err, false), device_path_ + ": " + std::strerror(err));
  }
  read_fd_ = write_fd_ = fd;
  own_read_fd_ = true;
  suspended_ = false;
  for (auto& slot : saved_) {
    if (!slot.held || slot.fd >= 0) continue;
    // Raw again at once: no key typed from now on is echoed or raises a signal.
    slot.fd = fd;
    set_termios(fd, slot.raw);
    remember_at_exit(fd, slot.restore);
    int bits = 0;
    modem_lines_ = !(slot.restore.c_cflag & CLOCAL) && ::ioctl(fd, TIOCMGET, &bits) == 0;
  }
}

void SerialLink::close_for_reinit() {
  if (!is_open()) return;
  pump();
  if (fossil_) {
    // The connection is the BBS's: it stays open and keeps the door's modes.
    suspended_ = true;
    return;
  }
  // Output a stuck line still holds would make the close wait for it.
  if (stuck_ && ::isatty(read_fd_)) ::tcflush(read_fd_, TCOFLUSH);
  for (auto& slot : saved_) {
    if (slot.held && slot.fd == read_fd_) {
      forget_at_exit(slot.fd);  // the number is free while the port is closed
      slot.fd = -1;
    }
  }
  ::close(read_fd_);
  read_fd_ = write_fd_ = -1;
  own_read_fd_ = false;
  modem_lines_ = false;
  suspended_ = true;
}

void SerialLink::open_fd(int16_t& status_word, int flow) {
  struct stat in {
  }, out{};
  if (::fstat(0, &in) != 0 || ::fstat(1, &out) != 0 || !is_stream(in, 0) || !is_stream(out, 1)) {
    status_word = 0;
    return;
  }
  read_fd_ = 0;
  own_read_fd_ = false;
  read_io_ = S_ISSOCK(in.st_mode) ? Io::SOCKET : Io::TTY_OR_PIPE;

  // Writing must not block for long, but the descriptor is shared with the BBS (and often
  // with standard input and error): setting O_NONBLOCK on it would change the BBS's line
  // and make other writers fail with EAGAIN. A socket takes per-call MSG_DONTWAIT; a
  // terminal or pipe is opened afresh for this link alone.
  write_fd_ = 1;
  own_write_fd_ = false;
  write_io_ = Io::SOCKET;
  if (!S_ISSOCK(out.st_mode)) {
    write_io_ = Io::DEVICE;
    int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      write_fd_ = fd;
      own_write_fd_ = true;
    } else {
      // No /proc: the shared descriptor goes non-blocking for the session.
      int flags = ::fcntl(1, F_GETFL);
      if (flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(1, F_SETFL, flags | O_NONBLOCK) == 0) {
        restore_flags_fd_ = 1;
        restore_flags_ = flags;
        if (ExitRestore* slot = exit_slot()) {
          slot->flags_fd = 1;
          slot->flags = flags;
        }
      }
    }
  }

  modem_lines_ = false;
  if (::isatty(0)) make_raw(0, 8, 0, 0, flow, false);
  // Output on a different terminal than the input is raw as well (no CR LF translation).
  if (::isatty(1) && S_ISCHR(in.st_mode) && in.st_rdev != out.st_rdev)
    make_raw(1, 8, 0, 0, flow, false);
  status_word = kFossilAnswer;
}

void SerialLink::make_raw(int fd, int data_bits, int parity, long speed, int flow, bool device) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  // Given back exactly as found, HUPCL included, so that a BBS that hangs up by closing
  // the port still does. While the door has the line HUPCL is off (its closes for the
  // re-initialisation never drop DTR); at the end none of its closes is the line's last:
  // a line that had HUPCL and still had its call when the door came is held open by
  // someone else, else that close would have hung up.
  const termios back = t;

  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  if (device) {
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (data_bits < 5 || data_bits > 8 || parity < 0 || parity > 2)
      throw DoorError(kIllegalFunctionCall, "unsupported line format");
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | HUPCL | CRTSCTS);
    t.c_cflag |= sizes[data_bits - 5];
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 2) t.c_cflag |= PARENB;
    if (speed != 0) {
      speed_t s = speed_constant(speed);
      ::cfsetispeed(&t, s);
      ::cfsetospeed(&t, s);
    }
    if (flow & 2) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow & 1) t.c_iflag |= IXON | IXOFF;
  } else {
    // The BBS's connection: only what raw mode needs changes; its flow control (IXON,
    // IXOFF, IXANY) stays as the BBS set it.
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
  }
  // XON/XOFF is Ctrl-Q and Ctrl-S, whatever the line's stop and start characters were
  // (a BBS that fills them wrongly would have the caller's keys stop the output, with no
  // key that starts it again).
  if (t.c_iflag & (IXON | IXOFF)) {
    t.c_cc[VSTART] = kXon;
    t.c_cc[VSTOP] = kXoff;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  set_termios(fd, t);
  // Output found stopped when the door takes the line would hide the whole session.
  restart_output(fd);

  SavedTty& slot = saved_[0].held ? saved_[1] : saved_[0];
  slot.fd = fd;
  slot.held = true;
  slot.restore = back;
  slot.raw = t;
  remember_at_exit(fd, back);
  // Modem lines count only where the line does not ignore them (CLOCAL) and the driver
  // has them at all (pseudo-terminals do not).
  int bits = 0;
  if (!(back.c_cflag & CLOCAL) && ::ioctl(fd, TIOCMGET, &bits) == 0 && fd == read_fd_)
    modem_lines_ = true;
}

void SerialLink::close() {
  if (!is_open() && !suspended_) return;
  held_ = 0;
  if (!held_text_.empty()) {
    std::string out;
    out.swap(held_text_);
    send(out);
  }
  // What a stopped line still holds may go for the rest of its time-out, unless the caller
  // has gone or the BBS wants the door ended.
  while (is_open() && output_waiting() > 0 && !stuck_ && !hung_up_ && !clock_->hung_up()) {
    write_out(false);
    if (output_waiting() == 0 || hung_up_) break;
    const int64_t left = out_moved_ms_ + kSendWaitMs - clock_->monotonic_ms();
    if (left <= 0) {
      drop_output();
      break;
    }
    std::vector<pollfd> fds{{write_fd_, POLLOUT, 0}};
    clock_->wait(fds, static_cast<int>(left < kSendPollMs ? left : kSendPollMs));
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLOUT)) break;
  }
  // A device closed for its re-initialisation is opened once more to give its modes back.
  int restore_fd = -1;
  if (suspended_ && !fossil_ && !device_path_.empty())
    restore_fd = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool unsent = output_waiting() > 0 || stuck_;
  for (auto& s : saved_) {
    if (!s.held) continue;
    const int fd = s.fd >= 0 ? s.fd : restore_fd;
    if (fd >= 0) {
      // Output a stopped line holds would keep a device's close waiting for it.
      if (unsent && !fossil_) ::tcflush(fd, TCOFLUSH);
      set_termios(fd, s.restore);
      forget_at_exit(fd);
    }
    s = SavedTty{};
  }
  if (restore_fd >= 0) ::close(restore_fd);
  if (restore_flags_fd_ >= 0) {
    ::fcntl(restore_flags_fd_, F_SETFL, restore_flags_);
    forget_at_exit(restore_flags_fd_);
    restore_flags_fd_ = -1;
  }
  if (own_write_fd_ && write_fd_ >= 0 && write_fd_ != read_fd_) ::close(write_fd_);
  if (own_read_fd_ && read_fd_ >= 0) ::close(read_fd_);
  read_fd_ = write_fd_ = -1;
  own_read_fd_ = own_write_fd_ = false;
  modem_lines_ = false;
  hung_up_ = false;
  suspended_ = false;
  device_path_.clear();
  head_ = count_ = 0;
  out_.clear();
  out_pos_ = 0;
  stalled_ = stuck_ = false;
}

void SerialLink::hang_up() {
  hung_up_ = true;
  clock_->raise_hang_up();
}

ssize_t SerialLink::receive(char* into, size_t want) {
  if (read_io_ == Io::SOCKET) return ::recv(read_fd_, into, want, MSG_DONTWAIT);
  return ::read(read_fd_, into, want);
}

ssize_t SerialLink::receive_dropped(size_t want) {
  char scratch[4096];
  const ssize_t n = receive(scratch, want < sizeof scratch ? want : sizeof scratch);
  if (n > 0) dropped_ += static_cast<uint64_t>(n);
  return n;
}

bool SerialLink::fill() {
  if (!is_open() || hung_up_) return false;
  // One look reads at most this much: a flood cannot hold a pass of the door for ever.
  // Bytes beyond the buffer are read all the same and dropped, so that a flooding caller
  // never holds the line back and a hang-up behind the flood is seen.
  size_t budget = 2 * kReadBufferBytes;
  while (budget > 0) {
    if (read_io_ == Io::TTY_OR_PIPE) {
      // A shared blocking descriptor: read only what poll says is there.
      pollfd p{read_fd_, POLLIN, 0};
      int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) return true;
      if (r <= 0) return true;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
          hang_up();
          return false;
        }
        return true;
      }
    }
    // Straight into the buffer's free space up to the end of the ring; once the buffer is
    // full, into a scratch whose bytes are dropped.
    const size_t tail = (head_ + count_) % kReadBufferBytes;
    const size_t room = std::min(kReadBufferBytes - count_, kReadBufferBytes - tail);
    ssize_t n;
    if (room > 0) {
      n = receive(ring_.get() + tail, std::min(room, budget));
      if (n > 0) count_ += static_cast<size_t>(n);
    } else {
      n = receive_dropped(budget);
    }
    if (n > 0) {
      budget -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {  // end of input: the other side is gone
      hang_up();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    hang_up();  // EIO and the like: the line went away
    return false;
  }
  return true;
}

void SerialLink::flush_input() {
  if (!is_open()) return;
  head_ = count_ = 0;
  if (::isatty(read_fd_)) ::tcflush(read_fd_, TCIFLUSH);
  // What tcflush could not drop (pipes, sockets, bytes that raced in) is read away.
  fill();
  head_ = count_ = 0;
}

bool SerialLink::char_waiting() {
  if (!is_open()) return false;
  pump();
  if (count_ > 0) return true;
  fill();
  return count_ > 0;
}

uint8_t SerialLink::get_char() {
  if (!char_waiting()) return 0;
  const auto b = static_cast<uint8_t>(ring_[head_]);
  head_ = (head_ + 1) % kReadBufferBytes;
  --count_;
  return b;
}

bool SerialLink::carrier_detect_low() {
  if (!modem_lines_) return false;
  int bits = 0;
  if (::ioctl(read_fd_, TIOCMGET, &bits) != 0) return false;
  return !(bits & TIOCM_CAR);
}

bool SerialLink::carrier_lost() {
  if (!is_open()) return false;
  if (hung_up_) return true;
  pump();
  if (hung_up_) return true;
  pollfd p[2] = {{read_fd_, POLLIN, 0}, {write_fd_, 0, 0}};
  int count = write_fd_ == read_fd_ ? 1 : 2;
  if (::poll(p, count, 0) > 0) {
    for (int i = 0; i < count; ++i) {
      // Unread input comes first; the hang-up is seen once it is read (fill).
      if ((p[i].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[i].revents & POLLIN)) {
        hang_up();
        return true;
      }
    }
    if ((p[0].revents & POLLIN) && !fill()) return true;
    // POLLHUP with input still waiting: the caller has gone all the same.
    if (p[0].revents & POLLHUP) {
      hang_up();
      return true;
    }
  }
  return carrier_detect_low();
}

ssize_t SerialLink::write_some(std::string_view bytes) {
  if (write_io_ == Io::SOCKET)
    return ::send(write_fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return ::write(write_fd_, bytes.data(), bytes.size());
}

void SerialLink::drop_output() {
  stuck_ = true;
  out_.clear();
  out_pos_ = 0;
}

void SerialLink::write_out(bool wait) {
  int64_t stall_end = -1;
  while (out_pos_ < out_.size()) {
    const size_t asked = out_.size() - out_pos_;
    ssize_t n = write_some(std::string_view(out_).substr(out_pos_));
    if (n > 0) {
      out_pos_ += static_cast<size_t>(n);
      out_moved_ms_ = clock_->monotonic_ms();
      stalled_ = false;
      stall_end = -1;
      // A short write: the line has no room left for now, which writing again at once
      // would only confirm; the rest waits for room below.
      if (static_cast<size_t>(n) == asked) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait || stalled_) break;
      const int64_t now = clock_->monotonic_ms();
      if (stall_end < 0) stall_end = now + kStallMs;
      const int64_t left = stall_end - now;
      if (left <= 0) {
        stalled_ = true;  // stopped for now: the rest waits, the door goes on
        break;
      }
      std::vector<pollfd> fds{{write_fd_, POLLOUT, 0}};
      clock_->wait(fds, static_cast<int>(left < kSendPollMs ? left : kSendPollMs));
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLOUT)) {
        hang_up();
        return;
      }
      if (carrier_detect_low()) {
        clock_->raise_hang_up();
        return;
      }
      if (clock_->hung_up()) return;  // a stopped line must not hold a signalled door
      continue;
    }
    hang_up();  // EPIPE, EIO, ECONNRESET: the caller is gone, the rest is dropped
    return;
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  } else if (out_pos_ >= 4096 && out_pos_ * 2 >= out_.size()) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
}

void SerialLink::pump() {
  if (!is_open() || stuck_ || hung_up_ || output_waiting() == 0) return;
  write_out(false);
  if (output_waiting() > 0 && clock_->monotonic_ms() - out_moved_ms_ >= kSendWaitMs)
    drop_output();  // stopped past its time-out: stuck for the rest of the session
}

bool SerialLink::ready_to_send(size_t size) {
  // A hang-up signal (SIGHUP, SIGTERM) ends the session: nothing more is worth waiting for.
  if (!is_open() || hung_up_ || size == 0 || clock_->hung_up()) return false;
  if (carrier_detect_low()) {
    clock_->raise_hang_up();
    return false;
  }
  pump();
  if (stuck_ || hung_up_) return false;  // a stuck line: the text is dropped
  if (output_waiting() == 0) out_moved_ms_ = clock_->monotonic_ms();
  if (stalled_ && output_waiting() + size > kOutputBytes) {
    drop_output();  // a stopped line that holds this much is stuck
    return false;
  }
  return true;
}

void SerialLink::send(std::string_view bytes) {
  if (held_ > 0) {
    if (is_open() && !hung_up_) held_text_.append(bytes);
    return;
  }
  if (!ready_to_send(bytes.size())) return;
  out_.append(bytes);
  write_out(true);
}

void SerialLink::release_output() {
  if (held_ == 0 || --held_ > 0) return;
  std::string text;
  text.swap(held_text_);
  if (!ready_to_send(text.size())) return;
  // The held screen becomes the waiting output itself when nothing else waits (a long
  // screen is not copied once more to be written).
  if (output_waiting() == 0) {
    out_.swap(text);
    out_pos_ = 0;
  } else {
    out_.append(text);
  }
  write_out(true);
}

int SerialLink::write_poll_fd() const {
  return is_open() && !stuck_ && !hung_up_ && output_waiting() > 0 ? write_fd_ : -1;
}

std::string SerialLink::device_identity() const {
  if (!is_open()) return {};
  return device_identity_of_fd(read_fd_);
}

}  // namespace tallix
