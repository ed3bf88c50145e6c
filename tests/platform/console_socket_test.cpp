// The door's side of the attachable console: the wire's messages, the runtime directory, the
// socket and its peers, and the clock whose waits serve it.
#include "platform/console_socket.h"
#include "tests/support/doubles/fake_clock.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/console_peers.h"
#include "tests/support/screen_views.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"

namespace tallix {
namespace {

using test::TempDir;

using test::expect_same_view;
using test::sample_screen;

TEST(ConsoleWire, MessagesAreTakenWholeAndOversizedOnesBreakTheStream) {
  std::string buffer = wire::message(wire::KEY, "a") + wire::message(wire::NOTICE, "hello");
  const std::string third = wire::message(wire::KEY, std::string("\0H", 2));
  buffer += third.substr(0, 4);
  std::vector<wire::Message> got;
  ASSERT_TRUE(wire::take_messages(buffer, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, wire::KEY);
  EXPECT_EQ(got[0].payload, "a");
  EXPECT_EQ(got[1].payload, "hello");
  EXPECT_EQ(buffer, third.substr(0, 4));  // the part of the third waits for the rest
  buffer += third.substr(4);
  got.clear();
  ASSERT_TRUE(wire::take_messages(buffer, got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, std::string("\0H", 2));
  std::string huge = wire::message(wire::KEY, std::string(2000, 'x'));
  got.clear();
  EXPECT_FALSE(wire::take_messages(huge, got, 1024));
}

TEST(ConsoleRunDir, OnlyARealPrivateDirectoryOfOursIsUsed) {
  struct Row {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // returns the directory's path
    RunDirState want;
  };
  std::vector<Row> rows = {
      {"missing: made", [](const TempDir& t) { return t.path() + "/run"; }, RunDirState::READY},
      {"private",
       [](const TempDir& t) {
         ::mkdir(t.file("run").c_str(), 0700);
         return t.file("run");
       },
       RunDirState::READY},
      {"readable by others",
       [](const TempDir& t) {
         ::mkdir(t.file("run").c_str(), 0700);
         ::chmod(t.file("run").c_str(), 0755);
         return t.file("run");
       },
       RunDirState::READY},
      {"symbolic link to a private directory",
       [](const TempDir& t) {
         ::mkdir(t.file("real").c_str(), 0700);
         ::symlink(t.file("real").c_str(), t.file("run").c_str());
         return t.file("run");
       },
       RunDirState::SYMLINK},
      {"a file", [](const TempDir& t) { return t.write("run", "x"); }, RunDirState::NOT_DIRECTORY},
      {"writable by all, sticky",
       [](const TempDir& t) {
         ::mkdir(t.file("run").c_str(), 0700);
         ::chmod(t.file("run").c_str(), 01777);
         return t.file("run");
       },
       RunDirState::OPEN_TO_OTHERS},
      {"writable by the group",
       [](const TempDir& t) {
         ::mkdir(t.file("run").c_str(), 0700);
         ::chmod(t.file("run").c_str(), 0770);
         return t.file("run");
       },
       RunDirState::OPEN_TO_OTHERS},
      {"parent missing", [](const TempDir& t) { return t.path() + "/no/run"; },
       RunDirState::MISSING},
  };
  if (::geteuid() == 0)
    rows.push_back({"owned by another user",
                    [](const TempDir& t) {
                      ::mkdir(t.file("run").c_str(), 0700);
                      EXPECT_EQ(::chown(t.file("run").c_str(), 65534, 65534), 0);
                      return t.file("run");
                    },
                    RunDirState::FOREIGN_OWNER});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const std::string dir = row.make(t);
    EXPECT_EQ(prepare_run_dir(dir), row.want);
    if (row.want == RunDirState::READY) {
      struct stat st {};
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
  }
  TempDir t;
  ASSERT_EQ(prepare_run_dir(t.file("made")), RunDirState::READY);
  struct stat st {};
  ASSERT_EQ(::stat(t.file("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A console peer on the test's side of the socket.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    const test::UnixConnection c = test::connect_unix(path);
    fd_ = c.fd;
    connected_ = c.connected();
  }
  ~Peer() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(char type, const std::string& payload) {
    const std::string m = wire::message(type, payload);
    ASSERT_EQ(::send(fd_, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
  }
  // Reads what has arrived (without waiting) into the buffer; false at end of stream.
  bool read_now() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return true;
      in_.append(buf, static_cast<size_t>(n));
    }
  }
  std::vector<wire::Message> messages() {
    std::vector<wire::Message> out;
    wire::take_messages(in_, out, 1 << 20);
    return out;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

// Serves the socket as the door's waits would, `passes` times.
void serve(ConsoleSocket& sock, int passes = 3) { test::serve_console(sock, passes); }

// Whether the door has closed `fd`'s connection: waits a little for the end of stream,
// reading (and dropping) what comes before it.
bool closed_by_door(int fd, int timeout_ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, timeout_ms) > 0) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
  }
  return false;
}

std::unique_ptr<ConsoleSocket> offered(const std::string& dir, int node) {
  ConsoleSocket::OfferStatus why{};
  auto s = ConsoleSocket::offer(dir, node, why);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::OFFERED);
  return s;
}

TEST(ConsoleSocketOffer, SocketIsPrivateLiveOnesKeptStaleOnesReplacedLongPathsRefused) {
  TempDir t;
  const std::string dir = t.file("run");
  auto first = offered(dir, 3);
  ASSERT_TRUE(first);
  struct stat st {};
  ASSERT_EQ(::lstat(node_socket_path(dir, 3).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ConsoleSocket::OfferStatus why{};
  EXPECT_EQ(ConsoleSocket::offer(dir, 3, why), nullptr);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::NODE_IN_USE);
  EXPECT_EQ(::lstat(node_socket_path(dir, 3).c_str(), &st), 0) << "the live socket was removed";
  EXPECT_TRUE(offered(dir, 4)) << "another node";

  // A live door busy elsewhere, its queue of connections full: the next door of the node
  // sees it alive at once instead of waiting for it to accept.
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const test::UnixConnection c = test::connect_unix(node_socket_path(dir, 3), SOCK_NONBLOCK);
    queued.push_back(c.fd);
    if (c.error == EAGAIN) break;
  }
  ASSERT_LT(queued.size(), 64u) << "the queue never filled";
  EXPECT_EQ(ConsoleSocket::offer(dir, 3, why), nullptr);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::NODE_IN_USE);
  for (int fd : queued) ::close(fd);

  // A door that ended without removing its socket: the next door of the node replaces it.
  ASSERT_TRUE(test::leave_stale_socket(node_socket_path(dir, 5)));
  auto replaced = offered(dir, 5);
  ASSERT_TRUE(replaced);
  Peer p(node_socket_path(dir, 5));
  EXPECT_TRUE(p.connected());
  // A file that is no socket on the name is left alone.
  t.write("run/node6.sock", "keep me");
  EXPECT_EQ(ConsoleSocket::offer(dir, 6, why), nullptr);
  EXPECT_EQ(t.read("run/node6.sock"), "keep me");

  const std::string long_dir = t.path() + "/" + std::string(100, 'x');
  EXPECT_EQ(ConsoleSocket::offer(long_dir, 1, why), nullptr);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::PATH_TOO_LONG);
  ::symlink(dir.c_str(), t.file("link").c_str());
  EXPECT_EQ(ConsoleSocket::offer(t.file("link"), 7, why), nullptr);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::BAD_DIR);
  EXPECT_NE(::lstat(node_socket_path(dir, 7).c_str(), &st), 0);

