// What the attachable console costs. The built door waits at the pause for a remote caller
// (COM1 on a pseudo-terminal), measured for `seconds` (8 by default) in three ways: with no
// console offered (the runtime directory unusable: the door as it was), offered but nobody
// attached, and attached by a console that sits idle. Then the screen traffic of one
// attached console: the first frame (the whole statistics screen) and the update after
// one Up key (a status-line refresh), in bytes on the socket.
// Exits 1 when the offered or attached wait wakes more often or uses more processor time
// than the door without a console by more than the machine's noise (0.01% of a core).
// Usage: attach_bench [seconds 1..15]
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "platform/console_socket.h"
#include "term/keys.h"
#include "tests/data/remote/remote_node.h"

using namespace tallix;
using namespace tallix::test;
using namespace tallix::test::remote;

namespace {

struct Wait {
  double cpu_share = 0;  // % of one core
  double wakes_per_s = 0;
  bool ok = false;
};

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Bytes of screen updates that arrive within timeout_ms (frame messages, headers included);
// with `first_only`, of the first update alone: the door also refreshes its status line at
// each wall-clock minute, which is no part of what a key costs.
size_t frame_bytes_within(int fd, int timeout_ms, bool first_only = false) {
  std::string in;
  size_t bytes = 0;
  const int64_t end = steady_ms() + timeout_ms;
  for (;;) {
    const int64_t left = end - steady_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
    std::vector<wire::Message> msgs;
    wire::take_messages(in, msgs, 1 << 20);
    for (const auto& m : msgs) {
      if (m.type != wire::FRAME) continue;
      bytes += m.payload.size() + 5;
      if (first_only) return bytes;
    }
  }
  return bytes;
}

struct Door {
  RemoteNode node;
  PtyPair caller;
  pid_t pid = -1;

  bool start(const std::string& run_dir) {
    pid = start_door(node.path(), {"TALLIX.CFG"}, -1,
                     {"TALLIX_COM1=" + caller.slave_path(), "TALLIX_RUN_DIR=" + run_dir});
    meet_probe(caller, true);
    if (caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT) == std::string::npos)
      return false;
    caller.read_for(100);
    return true;
  }
  Wait measure(int seconds) {
    Wait w;
    const long long cpu0 = cpu_ns_of(pid), wakes0 = status_field_of(pid, "voluntary_ctxt_switches");
    const int64_t t0 = steady_ms();
    for (int i = 0; i < seconds; ++i) caller.read_for(1000);
    const double wall = double(steady_ms() - t0) / 1000.0;
    const long long cpu1 = cpu_ns_of(pid), wakes1 = status_field_of(pid, "voluntary_ctxt_switches");
    w.ok = cpu0 >= 0 && cpu1 >= 0 && wakes0 >= 0 && wakes1 >= 0;
    w.cpu_share = 100.0 * double(cpu1 - cpu0) / 1e9 / wall;
    w.wakes_per_s = double(wakes1 - wakes0) / wall;
    return w;
  }
  void end() {
    caller.write("x");
    wait_measured(pid, 10000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 8, 1, 15, "seconds"));
  TempDir run;
  const std::string good = run.path() + "/run";
  const std::string unusable = run.path() + "/open";
  ::mkdir(unusable.c_str(), 0700);
  ::chmod(unusable.c_str(), 0777);  // writable by all: the door offers no console

  Wait without, offered, attached;
  size_t full_screen = 0, status_refresh = 0;
  {
    Door d;
    if (!d.start(unusable)) return 2;
    without = d.measure(seconds);
    d.end();
  }
  {
    Door d;
    if (!d.start(good)) return 2;
    offered = d.measure(seconds);
    const int fd = connect_to(good + "/node1.sock");
    if (fd < 0) return 2;
    const std::string attach = wire::message(wire::ATTACH, std::string(1, '\0') + "bench");
    if (::send(fd, attach.data(), attach.size(), 0) < 0) return 2;
    full_screen = frame_bytes_within(fd, 500);
    attached = d.measure(seconds);
    const std::string up = wire::message(wire::KEY, extended_key(scan::UP).pc_bytes());
    if (::send(fd, up.data(), up.size(), 0) < 0) return 2;
    status_refresh = frame_bytes_within(fd, 2000, true);
    ::close(fd);
    d.end();
  }
  if (!without.ok || !offered.ok || !attached.ok || full_screen == 0 || status_refresh == 0) {
    std::fprintf(stderr, "measurement failed\n");
    return 2;
  }
  std::printf("Door waiting at the pause, %d s each (cores: %ld)\n", seconds, cores());
  std::printf("| %-34s | %-17s | %-10s |\n", "console", "CPU % of one core", "wake-ups/s");
  std::printf("|------------------------------------|-------------------|------------|\n");
  std::printf("| %-34s | %17.5f | %10.2f |\n", "none offered (as before)", without.cpu_share,
              without.wakes_per_s);
  std::printf("| %-34s | %17.5f | %10.2f |\n", "offered, nobody attached", offered.cpu_share,
              offered.wakes_per_s);
  std::printf("| %-34s | %17.5f | %10.2f |\n", "attached, idle", attached.cpu_share,
              attached.wakes_per_s);
  std::printf("Screen traffic to an attached console (bytes on the socket)\n");
  std::printf("| %-34s | %8zu |\n", "first frame: the statistics screen", full_screen);
  std::printf("| %-34s | %8zu |\n", "Up key: one status-line refresh", status_refresh);
  const double noise = 0.01;
  const bool same = offered.cpu_share <= without.cpu_share + noise &&
                    attached.cpu_share <= without.cpu_share + noise &&
                    offered.wakes_per_s <= without.wakes_per_s + 0.5 &&
                    attached.wakes_per_s <= without.wakes_per_s + 0.5;
  return same ? 0 : 1;
}
