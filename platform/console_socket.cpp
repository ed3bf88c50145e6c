/*
 * Lets another process watch and drive a node's console through a Unix stream socket, with one
 * attached peer at a time. offer() checks the directory, takes the node's lock and binds the
 * socket; connect_node_socket() is the client's side. The door's wait calls add_poll_fds() and
 * then handle_poll(), which reads messages, stores keys for next_key() and lets flush() send
 * replies and screen frames. A peer marked closing is dropped once its output is written. While
 * answer_during() runs, hold_ switches polling to a separate peer list and flush() sends nothing.
 */
#include "platform/console_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace tallix {

namespace wire {

// Layout: one type byte, the payload length in four bytes with the lowest first, then the payload.
// A payload of 300 bytes (0x012C) goes out as the type, 2C 01 00 00 and the 300 bytes, 305 in all.
std::string message(char type, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 5);
  out.push_back(type);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(payload);
  return out;
}

// Moves complete messages from the front of buffer to out and leaves an unfinished tail for the
// next call. Of 12 bytes that begin with a message of payload 3, the first 8 are taken and 4 stay,
// too few for a header.
bool take_messages(std::string& buffer, std::vector<Message>& out, size_t max_payload) {
  size_t at = 0;
  bool ok = true;
  while (buffer.size() - at >= 5) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
      n |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[at + 1 + i])) << (8 * i);
    // Checked before the payload is complete, so a peer that announces a huge length fails at once
    // instead of filling the buffer while the rest is awaited.
    if (n > max_payload) {
      ok = false;
      break;
    }
    if (buffer.size() - at - 5 < n) break;
    out.push_back({buffer[at], buffer.substr(at + 5, n)});
    at += 5 + n;
  }
  buffer.erase(0, at);
  return ok;
}

}  // namespace wire

// An empty variable counts as unset. TALLIX_RUN_DIR is used as it stands, XDG_RUNTIME_DIR gets
// /tallix appended, and the last resort for uid 1000 is /tmp/tallix-1000.
std::string console_run_dir() {
  const char* run = std::getenv("TALLIX_RUN_DIR");
  if (run != nullptr && *run != '\0') return run;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/tallix";
  return fallback_run_dir(::geteuid());
}

std::string fallback_run_dir(uid_t uid) { return "/tmp/tallix-" + std::to_string(uid); }

std::string node_socket_path(const std::string& dir, int node) {
  return dir + "/node" + std::to_string(node) + ".sock";
}

// Uses lstat, so a symbolic link is reported as one and not followed. Any lstat failure counts as
// MISSING. Group or other write permission is refused, since other users could then replace the
// files inside: mode 0755 passes, 0775 does not.
RunDirState check_run_dir(const std::string& dir, uid_t owner) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return RunDirState::MISSING;
  if (S_ISLNK(st.st_mode)) return RunDirState::SYMLINK;
  if (!S_ISDIR(st.st_mode)) return RunDirState::NOT_DIRECTORY;
  if (st.st_uid != owner) return RunDirState::FOREIGN_OWNER;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return RunDirState::OPEN_TO_OTHERS;
  return RunDirState::READY;
}

RunDirState prepare_run_dir(const std::string& dir) {
  // Made when missing, then checked as it now stands: another process may have put
  // something there first.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return RunDirState::MISSING;
  return check_run_dir(dir, ::geteuid());
}

std::optional<uid_t> socket_peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return std::nullopt;
  return cred.uid;
}

const char* run_dir_state_text(RunDirState s) {
  switch (s) {
    case RunDirState::READY:
      return "ready";
    case RunDirState::MISSING:
      return "missing and cannot be made";
    case RunDirState::SYMLINK:
      return "a symbolic link";
    case RunDirState::NOT_DIRECTORY:
      return "not a directory";
    case RunDirState::FOREIGN_OWNER:
      return "owned by another user";
    case RunDirState::OPEN_TO_OTHERS:
      return "writable by others";
  }
  return "unusable";
}