  first.reset();
  EXPECT_NE(::lstat(node_socket_path(dir, 3).c_str(), &st), 0) << "the socket outlived its door";
}

TEST(ConsoleSocketPeers, StatusAttachBusyTakeoverAndKeys) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen = sample_screen();
  sock->set_screen(&screen);
  sock->set_status([] { return std::string("node=1\nname=PAT SAMPLE\n"); });

  Peer query(sock->path());
  query.send(wire::STATUS_QUERY, "");
  serve(*sock);
  EXPECT_FALSE(query.read_now()) << "a query is answered and closed";
  auto answer = query.messages();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, wire::STATUS);
  EXPECT_EQ(answer[0].payload, "node=1\nname=PAT SAMPLE\nconsole=\n");

  Peer a(sock->path());
  a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
  serve(*sock);
  ASSERT_TRUE(a.read_now());
  auto got = a.messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, wire::ATTACHED);
  EXPECT_EQ(got[1].type, wire::FRAME);
  Screen seen;
  ASSERT_TRUE(wire::apply_screen_update(seen, got[1].payload));
  expect_same_view(seen, screen);
  EXPECT_TRUE(sock->attached());
  EXPECT_EQ(sock->attached_terminal(), "pts/4");

  Peer b(sock->path());
  b.send(wire::ATTACH, std::string(1, '\0') + "pts/5");
  serve(*sock);
  EXPECT_FALSE(b.read_now());
  got = b.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wire::BUSY);
  EXPECT_EQ(got[0].payload, "pts/4");

  // Keys of the attached console, in order; a peer that is not attached types nothing.
  a.send(wire::KEY, "x");
  a.send(wire::KEY, std::string("\0H", 2));
  a.send(wire::KEY, "too long");
  serve(*sock);
  EXPECT_EQ(sock->next_key(), std::optional<Key>(Key::character('x')));
  EXPECT_EQ(sock->next_key(), std::optional<Key>(extended_key(scan::UP)));
  EXPECT_EQ(sock->next_key(), std::nullopt);

  screen.write_at(25, 71, " 65", 0x70);
  serve(*sock);
  ASSERT_TRUE(a.read_now());
  got = a.messages();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(wire::apply_screen_update(seen, got[0].payload));
  expect_same_view(seen, screen);

  Peer c(sock->path());
  c.send(wire::ATTACH, std::string(1, wire::TAKEOVER_FLAG) + "pts/6");
  c.send(wire::KEY, "c");
  serve(*sock);
  EXPECT_FALSE(a.read_now()) << "the console taken over is closed";
  got = a.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wire::TAKEN_OVER);
  EXPECT_EQ(got[0].payload, "pts/6");
  EXPECT_EQ(sock->attached_terminal(), "pts/6");
  EXPECT_EQ(sock->next_key(), std::optional<Key>(Key::character('c')));
  EXPECT_FALSE(sock->take_detached_event()) << "a successor holds the node";

  ::shutdown(c.fd(), SHUT_RDWR);
  serve(*sock);
  EXPECT_FALSE(sock->attached());
  EXPECT_TRUE(sock->take_detached_event());
  EXPECT_FALSE(sock->take_detached_event());
}

