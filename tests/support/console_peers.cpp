/*
 * Gives tests both ends of a Unix-domain stream socket: clients that connect to a path, and peers
 * that bind one. The foreign node runs in a forked child that reports over a pipe once it listens,
 * and the bytes it receives reach the test through a file. Console serving runs in the calling
 * thread instead.
 */
#include "tests/support/console_peers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/console_socket.h"
#include "tests/support/spawn.h"

namespace tallix::test {

namespace {

sockaddr_un unix_address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

}  // namespace

UnixConnection connect_unix(const std::string& path, int socket_flags) {
  UnixConnection c;
  c.fd = ::socket(AF_UNIX, SOCK_STREAM | socket_flags, 0);
  if (c.fd < 0) {
    c.error = errno;
    return c;
  }
  const sockaddr_un addr = unix_address(path);
  if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) c.error = errno;
  return c;
}

bool leave_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = unix_address(path);
  // bind creates the socket file and closing the descriptor does not remove it, so the path stays
  // with no listener.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

void serve_console(ConsoleSocket& sock, int passes, int poll_ms) {
  for (int i = 0; i < passes; ++i) {
    std::vector<pollfd> fds;
    sock.add_poll_fds(fds);
    ::poll(fds.data(), fds.size(), poll_ms);
    sock.handle_poll(fds, 0);
  }
}

ForeignNode::ForeignNode(const std::string& path, int as_uid, const std::string& received,
                         const Answer& answer) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  pid_ = fork_child({.keep_fd = ready[1], .as_uid = as_uid}, [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = unix_address(path);
    ::umask(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0)
      return 1;
    (void)!::write(ready[1], "r", 1);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      char buf[512];
      ssize_t n;
      // One connection is served until its peer closes; later ones wait in the listen queue
      // meanwhile.
      while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
        const int out = ::open(received.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        (void)!::write(out, buf, static_cast<size_t>(n));
        ::close(out);
        if (answer) {
          const std::string reply = answer(std::string_view(buf, static_cast<size_t>(n)));
          (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
      ::close(c);
    }
  });
  ::close(ready[1]);
  // A child that fails to bind or listen ends without writing, and read then gives 0. That end of
  // file comes only because the parent has closed its own copy of the writing end.
  char c = 0;
  listening_ = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
}

ForeignNode::~ForeignNode() {
  // With no child pid_ is not positive, and kill would then signal many processes instead of one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace tallix::test
