// The attachable console: each running door offers its console on a Unix-domain socket
// (node<N>.sock in the runtime directory), so that a sysop can watch and steer the node
// from any terminal of theirs with tallix-console. The wire between them:
//
//   message  = type (1 byte), payload length (4 bytes, little-endian), payload
//   console -> door:  'L' status query, 'A' attach (flags byte, 1 = take over; then the
//                     console's terminal name), 'K' one PC key (1 or 2 bytes)
//   door -> console:  'S' status (key=value lines), 'O' attached (status), 'B' busy (the
//                     terminal holding the node), 'R' refused (text), 'F' screen update,
//                     'N' notice (text for the sysop), 'T' taken over (the taker's terminal),
//                     'G' the bell (the node's console rang it; no payload)
//
// The screen update is term/screen_diff.h's: the difference from the last frame sent (the
// first one from a blank screen).
#pragma once
#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wait.h"
#include "term/keys.h"
#include "term/screen.h"
#include "term/screen_diff.h"

namespace tallix {

class Clock;

namespace wire {
constexpr char STATUS_QUERY = 'L', ATTACH = 'A', KEY = 'K';
constexpr char STATUS = 'S', ATTACHED = 'O', BUSY = 'B', REFUSED = 'R', FRAME = 'F', NOTICE = 'N',
               TAKEN_OVER = 'T', BELL = 'G';
constexpr uint8_t TAKEOVER_FLAG = 1;

std::string message(char type, std::string_view payload);
struct Message {
  char type = 0;
  std::string payload;
};
// Takes the complete messages off the front of `buffer`. A length beyond `max_payload`
// marks the stream as broken (returns false).
bool take_messages(std::string& buffer, std::vector<Message>& out, size_t max_payload = 65536);

}  // namespace wire

// The runtime directory for the sockets: TALLIX_RUN_DIR, else $XDG_RUNTIME_DIR/tallix, else
// /tmp/tallix-<uid>.
std::string console_run_dir();
// /tmp/tallix-<uid>: where a door without TALLIX_RUN_DIR and XDG_RUNTIME_DIR offers it.
std::string fallback_run_dir(uid_t uid);
std::string node_socket_path(const std::string& dir, int node);

// The node numbers a socket is offered for. Drop-file readers clamp a larger number to
// 32767, so that one stands for every number above it and is not offered either.
constexpr int MAX_CONSOLE_NODE = 32766;
constexpr bool console_node_valid(int node) { return node >= 0 && node <= MAX_CONSOLE_NODE; }

enum class RunDirState {
  READY,    // a real directory of ours that nobody else may write
  MISSING,  // not there, and could not be made
  SYMLINK,  // a symbolic link
  NOT_DIRECTORY,
  FOREIGN_OWNER,
  OPEN_TO_OTHERS,  // group or others may write into it
};
// The one check of a runtime directory, made by the door before it offers a socket there
// and by tallix-console before it connects to one: READY when `dir` is a real directory
// owned by `owner` that neither group nor others may write.
RunDirState check_run_dir(const std::string& dir, uid_t owner);
// Makes the directory (mode 0700) when it is missing, then checks it as it stands (for
// the effective uid).
RunDirState prepare_run_dir(const std::string& dir);
const char* run_dir_state_text(RunDirState s);

// The uid of the process at the other end of a connected Unix socket (SO_PEERCRED).
std::optional<uid_t> socket_peer_uid(int fd);
// Who may be on the other end of a console socket owned by `owner`: that user, or root.
constexpr bool console_peer_trusted(uid_t peer, uid_t owner) { return peer == owner || peer == 0; }

// The console's side: connects to node N's socket in `dir`, a directory `owner` must own
// (check_run_dir), and makes sure before anything is sent that the door serving it runs as
// `owner` or root. Returns the descriptor, or -1 with errno set (ENOENT or ECONNREFUSED:
// nothing listens there; EPERM: the directory or the server is not to be trusted) and
// `why` saying what was found.
int connect_node_socket(const std::string& dir, int node, uid_t owner, std::string& why);

// The door's side: the listening socket, the peers that asked for the status, the one
// attached console, its keys and the frames sent to it. Nothing here blocks: the
// EventWait it is added to (platform/wait.h) serves it in every wait.
class ConsoleSocket : public WaitSource {
 public:
  enum class OfferResult {
    OFFERED,
    BAD_NODE,  // no socket name for this node number (console_node_valid)
    BAD_DIR,
    PATH_TOO_LONG,
    NODE_IN_USE,  // another door of the same node offers its console in the directory
    SOCKET_ERROR,
  };
  struct OfferStatus {
    OfferResult result = OfferResult::OFFERED;
    RunDirState dir = RunDirState::READY;  // for BAD_DIR
    int error = 0;                         // errno, for SOCKET_ERROR
  };
  // Offers the console of `node` in `dir`; nullptr (and why) when it cannot be offered.
  // The door holds node<N>.lock in the directory while it offers node<N>.sock, so that two
  // doors of one node never take the name from each other.
  static std::unique_ptr<ConsoleSocket> offer(const std::string& dir, int node,
                                              OfferStatus& status);
  // Whether a running door holds node<N>.lock in `dir` (so that a door of `node` started now
  // would offer no socket), found from the kernel's list of locks without opening or taking
  // the lock: the dry run must not stand in the way of a door starting beside it.
  static bool node_held(const std::string& dir, int node);
  // One line for the system log: why the console of `node` is not offered in `dir`.
  static std::string offer_failure_text(const std::string& dir, int node,
                                        const OfferStatus& status);
  ~ConsoleSocket() override;
  ConsoleSocket(const ConsoleSocket&) = delete;
  ConsoleSocket& operator=(const ConsoleSocket&) = delete;