// The node list names the terminal holding the node: the attached console's, else the
// named console's. The node's bell goes to the attached console alone.
TEST(ConsoleSocketPeers, HolderOfTheConsoleListedAndTheBellSentToTheAttachedOne) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen = sample_screen();
  sock->set_screen(&screen);
  sock->set_status([] { return std::string("node=1\n"); });
  std::string named = "tty1";
  sock->set_named_console([&named] { return named; });
  auto holder = [&] {
    Peer q(sock->path());
    q.send(wire::STATUS_QUERY, "");
    serve(*sock);
    q.read_now();
    auto m = q.messages();
    return m.size() == 1 ? m[0].payload : std::string("no answer");
  };
  EXPECT_EQ(holder(), "node=1\nconsole=tty1\n");

  Peer a(sock->path());
  a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
  serve(*sock);
  ASSERT_TRUE(a.read_now());
  a.messages();  // attached, first frame
  EXPECT_EQ(holder(), "node=1\nconsole=pts/4\n");

  Peer watcher(sock->path());
  sock->bell();
  serve(*sock);
  ASSERT_TRUE(a.read_now());
  auto got = a.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wire::BELL);
  EXPECT_EQ(got[0].payload, "");
  watcher.read_now();
  EXPECT_TRUE(watcher.messages().empty()) << "only the attached console hears the bell";

  ::shutdown(a.fd(), SHUT_RDWR);
  serve(*sock);
  named.clear();  // the named console hung up
  EXPECT_EQ(holder(), "node=1\nconsole=\n");
}

