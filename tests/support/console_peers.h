// The test's side of a node's console socket: a connection to it, a socket left behind by a
// door that ended, a node served by another user, and the serving a door's waits would do.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace tallix {
class ConsoleSocket;
}

namespace tallix::test {

// A stream socket connected, or not, to the socket at `path`.
struct UnixConnection {
  int fd = -1;    // the socket either way (the test closes it); -1 when none could be made
  int error = 0;  // 0 when it connected, else the connect's errno
  bool connected() const { return fd >= 0 && error == 0; }
};
// `socket_flags` are added to SOCK_STREAM (SOCK_CLOEXEC, SOCK_NONBLOCK).
UnixConnection connect_unix(const std::string& path, int socket_flags = SOCK_CLOEXEC);

// Leaves a socket file at `path` that nobody listens on, as a door that ended without
// removing its socket does; false when it could not be made.
bool leave_stale_socket(const std::string& path);

// Serves `sock` as the door's waits would, `passes` times, each looking at most poll_ms.
void serve_console(ConsoleSocket& sock, int passes = 1, int poll_ms = 20);

// A node of another user (`as_uid`) listening on `path`, made with every permission (the
// directory's own decide who may reach it): it appends every byte it receives to the file
// `received` and answers each piece with what `answer` makes of it (nothing without one).
// The constructor returns once it listens, or could not; the destructor ends it.
class ForeignNode {
 public:
  using Answer = std::function<std::string(std::string_view piece)>;
  ForeignNode(const std::string& path, int as_uid, const std::string& received,
              const Answer& answer = {});
  ~ForeignNode();
  ForeignNode(const ForeignNode&) = delete;
  ForeignNode& operator=(const ForeignNode&) = delete;

  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace tallix::test
