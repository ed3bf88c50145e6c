/*
 * Turns a message into one syslog line and hands it to a local Unix socket. system_log takes the
 * current time, has system_log_datagram put priority, stamp, program, pid and node ahead of the
 * cleaned text, and passes the result to send_datagram. Program and node live in one process-wide
 * record, so set_system_log_identity affects only messages built after it.
 */
#include "platform/system_log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tallix {

namespace {

constexpr int FACILITY_USER = 1;

struct Identity {
  std::string program = "tallix";
  int node = 0;
};

Identity& identity() {
  static Identity id;
  return id;
}

std::string sanitised(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Tested unsigned: as a signed char, a byte such as 0xC3 would be negative, count as below
    // 0x20 and spoil UTF-8 text.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string current_stamp() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // RFC 3164's time stamp, as syslog(3) writes it.
  std::strftime(buf, sizeof buf, "%b %e %H:%M:%S", &tm);
  return buf;
}

// One connection per message: a door logs a handful of lines, and a log daemon that
// restarted in between is found again.
void send_datagram(const std::string& datagram) {
  const char* named = std::getenv("TALLIX_SYSLOG_SOCKET");
  const char* path = (named != nullptr && *named != '\0') ? named : "/dev/log";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal length is refused too, since strcpy also writes the terminating zero.
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // A stream socket needs a terminator between messages; a datagram carries its own end.
      const std::string out = type == SOCK_STREAM ? datagram + '\0' : datagram;
      (void)::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(fd);
      return;
    }
    // Saved first because close may overwrite errno. Only EPROTOTYPE, a socket of another type at
    // this path, leads on to the stream attempt.
    const int err = errno;
    ::close(fd);
    if (err != EPROTOTYPE) return;
  }
}

}  // namespace

void set_system_log_identity(std::string program, int node) {
  identity().program = std::move(program);
  identity().node = node;
}

std::string system_log_datagram(LogSeverity severity, std::string_view stamp,
                                std::string_view message) {
  const Identity& id = identity();
  // Facility times 8 plus severity: an Error gives 1 * 8 + 3, so the line starts with "<11>".
  std::string out = "<" + std::to_string(FACILITY_USER * 8 + static_cast<int>(severity)) + ">";
  out += stamp;
  out += ' ';
  out += id.program + "[" + std::to_string(::getpid()) + "]: ";
  if (id.node != 0) out += "node " + std::to_string(id.node) + ": ";
  out += sanitised(message);
  return out;
}

void system_log(LogSeverity severity, std::string_view message) {
  send_datagram(system_log_datagram(severity, current_stamp(), message));
}

}  // namespace tallix
