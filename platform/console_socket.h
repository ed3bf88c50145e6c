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
// A screen update is the difference from the last frame sent (the first one from a blank
// screen: spaces in light grey on black): cursor row, column and a flags byte (1 visible,
// 2 half-block), then runs of start cell (2 bytes), count (2 bytes) and count times
// character and attribute.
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

namespace tallix {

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

// The update that turns `from` into `to` ("" when nothing differs); `full` sends every cell.
std::string screen_update(const Screen& from, const Screen& to, bool full);
// Applies an update to `screen`; false when it is malformed (nothing past the fault applied).
bool apply_screen_update(Screen& screen, std::string_view update);
}  // namespace wire

// The runtime directory for the sockets: TALLIX_RUN_DIR, else $XDG_RUNTIME_DIR/tallix, else
// /tmp/tallix-<uid>.
std::string console_run_dir();
std::string node_socket_path(const std::string& dir, int node);

enum class RunDirState {
  READY,    // a real directory of ours that nobody else may write
  MISSING,  // not there, and could not be made
  SYMLINK,  // a symbolic link
  NOT_DIRECTORY,
  FOREIGN_OWNER,
  OPEN_TO_OTHERS,  // group or others may write into it
};
// Makes the directory (mode 0700) when it is missing, then checks it as it stands.
RunDirState prepare_run_dir(const std::string& dir);
const char* run_dir_state_text(RunDirState s);

// The door's side: the listening socket, the peers that asked for the status, the one
// attached console, its keys and the frames sent to it. Nothing here blocks: the
// EventWait it is added to (platform/wait.h) serves it in every wait.
class ConsoleSocket : public WaitSource {
 public:
  enum class OfferResult { OFFERED, BAD_DIR, PATH_TOO_LONG, NODE_IN_USE, SOCKET_ERROR };
  // Offers the console of `node` in `dir`; nullptr (and why) when it cannot be offered.
  static std::unique_ptr<ConsoleSocket> offer(const std::string& dir, int node, OfferResult& why);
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
  std::optional<PcKey> next_key();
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

 private:
  ConsoleSocket() = default;
  struct Peer {
    int fd = -1;
    std::string in, out;
    bool closing = false;  // closed once `out` is written
  };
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
  std::string status_text() const;
  std::string console_holder() const;

  int listen_fd_ = -1;
  std::string path_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  uid_t owner_uid_ = 0;
  std::vector<Peer> peers_;
  int attached_ = -1;  // descriptor of the attached peer
  std::string attached_tty_;
  bool detached_event_ = false;
  std::deque<PcKey> keys_;
  const Screen* screen_ = nullptr;
  std::function<std::string()> status_;
  std::function<std::string()> named_console_;
  Screen sent_;
  bool sent_valid_ = false;
  uint64_t sent_version_ = 0;
  uint64_t frame_bytes_ = 0;
  std::unique_ptr<Hold> hold_;
};

}  // namespace tallix
