// The attachable console's wire both ways. The input is read twice:
//  - as what a door sends a console: the messages are taken off the stream as the console
//    takes them (whole ones only, each re-encoding to the bytes it came from), and every
//    screen update is applied to the console's view; one that applies must be the
//    difference it claims (made again from the view before, it turns that view into the
//    same screen);
//  - as what a console sends a door, on a real socket: a peer connects to a door's side
//    (ConsoleSocket) and writes the input in pieces whose sizes the input's first byte
//    sets, the door's screen changing between them, the door served after each. All the
//    door sends back must be well-formed messages and updates, its keys PC keys, and an
//    attached peer that reads on must end up with the door's screen.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/console_socket.h"

namespace {

using namespace tallix;

bool same_view(const Screen& a, const Screen& b) {
  for (int r = 1; r <= Screen::ROWS; ++r)
    for (int c = 1; c <= Screen::COLS; ++c)
      if (!(a.at(r, c) == b.at(r, c))) return false;
  return a.cursor_row() == b.cursor_row() && a.cursor_col() == b.cursor_col() &&
         a.cursor_visible() == b.cursor_visible() && a.cursor_shape() == b.cursor_shape();
}

// The console's side of a stream from a door.
void console_reads(std::string stream) {
  const std::string original = stream;
  std::vector<wire::Message> msgs;
  wire::take_messages(stream, msgs, 1 << 20);
  std::string again;
  for (const auto& m : msgs) again += wire::message(m.type, m.payload);
  fuzz::check_equal(again + stream, original, "messages re-encode to the bytes they came from");
  Screen view;
  for (const auto& m : msgs) {
    if (m.type != wire::FRAME) continue;
    const Screen before = view;
    if (!wire::apply_screen_update(view, m.payload)) continue;
    Screen redone = before;
    fuzz::check(wire::apply_screen_update(redone, wire::screen_update(before, view, false)),
                "a difference that was made applies");
    fuzz::check(same_view(redone, view), "the difference turns the view before into the view");
    Screen full;
    fuzz::check(wire::apply_screen_update(full, wire::screen_update(Screen{}, view, true)),
                "a full update applies");
    fuzz::check(same_view(full, view), "a full update draws the view");
  }
}

struct Door {
  std::unique_ptr<ConsoleSocket> sock;
  Screen screen;
};

Door& door() {
  static Door* d = [] {
    fuzz::WorkDir work;
    auto* made = new Door;
    ConsoleSocket::OfferStatus why{};
    made->sock = ConsoleSocket::offer(work.path() + "/run", 1, why);
    if (!made->sock) fuzz::fail("no console socket offered");
    made->sock->set_screen(&made->screen);
    made->sock->set_status([] { return std::string("node=1\nname=FUZZ\nstate=pause\n"); });
    return made;
  }();
  return *d;
}

void serve(ConsoleSocket& sock) {
  std::vector<pollfd> fds;
  sock.add_poll_fds(fds);
  ::poll(fds.data(), fds.size(), 0);
  sock.handle_poll(fds, 0);
}

// What the peer has received so far, taken as messages onto its view.
struct PeerView {
  int fd = -1;
  std::string in;
  Screen view;
  bool ended = false;
  size_t read() {
    size_t got = 0;
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) ended = true;
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    std::vector<wire::Message> msgs;
    fuzz::check(wire::take_messages(in, msgs, 1 << 20), "the door sends no oversized message");
    for (const auto& m : msgs) {
      if (m.type == wire::FRAME)
        fuzz::check(wire::apply_screen_update(view, m.payload), "the door's updates apply");
      if (m.type == wire::STATUS || m.type == wire::ATTACHED)
        fuzz::check(m.payload.size() <= 16 * (ConsoleSocket::STATUS_LINE_LIMIT + 1),
                    "the status is bounded");
    }
    return got;
  }
};

void door_reads(fuzz::InputReader& in) {
  Door& d = door();
  ConsoleSocket& sock = *d.sock;
  const size_t piece = in.byte() % 64 + 1;
  PeerView peer;
  peer.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.path().c_str());
  if (::connect(peer.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    fuzz::fail("cannot connect to the door");
  serve(sock);
  int step = 0;
  while (!in.empty()) {
    const std::string_view bytes = in.take(piece);
    (void)::send(peer.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // The node's screen moves on meanwhile.
    d.screen.at(step % Screen::ROWS + 1, (step * 7) % Screen::COLS + 1) =
        Cell{static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes.back())};
    d.screen.set_cursor(step % Screen::ROWS + 1, static_cast<uint8_t>(bytes[0]) % Screen::COLS + 1);
    ++step;
    serve(sock);
    while (std::optional<Key> k = sock.next_key()) {
      fuzz::check(!k->none(), "a key message gives a key");
      if (k->is_extended()) sock.notice("a key with a scan code");
    }
    if (bytes[0] == '\a') sock.bell();
    peer.read();
  }
  // Read on: an attached peer gets the newest screen.
  for (int quiet = 0; quiet < 4 && !peer.ended;) {
    serve(sock);
    quiet = peer.read() == 0 ? quiet + 1 : 0;
  }
  if (sock.attached() && !peer.ended)
    fuzz::check(same_view(peer.view, d.screen), "an attached peer that reads sees the screen");
  ::close(peer.fd);
  for (int i = 0; i < 4 && sock.attached(); ++i) serve(sock);
  fuzz::check(!sock.attached(), "a peer that went away is detached");
  sock.take_detached_event();
  while (sock.next_key()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console_reads(std::string(reinterpret_cast<const char*>(data), size));
  fuzz::InputReader in(data, size);
  door_reads(in);
  return 0;
}