  // What the console shows (the session's screen) and the status lines for queries.
  void set_screen(const Screen* screen) { screen_ = screen; }
  void set_status(std::function<std::string()> status) { status_ = std::move(status); }
  // The terminal of the node's own console (TALLIX_CONSOLE), "" when it has none; the
  // node list names it while no console is attached.
  void set_named_console(std::function<std::string()> name) { named_console_ = std::move(name); }
  // Which uid, besides root, may attach (the door's own by default).
  void set_owner_uid(uid_t uid) { owner_uid_ = uid; }
  // What the attached console is shown differs from the node's screen by this edit (the
  // keys it cannot use taken off the key-help page).
  void set_view_edit(std::function<void(Screen&)> edit) { view_edit_ = std::move(edit); }
  // The clock whose monotonic time runs the peers' time-out (the system's steady clock
  // when none is set).
  void set_clock(Clock* clock) { clock_ = clock; }

  // Descriptors for the wait: the listening socket, the peers, and the attached console
  // (with POLLOUT only while an update is waiting to be written).
  void add_poll_fds(std::vector<pollfd>& fds) override;
  // Acts on what the wait found in fds[first..]; true when keys arrived or the attached
  // console went away (the input loop has something to look at).
  bool handle_poll(const std::vector<pollfd>& fds, size_t first) override;
  // Writes what can be written now: the newest screen update, when the last is out.
  void flush() override;

  bool attached() const { return attached_ >= 0; }
  const std::string& attached_terminal() const { return attached_tty_; }
  // True once after the attached console went away (hung up, detached or taken over
  // without a successor).
  bool take_detached_event();
  std::optional<Key> next_key();
  // A line for the attached sysop.
  void notice(const std::string& text);
  // The node's console rang its bell: the attached console rings its own.
  void bell();
  // Runs `work` (a shell the door waits for in its wait) while only new peers are answered:
  // status queries get `status` (key=value lines), attaches are refused with `why`. The
  // attached console and its keys wait until `work` is done.
  void answer_during(const std::string& status, const std::string& why,
                     const std::function<void()>& work);
  const std::string& path() const { return path_; }
  // Bytes of screen updates written so far (for the measurements).
  uint64_t frame_bytes_sent() const { return frame_bytes_; }

  // Bounds on what a peer may hold: a peer that has not been attached within
  // PEER_TIME_OUT_MS of connecting is closed (its one request is sent at once; the time-out
  // is looked at whenever the socket is served), and when every slot is taken a newcomer
  // closes the oldest such peer. What is queued for a peer that does not read stops at
  // PEER_OUTPUT_LIMIT (answers and notices past it are dropped; screen updates are never
  // queued behind one another). Every line of the status is cut to STATUS_LINE_LIMIT.
  static constexpr size_t MAX_PEERS = 8;
  static constexpr int64_t PEER_TIME_OUT_MS = 5000;
  static constexpr size_t PEER_OUTPUT_LIMIT = 64 * 1024;
  static constexpr size_t STATUS_LINE_LIMIT = 256;

 private:
  ConsoleSocket() = default;
  struct Peer {
    int fd = -1;
    std::string in, out;
    bool closing = false;  // closed once `out` is written
    int64_t connected_ms = 0;
  };
  int64_t now_ms() const;
  // Queues `msg` for `p` unless that would take its output past PEER_OUTPUT_LIMIT.
  static void queue(Peer& p, const std::string& msg);
  // Closes the peers (but the attached one) whose time is up; when `room` is asked for and
  // every slot is taken, the oldest of them too. `attached` is -1 during a shell.
  static void expire_peers(std::vector<Peer>& peers, int64_t now, int attached, bool room);
  void accept_peers();
  void read_peer(size_t index);
  void on_message(size_t index, const wire::Message& m, bool& keys);
  void queue_frame();
  void write_peer(Peer& p);
  void drop_peer(size_t index);
  // While `work` of answer_during runs: the peers accepted meanwhile, answered and closed.
  struct Hold {
    std::string answer, why;
    std::vector<Peer> peers;
  };
  void hold_add_poll_fds(std::vector<pollfd>& fds) const;
  void hold_handle_poll(const std::vector<pollfd>& fds, size_t first);
  void hold_accept();
  static void answer_held_peer(Peer& p, short revents, const Hold& hold);
  Peer accepted_peer(int fd) const;
  std::string bounded_status(const std::string& text) const;
  std::string status_text() const;
  std::string console_holder() const;

  int listen_fd_ = -1;
  int lock_fd_ = -1;
  std::string path_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  uid_t owner_uid_ = 0;
  std::vector<Peer> peers_;
  int attached_ = -1;  // descriptor of the attached peer
  std::string attached_tty_;
  bool detached_event_ = false;
  std::deque<Key> keys_;
  const Screen* screen_ = nullptr;
  std::function<std::string()> status_;
  std::function<std::string()> named_console_;
  std::function<void(Screen&)> view_edit_;
  Clock* clock_ = nullptr;
  // The screen the attached console was last sent (made at the first frame: a node nobody
  // attaches to holds none).
  std::unique_ptr<Screen> sent_;
  bool sent_valid_ = false;
  uint64_t sent_version_ = 0;
  uint64_t frame_bytes_ = 0;
  std::unique_ptr<Hold> hold_;
};

}  // namespace tallix