namespace {

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// True when a door still listens on the socket at `path`. The probe never waits: a door
// whose queue of connections is full (EAGAIN) is busy, and alive.
bool socket_is_live(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it alone
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(fd);
  // Only a refused connection or a missing file shows that nobody listens. Any other error counts
  // as live, so that offer() does not unlink a socket it cannot judge.
  return r == 0 || (err != ECONNREFUSED && err != ENOENT);
}

constexpr size_t MAX_KEYS = 65536;  // keys are never dropped below this

}  // namespace

// Returns a connected, blocking descriptor that the caller must close, or -1 with the reason in
// why. The directory is checked before connecting and the serving user afterwards, because a
// socket with the right name may still belong to another user's process.
int connect_node_socket(const std::string& dir, int node, uid_t owner, std::string& why) {
  const RunDirState state = check_run_dir(dir, owner);
  if (state == RunDirState::MISSING) {
    why = dir + " does not exist";
    errno = ENOENT;
    return -1;
  }
  if (state != RunDirState::READY) {
    why = dir + " is not used: " + run_dir_state_text(state);
    if (state == RunDirState::FOREIGN_OWNER) why += " (not uid " + std::to_string(owner) + ")";
    errno = EPERM;
    return -1;
  }
  const std::string path = node_socket_path(dir, node);
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    why = path + " is too long for a socket address";
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("no socket: ") + std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    why = path + ": " + std::strerror(err);
    ::close(fd);
    errno = err;
    return -1;
  }
  const std::optional<uid_t> peer = socket_peer_uid(fd);
  if (!peer || !console_peer_trusted(*peer, owner)) {
    why = path + " is not used: it is served by " +
          (peer ? "uid " + std::to_string(*peer) : std::string("an unknown user")) +
          ", not by uid " + std::to_string(owner);
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Returns null on failure, with the reason in status for offer_failure_text(). The order matters:
// the directory is checked before a file is made in it, and the lock is held before an existing
// socket is judged stale.
std::unique_ptr<ConsoleSocket> ConsoleSocket::offer(const std::string& dir, int node,
                                                    OfferStatus& status) {
  status = {};
  if (!console_node_valid(node)) {
    status.result = OfferResult::BAD_NODE;
    return nullptr;
  }
  const std::string path = node_socket_path(dir, node);
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    status.result = OfferResult::PATH_TOO_LONG;
    return nullptr;
  }
  status.dir = prepare_run_dir(dir);
  if (status.dir != RunDirState::READY) {
    status.result = OfferResult::BAD_DIR;
    return nullptr;
  }
  auto fail = [&](OfferResult r, int fd, int lock_fd) -> std::unique_ptr<ConsoleSocket> {
    status.result = r;
    // errno is read before the close() calls below, which could overwrite it.
    if (r == OfferResult::SOCKET_ERROR) status.error = errno;
    if (fd >= 0) ::close(fd);
    if (lock_fd >= 0) ::close(lock_fd);
    return nullptr;
  };
  // The node's lock, held while the socket is offered: a door that cannot have it knows
  // another door of the node runs, and a door that has it may replace a stale socket
  // without a second door doing the same to the socket it has just made.
  const std::string lock_path = dir + "/node" + std::to_string(node) + ".lock";
  const int lock_fd =
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (lock_fd < 0) return fail(OfferResult::SOCKET_ERROR, -1, -1);
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? fail(OfferResult::NODE_IN_USE, -1, lock_fd)
                                : fail(OfferResult::SOCKET_ERROR, -1, lock_fd);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(OfferResult::SOCKET_ERROR, -1, lock_fd);
  // The socket file is made for its owner alone.
  const mode_t old_mask = ::umask(0177);
  // bind() creates the file with mode 0777 less the mask, so 0177 gives 0600 from the first
  // moment; the chmod() further down alone would leave a gap. The mask belongs to the whole
  // process, so both ways out put it back.
  int r = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (r != 0 && errno == EADDRINUSE) {
    struct stat st {};
    if (socket_is_live(addr)) {
      ::umask(old_mask);
      return fail(OfferResult::NODE_IN_USE, fd, lock_fd);
    }
    // A socket left by a door that is no longer running is replaced; anything else that
    // stands on the name is left alone.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && ::unlink(path.c_str()) == 0)
      r = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  }
  ::umask(old_mask);
  if (r != 0) return fail(OfferResult::SOCKET_ERROR, fd, lock_fd);
  struct stat st {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || ::listen(fd, 4) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    errno = err;
    return fail(OfferResult::SOCKET_ERROR, fd, lock_fd);
  }
  std::unique_ptr<ConsoleSocket> s(new ConsoleSocket());
  s->listen_fd_ = fd;
  s->lock_fd_ = lock_fd;
  s->path_ = path;
  s->inode_ = st.st_ino;
  s->device_ = st.st_dev;
  s->owner_uid_ = ::geteuid();
  return s;
}