// A peer whose uid is neither the door's nor root's is refused, whatever it asks.
TEST(ConsoleSocketPeers, OtherUidsAreRefused) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen;
  sock->set_screen(&screen);
  if (::geteuid() != 0) {
    // Not root: the door is made to belong to another uid, and the test is the stranger.
    sock->set_owner_uid(::geteuid() + 1);
    Peer p(sock->path());
    p.send(wire::ATTACH, std::string(1, '\0') + "pts/9");
    serve(*sock);
    EXPECT_FALSE(p.read_now());
    auto got = p.messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, wire::REFUSED);
    EXPECT_FALSE(sock->attached());
    return;
  }
  // Root: a child becomes uid 65534 and connects (the modes are opened up so that the
  // socket's own check is what refuses it).
  ::chmod(t.path().c_str(), 0755);
  ::chmod(t.file("run").c_str(), 0755);
  ::chmod(sock->path().c_str(), 0666);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(90);
    Peer p(sock->path());
    if (!p.connected()) ::_exit(91);
    const std::string m = wire::message(wire::ATTACH, std::string(1, '\0') + "pts/9");
    // The refusal may come (and the door close) before the request is out.
    (void)!::send(p.fd(), m.data(), m.size(), MSG_NOSIGNAL);
    pollfd pf{p.fd(), POLLIN, 0};
    std::string in;
    while (::poll(&pf, 1, 10000) > 0) {
      char buf[512];
      const ssize_t n = ::recv(p.fd(), buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    std::vector<wire::Message> got;
    wire::take_messages(in, got);
    ::_exit(got.size() == 1 && got[0].type == wire::REFUSED ? 0 : 93);
  }
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) serve(*sock, 1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no uid change, 91: no connection, 93: not refused";
  EXPECT_FALSE(sock->attached());
  // Root itself may attach to another user's door.
  sock->set_owner_uid(12345);
  Peer root(sock->path());
  root.send(wire::ATTACH, std::string(1, '\0') + "pts/1");
  serve(*sock);
  EXPECT_TRUE(sock->attached());
}

// A console that reads nothing never holds the door up: updates in between are dropped,
// what it reads at last is the newest screen; its keys are all kept, in order.
TEST(ConsoleSocketPeers, StoppedConsoleGetsTheNewestScreenAndLosesNoKey) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen;
  sock->set_screen(&screen);
  Peer a(sock->path());
  a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
  serve(*sock);
  constexpr int CHANGES = 3000;  // far more than a socket buffer holds as full screens
  for (int i = 0; i < CHANGES; ++i) {
    screen.clear_all(static_cast<uint8_t>(i % 7 + 1));
    screen.write_at(12, 30, "change " + std::to_string(i), 0x0F);
    sock->flush();
  }
  Screen seen;
  int frames = 0;
  for (int pass = 0; pass < 200; ++pass) {
    ASSERT_TRUE(a.read_now());
    for (const auto& m : a.messages())
      if (m.type == wire::FRAME) {
        ASSERT_TRUE(wire::apply_screen_update(seen, m.payload));
        ++frames;
      }
    serve(*sock, 1);
    if (seen.row_text(12).find("change " + std::to_string(CHANGES - 1)) != std::string::npos) break;
  }
  expect_same_view(seen, screen);
  EXPECT_LT(frames, CHANGES);

  std::string many;
  for (int i = 0; i < 3000; ++i)
    many += wire::message(wire::KEY, std::string(1, static_cast<char>('a' + i % 26)));
  ASSERT_EQ(::send(a.fd(), many.data(), many.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(many.size()));
  serve(*sock, 10);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(sock->next_key(), std::optional<Key>(Key::character(static_cast<char>('a' + i % 26))))
        << i;
  EXPECT_EQ(sock->next_key(), std::nullopt);
}