// Looks the lock up in the kernel's list instead of trying flock(): a trial that succeeded would
// hold the lock for a moment, and a door starting just then would be told NODE_IN_USE. False can
// also mean that the list could not be read.
bool ConsoleSocket::node_held(const std::string& dir, int node) {
  struct stat st {};
  const std::string lock_path = dir + "/node" + std::to_string(node) + ".lock";
  if (::lstat(lock_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 fd:01:56789 0 EOF", the device's major and
  // minor in hex; a waiter's line has "->" after the number and holds nothing.
  char wanted[64];
  // Device 253:1 with inode 56789 gives " fd:01:56789 ". The spaces at both ends make the match
  // whole, so inode 567890 does not pass for 56789.
  std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (f == nullptr) return false;
  bool held = false;
  char line[256];
  while (!held && std::fgets(line, sizeof line, f) != nullptr) {
    const std::string_view text(line);
    held = text.find("->") == std::string_view::npos &&
           text.find(" FLOCK ") != std::string_view::npos &&
           text.find(wanted) != std::string_view::npos;
  }
  std::fclose(f);
  return held;
}

std::string ConsoleSocket::offer_failure_text(const std::string& dir, int node,
                                              const OfferStatus& status) {
  const std::string head = "no console socket for node " + std::to_string(node) + ": ";
  switch (status.result) {
    case OfferResult::OFFERED:
      return {};
    case OfferResult::BAD_NODE:
      return head + "the node number is outside 0 to " + std::to_string(MAX_CONSOLE_NODE);
    case OfferResult::BAD_DIR:
      return head + "the directory " + dir + " is " + run_dir_state_text(status.dir) +
             " (set TALLIX_RUN_DIR to a directory of the door's user alone)";
    case OfferResult::PATH_TOO_LONG:
      return head + node_socket_path(dir, node) + " is too long for a socket address";
    case OfferResult::NODE_IN_USE:
      return head + "another door of node " + std::to_string(node) + " offers its console in " +
             dir +
             "; this session runs without one (each node's drop file must name its own node;"
             " give each board its own TALLIX_RUN_DIR)";
    case OfferResult::SOCKET_ERROR:
      return head + node_socket_path(dir, node) + ": " + std::strerror(status.error);
  }
  return head + "unknown reason";
}

// The lock's descriptor is closed last, after the socket file is gone. Released earlier, the lock
// could go to another door, which might put its own socket on the name between the inode check and
// the unlink.
ConsoleSocket::~ConsoleSocket() {
  // The last screen goes out when it can without waiting.
  if (attached()) {
    flush();
  }
  for (Peer& p : peers_) ::close(p.fd);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    struct stat st {};
    // Only our own socket is removed: a later door may have replaced a stale one.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && st.st_dev == device_)
      ::unlink(path_.c_str());
  }
  // The lock file stays: removing it could let two later doors lock two different files.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

int64_t ConsoleSocket::now_ms() const {
  if (clock_ != nullptr) return clock_->monotonic_ms();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Adds a message whole or not at all, because a partial one would make the receiver read later
// bytes as payload. What would pass PEER_OUTPUT_LIMIT is dropped. Frames do not come through here:
// queue_frame() appends them to an empty buffer itself.
void ConsoleSocket::queue(Peer& p, const std::string& msg) {
  if (p.out.size() + msg.size() <= PEER_OUTPUT_LIMIT) p.out += msg;
}

// Closes peers, other than the attached one, whose connection is PEER_TIME_OUT_MS old or older,
// even if they have been sending. With room set and the list still full, the oldest of them goes
// too. attached is a descriptor; -1 exempts nobody.
void ConsoleSocket::expire_peers(std::vector<Peer>& peers, int64_t now, int attached, bool room) {
  auto waiting = [&](const Peer& p) { return p.fd != attached; };
  for (size_t i = peers.size(); i-- > 0;) {
    if (!waiting(peers[i]) || now - peers[i].connected_ms < PEER_TIME_OUT_MS) continue;
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (!room || peers.size() < MAX_PEERS) return;
  auto oldest = peers.end();
  for (auto it = peers.begin(); it != peers.end(); ++it)
    if (waiting(*it) && (oldest == peers.end() || it->connected_ms < oldest->connected_ms))
      oldest = it;
  if (oldest == peers.end()) return;
  ::close(oldest->fd);
  peers.erase(oldest);
}

// The listening socket goes first and the peers follow; handle_poll() relies on this, with first
// as the listening socket's index. A closing peer asks for no input, yet poll() still reports its
// hang-up or error.
void ConsoleSocket::add_poll_fds(std::vector<pollfd>& fds) {
  if (hold_) {
    hold_add_poll_fds(fds);
    return;
  }
  fds.push_back({listen_fd_, POLLIN, 0});
  for (const Peer& p : peers_) {
    short events = p.closing ? 0 : POLLIN;
    if (!p.out.empty()) events |= POLLOUT;
    fds.push_back({p.fd, events, 0});
  }
}

// Returns true when the door has something to look at: a new key, or the attached console gone. A
// takeover alone does not count, because attached_ then already names the new peer.
bool ConsoleSocket::handle_poll(const std::vector<pollfd>& fds, size_t first) {
  if (hold_) {
    hold_handle_poll(fds, first);
    return false;  // the door is waiting for a shell: nothing for it to look at
  }
  const size_t before = keys_.size();
  const bool was_attached = attached();
  // Peers first, by descriptor (accepting may add peers behind them).
  std::vector<std::pair<int, short>> ready;
  // Copied out as descriptors, since drop_peer() erases from peers_ and shifts the positions
  // behind it.
  for (size_t i = first + 1; i < fds.size(); ++i)
    if (fds[i].revents != 0) ready.push_back({fds[i].fd, fds[i].revents});
  for (const auto& [fd, revents] : ready) {
    const int peer_fd = fd;  // clang 14 cannot capture a structured binding
    auto it = std::find_if(peers_.begin(), peers_.end(),
                           [peer_fd](const Peer& p) { return p.fd == peer_fd; });
    if (it == peers_.end()) continue;
    const size_t index = static_cast<size_t>(it - peers_.begin());
    // Input comes before the hang-up: a peer may send and close at once, and its last bytes are
    // still to be read. read_peer() drops it when recv() returns 0.
    if (revents & POLLIN) {
      read_peer(index);
    } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
      drop_peer(index);
    }
  }
  if (first < fds.size() && (fds[first].revents & POLLIN)) accept_peers();
  expire_peers(peers_, now_ms(), attached_, false);
  flush();
  return keys_.size() > before || (was_attached && !attached());
}

void ConsoleSocket::accept_peers() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    expire_peers(peers_, now_ms(), attached_, true);
    if (peers_.size() >= MAX_PEERS) {
      ::close(fd);
      continue;
    }
    Peer p = accepted_peer(fd);
    peers_.push_back(std::move(p));
  }
}

ConsoleSocket::Peer ConsoleSocket::accepted_peer(int fd) const {
  Peer p;
  p.fd = fd;
  p.connected_ms = now_ms();
  const std::optional<uid_t> uid = socket_peer_uid(fd);
  // A refused peer is kept until it has been told why: flush() sends the message and then, as
  // closing is set, drops it.
  if (!uid || !console_peer_trusted(*uid, owner_uid_)) {
    p.out = wire::message(wire::REFUSED, "this node's console is not open to uid " +
                                             (uid ? std::to_string(*uid) : std::string("?")));
    p.closing = true;
  }
  return p;
}

// Reads until nothing is waiting. End of stream, a hard error or a payload above 1024 bytes drops
// the peer; index then names another peer or none, so the method must return at once.
void ConsoleSocket::read_peer(size_t index) {
  char buf[4096];
  for (;;) {
    Peer& p = peers_[index];
    const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      drop_peer(index);
      return;
    }
    if (n < 0) break;
    if (p.closing) continue;  // a refused peer is not listened to
    p.in.append(buf, static_cast<size_t>(n));
    std::vector<wire::Message> msgs;
    if (!wire::take_messages(p.in, msgs, 1024)) {
      drop_peer(index);
      return;
    }
    bool keys = false;
    // on_message() queues and marks but does not erase from peers_, so index and p stay valid
    // through the loop.
    for (const auto& m : msgs) on_message(index, m, keys);
  }
}

// Replies are only queued here; flush() sends them. Once closing is set, the rest of a batch is
// ignored, such as an ATTACH behind an unattached peer's status query.
void ConsoleSocket::on_message(size_t index, const wire::Message& m, bool& keys) {
  Peer& p = peers_[index];
  if (p.closing) return;
  const bool is_attached = p.fd == attached_;
  switch (m.type) {
    case wire::STATUS_QUERY:
      queue(p, wire::message(wire::STATUS, status_text()));
      if (!is_attached) p.closing = true;
      break;
    case wire::ATTACH: {
      if (is_attached) break;
      const bool takeover = !m.payload.empty() && (m.payload[0] & wire::TAKEOVER_FLAG);
      std::string tty = m.payload.size() > 1 ? m.payload.substr(1, 64) : "";
      // Named on a status line of its own: no line end may start another.
      for (char& c : tty)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      if (tty.empty()) tty = "unknown terminal";
      if (attached()) {
        if (!takeover) {
          queue(p, wire::message(wire::BUSY, attached_tty_));
          p.closing = true;
          break;
        }
        // The old peer is told who took over and leaves once that is sent. By then attached_ holds
        // the new descriptor, so drop_peer() raises no detached event for it.
        for (Peer& old : peers_)
          if (old.fd == attached_) {
            queue(old, wire::message(wire::TAKEN_OVER, tty));
            old.closing = true;
          }
      }
      // The name is set before status_text() runs, so the reply's console= line already shows the
      // new terminal. Clearing sent_valid_ makes the next frame start from a blank screen.
      attached_ = p.fd;
      attached_tty_ = tty;
      sent_valid_ = false;
      queue(p, wire::message(wire::ATTACHED, status_text()));
      break;
    }
    case wire::KEY:
      if (is_attached &&
          (m.payload.size() == 1 || (m.payload.size() == 2 && m.payload[0] == '\0')) &&
          keys_.size() < MAX_KEYS) {
        keys_.push_back(Key::of_pc_bytes(m.payload));
        keys = true;
      }
      break;
    default:
      break;
  }
}