// A node number that is no socket name of its own is refused: negative numbers, and 32767,
// where the drop-file readers put every larger number.
TEST(ConsoleSocketOffer, NodeNumbersOutsideTheRangeAreNotOffered) {
  struct Row {
    int node;
    bool offered;
  };
  const std::vector<Row> rows = {{-1, false},    {-32768, false}, {32767, false},
                                 {40000, false}, {0, true},       {32766, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    TempDir t;
    ConsoleSocket::OfferStatus why{};
    auto sock = ConsoleSocket::offer(t.file("run"), row.node, why);
    EXPECT_EQ(sock != nullptr, row.offered);
    if (row.offered) continue;
    EXPECT_EQ(why.result, ConsoleSocket::OfferResult::BAD_NODE);
    EXPECT_NE(ConsoleSocket::offer_failure_text(t.file("run"), row.node, why).find("0 to 32766"),
              std::string::npos);
    struct stat st {};
    EXPECT_NE(::lstat(node_socket_path(t.file("run"), row.node).c_str(), &st), 0);
  }
}

// Two doors of one node: the second offers nothing while the first runs, even when the
// first's socket file was taken away meanwhile (it would otherwise make a socket of its
// own, and the two would take the name from each other); once the first has ended, the
// next door offers the node again.
TEST(ConsoleSocketOffer, SecondDoorOfANodeOffersNothingWhileTheFirstRuns) {
  TempDir t;
  const std::string dir = t.file("run");
  auto first = offered(dir, 2);
  ASSERT_TRUE(first);
  ASSERT_EQ(::unlink(node_socket_path(dir, 2).c_str()), 0);
  ConsoleSocket::OfferStatus why{};
  EXPECT_EQ(ConsoleSocket::offer(dir, 2, why), nullptr);
  EXPECT_EQ(why.result, ConsoleSocket::OfferResult::NODE_IN_USE);
  const std::string text = ConsoleSocket::offer_failure_text(dir, 2, why);
  EXPECT_NE(text.find("another door of node 2"), std::string::npos) << text;
  EXPECT_NE(text.find(dir), std::string::npos) << text;
  // Two nodes of one board collide when their drop files name the same node.
  EXPECT_NE(text.find("each node's drop file must name its own node"), std::string::npos) << text;
  struct stat st {};
  EXPECT_NE(::lstat(node_socket_path(dir, 2).c_str(), &st), 0);
  first.reset();
  EXPECT_TRUE(offered(dir, 2));
}

// The dry run's look at a node: held while a door offers it, free once that door is gone
// (its lock file stays), and looking takes nothing a starting door needs.
TEST(ConsoleSocketOffer, NodeHeldIsSeenWithoutTakingTheLock) {
  TempDir t;
  const std::string dir = t.file("run");
  EXPECT_FALSE(ConsoleSocket::node_held(dir, 2)) << "no directory yet";
  auto first = offered(dir, 2);
  ASSERT_TRUE(first);
  EXPECT_TRUE(ConsoleSocket::node_held(dir, 2));
  EXPECT_FALSE(ConsoleSocket::node_held(dir, 3)) << "another node";
  first.reset();
  struct stat st {};
  ASSERT_EQ(::lstat((dir + "/node2.lock").c_str(), &st), 0);
  EXPECT_FALSE(ConsoleSocket::node_held(dir, 2)) << "a lock file nobody holds";
  auto second = offered(dir, 2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(ConsoleSocket::node_held(dir, 2));
  EXPECT_TRUE(offered(dir, 3)) << "looking left node 3's lock free";
}

// tallix-console's side: the same directory check as the door's, then the uid of the
// process serving the socket, before anything is sent. Needs root to be other users.
TEST(ConsoleClient, ConnectsOnlyThroughATrustedDirectoryToATrustedDoor) {
  if (::geteuid() != 0) GTEST_SKIP() << "making sockets of other users needs root";
  constexpr uid_t SYSOP = 65532, OTHER = 65533;
  struct Row {
    const char* name;
    uid_t dir_owner;
    mode_t mode;
    uid_t server;
    uid_t trusted;  // the owner the console expects
    bool connects;
  };
  const std::vector<Row> rows = {
      {"own directory, own door", SYSOP, 0700, SYSOP, SYSOP, true},
      {"own directory, root's door", SYSOP, 0700, 0, SYSOP, true},
      {"own directory, another user's door", SYSOP, 0700, OTHER, SYSOP, false},
      {"writable by all", SYSOP, 01777, SYSOP, SYSOP, false},
      {"writable by the group", SYSOP, 0770, SYSOP, SYSOP, false},
      {"another user's directory", OTHER, 0755, OTHER, SYSOP, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    ::chmod(t.path().c_str(), 0755);
    const std::string dir = t.file("run");
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    ::chmod(dir.c_str(), 0777);
    // The server binds while the directory is open to it, and counts what it receives.
    const std::string received = t.write("received", "");
    ::chmod(received.c_str(), 0666);
    const test::ForeignNode server(node_socket_path(dir, 1), static_cast<int>(row.server),
                                   received);
    ASSERT_TRUE(server.listening()) << "the server as uid " << row.server << " could not listen";
    ASSERT_EQ(::chown(dir.c_str(), row.dir_owner, row.dir_owner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), row.mode), 0);

    std::string why;
    const int fd = connect_node_socket(dir, 1, row.trusted, why);
    EXPECT_EQ(fd >= 0, row.connects) << why;
    if (fd >= 0) {
      ASSERT_EQ(::send(fd, "L", 1, MSG_NOSIGNAL), 1);
      ::close(fd);
      EXPECT_TRUE(test::wait_until([&] { return t.read("received") == "L"; }, 5000, 20));
    } else {
      EXPECT_EQ(errno, EPERM);
      EXPECT_NE(why.find("is not used"), std::string::npos) << why;
      EXPECT_EQ(t.read("received"), "") << "a byte reached an untrusted server";
    }
  }
}

// A console that asks for the status over and over and reads nothing: what is queued for
// it stops at the limit, however much it asks (and the notices for it too).
TEST(ConsoleSocketPeers, OutputForAPeerThatDoesNotReadIsBounded) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen = sample_screen();
  sock->set_screen(&screen);
  sock->set_status([] { return std::string("node=1\nname=PAT SAMPLE\nstate=pause\n"); });
  Peer a(sock->path());
  a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
  serve(*sock);
  constexpr int QUERIES = 40000;  // 200 KB asked, 2.6 MB of answers
  const std::string query = wire::message(wire::STATUS_QUERY, "");
  std::string all;
  for (int i = 0; i < QUERIES; ++i) all += query;
  size_t at = 0;
  while (at < all.size()) {
    const ssize_t n = ::send(a.fd(), all.data() + at, all.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) at += static_cast<size_t>(n);
    serve(*sock, 1);
  }
  serve(*sock, 5);
  for (int i = 0; i < QUERIES; ++i)
    sock->notice("F5: the shell runs only on the node's own console");
  // Only now is it read: the socket's buffers and the door's limit, nothing more.
  int sndbuf = 0, rcvbuf = 0;
  socklen_t len = sizeof sndbuf;
  ::getsockopt(a.fd(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
  len = sizeof sndbuf;
  ::getsockopt(a.fd(), SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
  size_t bytes = 0;
  int answers = 0, notices = 0;
  for (int quiet = 0; quiet < 5;) {
    ASSERT_TRUE(a.read_now());
    const auto got = a.messages();
    for (const auto& m : got) {
      bytes += m.payload.size() + 5;
      answers += m.type == wire::STATUS;
      notices += m.type == wire::NOTICE;
    }
    quiet = got.empty() ? quiet + 1 : 0;
    serve(*sock, 1);
  }
  EXPECT_GT(answers, 0);
  EXPECT_LT(answers, QUERIES / 4);
  EXPECT_LT(notices, QUERIES / 4);
  EXPECT_LE(bytes, 2 * ConsoleSocket::PEER_OUTPUT_LIMIT + static_cast<size_t>(sndbuf + rcvbuf));
  // Still attached and served: the screen goes on reaching it.
  EXPECT_TRUE(sock->attached());
  screen.write_at(10, 10, "STILL SERVED", 0x0F);
  serve(*sock, 3);
  ASSERT_TRUE(a.read_now());
  bool frame = false;
  for (const auto& m : a.messages()) frame |= m.type == wire::FRAME;
  EXPECT_TRUE(frame);
}

// Connections that never send a request take no slot for good: a ninth peer is answered
// with eight idle ones connected (also while the door waits for a shell), and an idle peer
// is closed once its time is up on the door's clock.
TEST(ConsoleSocketPeers, IdlePeersNeitherLockOutNorStay) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen;
  sock->set_screen(&screen);
  sock->set_status([] { return std::string("node=1\n"); });
  FakeClock fake;
  sock->set_clock(&fake);
  auto answered = [&](const std::function<void(int)>& serve_passes) {
    Peer q(sock->path());
    q.send(wire::STATUS_QUERY, "");
    serve_passes(5);
    q.read_now();
    auto m = q.messages();
    return m.size() == 1 && m[0].type == wire::STATUS;
  };
  auto serve_now = [&](int passes) { serve(*sock, passes); };
  {
    std::vector<std::unique_ptr<Peer>> idle;
    for (size_t i = 0; i < ConsoleSocket::MAX_PEERS; ++i) {
      idle.push_back(std::make_unique<Peer>(sock->path()));
      serve(*sock, 1);
      fake.advance_ms(10);
    }
    EXPECT_TRUE(answered(serve_now)) << "eight idle connections locked the node out";
    // Attaching works the same.
    Peer a(sock->path());
    a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
    serve(*sock, 3);
    EXPECT_TRUE(sock->attached());
  }
  serve(*sock, 3);
  // During a shell: the peers meanwhile are answered the same way.
  bool during = false;
  sock->answer_during("node=1\nstate=shell\n", "in a shell", [&] {
    std::vector<std::unique_ptr<Peer>> idle;
    for (size_t i = 0; i < ConsoleSocket::MAX_PEERS; ++i) {
      idle.push_back(std::make_unique<Peer>(sock->path()));
      serve(*sock, 1);
      fake.advance_ms(10);
    }
    during = answered(serve_now);
  });
  EXPECT_TRUE(during) << "eight idle connections locked the node out during the shell";

  // The time-out runs on the door's clock: not before it, then at the next serving.
  Peer idle(sock->path());
  serve(*sock, 2);
  fake.advance_ms(ConsoleSocket::PEER_TIME_OUT_MS - 100);
  serve(*sock, 2);
  EXPECT_FALSE(closed_by_door(idle.fd(), 50));
  fake.advance_ms(200);
  serve(*sock, 2);
  EXPECT_TRUE(closed_by_door(idle.fd()));
}

// The status a door sends stays within what the console reads, whatever the name.
TEST(ConsoleSocketPeers, StatusLinesAreBounded) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  const std::string huge(2 << 20, 'N');
  sock->set_status([&] { return "node=1\nname=" + huge + "\nstate=pause\n"; });
  sock->set_named_console([&] { return std::string(100000, 't'); });
  Peer q(sock->path());
  q.send(wire::STATUS_QUERY, "");
  std::vector<wire::Message> got;
  for (int pass = 0; pass < 50 && got.empty(); ++pass) {
    serve(*sock, 1);
    q.read_now();
    got = q.messages();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wire::STATUS);
  EXPECT_LE(got[0].payload.size(), 4 * (ConsoleSocket::STATUS_LINE_LIMIT + 1));
  EXPECT_EQ(got[0].payload.rfind("node=1\nname=NNN", 0), 0u);
  EXPECT_NE(got[0].payload.find("\nstate=pause\nconsole=ttt"), std::string::npos);
}

// The waits serve the socket and still last exactly as long as asked; a key of the
// attached console ends a wait as a key on the console does.
TEST(ServedByTheWait, WaitsLastTheirTimeWhileServingAndEndOnAKey) {
  TempDir t;
  auto sock = offered(t.file("run"), 1);
  ASSERT_TRUE(sock);
  Screen screen = sample_screen();
  sock->set_screen(&screen);
  FakeClock fake;
  EventWait clock(&fake);
  clock.add_source(*sock);

  // Nobody attached: one wait of the inner clock for the whole time.
  std::vector<pollfd> none;
  int64_t start = fake.monotonic_ms();
  EXPECT_EQ(clock.wait(none, 7000).ready, 0);
  EXPECT_EQ(fake.monotonic_ms() - start, 7000);
  EXPECT_EQ(fake.waits, 1);

  // A query and an attach during a wait are answered; the wait lasts its time.
  Peer query(sock->path());
  query.send(wire::STATUS_QUERY, "");
  Peer a(sock->path());
  a.send(wire::ATTACH, std::string(1, '\0') + "pts/4");
  start = fake.monotonic_ms();
  EXPECT_EQ(clock.wait(none, 5000).ready, 0);
  EXPECT_EQ(fake.monotonic_ms() - start, 5000);
  EXPECT_TRUE(sock->attached());
  query.read_now();
  EXPECT_EQ(query.messages().size(), 1u);

  // A key ends the wait at once.
  a.send(wire::KEY, "q");
  start = fake.monotonic_ms();
  EXPECT_EQ(clock.wait(none, 5000).ready, 0);
  EXPECT_EQ(fake.monotonic_ms() - start, 0);
  EXPECT_EQ(sock->next_key(), std::optional<Key>(Key::character('q')));

  // A sleep is never cut short by a key.
  a.send(wire::KEY, "r");
  start = fake.monotonic_ms();
  clock.sleep_ms(3000);
  EXPECT_EQ(fake.monotonic_ms() - start, 3000);
  EXPECT_EQ(sock->next_key(), std::optional<Key>(Key::character('r')));

  // The caller's own descriptor still ends the wait as poll would.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  std::vector<pollfd> mine = {{pipe_fds[0], POLLIN, 0}};
  EXPECT_EQ(clock.wait(mine, 5000).ready, 1);
  EXPECT_TRUE(mine[0].revents & POLLIN);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace tallix