// Makes one update for the attached console when its buffer is empty and the screen has changed.
// If version 7 was sent and 8 to 11 are drawn while bytes still wait, the next frame goes straight
// from 7 to 11.
void ConsoleSocket::queue_frame() {
  if (!attached() || screen_ == nullptr) return;
  for (Peer& p : peers_) {
    if (p.fd != attached_ || p.closing) continue;
    // Intermediate frames are dropped: a new update is made only once the last one is out,
    // and then it carries everything that changed since.
    if (!p.out.empty()) return;
    if (sent_valid_ && screen_->version() == sent_version_) return;
    // The console starts from a blank screen: the first frame is the difference from one.
    if (!sent_valid_) sent_ = std::make_unique<Screen>();
    // view_edit_ works on a copy, so the door's own screen keeps its content. sent_ later takes
    // the edited view, the one the next difference must start from.
    Screen view = *screen_;
    if (view_edit_) view_edit_(view);
    std::string update = wire::screen_update(*sent_, view, false);
    // A screen that is still blank does not differ from the blank start, so the first update is
    // asked for again with the last argument true.
    if (update.empty() && !sent_valid_) update = wire::screen_update(*sent_, view, true);
    sent_version_ = screen_->version();
    sent_valid_ = true;
    if (update.empty()) return;
    *sent_ = view;
    const std::string msg = wire::message(wire::FRAME, update);
    frame_bytes_ += msg.size();
    p.out += msg;
    return;
  }
}

// Sends what the socket takes and keeps the rest for a later call. MSG_NOSIGNAL turns a vanished
// reader into an error instead of SIGPIPE. A hard error discards the output, because flush() drops
// a closing peer only when its buffer is empty.
void ConsoleSocket::write_peer(Peer& p) {
  while (!p.out.empty()) {
    const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      p.out.clear();
      p.closing = true;
      return;
    }
    p.out.erase(0, static_cast<size_t>(n));
  }
}

void ConsoleSocket::flush() {
  if (hold_) return;  // the attached console waits until the shell is done
  queue_frame();
  for (size_t i = 0; i < peers_.size();) {
    write_peer(peers_[i]);
    if (peers_[i].closing && peers_[i].out.empty()) {
      drop_peer(i);
      continue;
    }
    ++i;
  }
  // The writes above may have emptied the attached console's buffer, so a frame held back until
  // then can go now.
  queue_frame();
  for (Peer& p : peers_)
    if (p.fd == attached_) write_peer(p);
}

void ConsoleSocket::drop_peer(size_t index) {
  const int fd = peers_[index].fd;
  if (fd == attached_) {
    attached_ = -1;
    attached_tty_.clear();
    detached_event_ = true;
  }
  ::close(fd);
  peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Reading the event clears it; two detachments before a call are reported as one.
bool ConsoleSocket::take_detached_event() {
  const bool e = detached_event_;
  detached_event_ = false;
  return e;
}

std::optional<Key> ConsoleSocket::next_key() {
  if (keys_.empty()) return std::nullopt;
  const Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void ConsoleSocket::notice(const std::string& text) {
  for (Peer& p : peers_)
    if (p.fd == attached_ && !p.closing) queue(p, wire::message(wire::NOTICE, text));
  flush();
}

void ConsoleSocket::bell() {
  for (Peer& p : peers_)
    if (p.fd == attached_ && !p.closing) queue(p, wire::message(wire::BELL, ""));
  flush();
}

std::string ConsoleSocket::status_text() const {
  return bounded_status((status_ ? status_() : "") + "console=" + console_holder() + "\n");
}

// Cuts each line to STATUS_LINE_LIMIT bytes and ends it with a newline, which a last line without
// one gains. Empty text stays empty.
std::string ConsoleSocket::bounded_status(const std::string& text) const {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.append(text, at, std::min(end - at, STATUS_LINE_LIMIT));
    out += '\n';
    at = end + 1;
  }
  return out;
}

std::string ConsoleSocket::console_holder() const {
  if (!attached_tty_.empty()) return attached_tty_;
  return named_console_ ? named_console_() : std::string();
}

// Status queries get an answer while work() runs, provided its wait polls these descriptors. The
// answer is built once at the start and does not follow later changes. The peers in peers_ are
// neither read nor written until work() ends.
void ConsoleSocket::answer_during(const std::string& status, const std::string& why,
                                  const std::function<void()>& work) {
  hold_ = std::make_unique<Hold>();
  hold_->answer = bounded_status(status + "console=" + console_holder() + "\n");
  hold_->why = why;
  // A destructor does the clearing, so held peers are closed and hold_ is reset even when work()
  // throws; a hold_ left set would keep flush() silent.
  struct Release {
    std::unique_ptr<Hold>& hold;
    ~Release() {
      for (const Peer& p : hold->peers) ::close(p.fd);
      hold.reset();
    }
  } release{hold_};
  work();
}

// The order must match hold_->peers, because hold_handle_poll() pairs descriptors and peers by
// position.
void ConsoleSocket::hold_add_poll_fds(std::vector<pollfd>& fds) const {
  fds.push_back({listen_fd_, POLLIN, 0});
  for (const Peer& p : hold_->peers)
    fds.push_back({p.fd, static_cast<short>(p.out.empty() ? POLLIN : POLLOUT), 0});
}

// One peer while the door waits for a shell: the first message is answered (a status
// query with the status, anything else refused), the answer written, the peer closed.
void ConsoleSocket::answer_held_peer(Peer& p, short revents, const Hold& hold) {
  const std::string& answer = hold.answer;
  const std::string& why = hold.why;
  if (revents & POLLIN) {
    char buf[512];
    const ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) {
      p.closing = true;
      p.out.clear();
      return;
    }
    p.in.append(buf, static_cast<size_t>(n));
    std::vector<wire::Message> msgs;
    if (!wire::take_messages(p.in, msgs, 1024)) p.closing = true;
    // Only the first message counts: once p.out is filled, later ones change nothing.
    if (!msgs.empty() && p.out.empty() && !p.closing)
      p.out = msgs.front().type == wire::STATUS_QUERY ? wire::message(wire::STATUS, answer)
                                                      : wire::message(wire::REFUSED, why);
  }
  if (p.out.empty()) return;
  const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n > 0) p.out.erase(0, static_cast<size_t>(n));
  if (n < 0 && errno != EAGAIN && errno != EINTR) p.out.clear();
  if (p.out.empty()) p.closing = true;
}

void ConsoleSocket::hold_handle_poll(const std::vector<pollfd>& fds, size_t first) {
  std::vector<Peer>& mine = hold_->peers;
  for (size_t i = 0; i < mine.size() && first + 1 + i < fds.size(); ++i)
    answer_held_peer(mine[i], fds[first + 1 + i].revents, *hold_);
  // Peers are removed and accepted only after all answers, since erasing one earlier would break
  // the pairing by position.
  for (size_t i = mine.size(); i-- > 0;) {
    if (!mine[i].closing || !mine[i].out.empty()) continue;
    ::close(mine[i].fd);
    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (first < fds.size() && (fds[first].revents & POLLIN)) hold_accept();
  expire_peers(mine, now_ms(), -1, false);
}

// Takes one connection a round; others stay in the queue, and the next poll() reports the
// listening socket again.
void ConsoleSocket::hold_accept() {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  expire_peers(hold_->peers, now_ms(), -1, true);
  if (hold_->peers.size() >= MAX_PEERS) {
    ::close(fd);
    return;
  }
  Peer p = accepted_peer(fd);
  p.closing = false;  // closed once its answer is written
  hold_->peers.push_back(std::move(p));
}

}  // namespace tallix
