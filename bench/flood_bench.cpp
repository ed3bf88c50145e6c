// What a caller flooding the line costs the door in memory: the built door on the remote
// PCBoard sample node (COM1 on a pseudo-terminal), and a caller who sends 10 MB as fast as
// the line takes it, reading everything the door sends meanwhile:
//   - at the pause, bytes above 127 (never a key, so the pause goes on);
//   - in chat (the sysop pressed F10 on a console of its own), 'x' without a blank, for at
//     most 60 seconds (the door may take them more slowly than the line brings them).
// Prints, per place, the peak resident memory (VmHWM) just before the flood (the idle
// figure) and after it, how much was sent in what time, and the growth. Exits 1 when the
// growth reaches 1 MiB at either place, or when the door does not survive the flood.
// Usage: flood_bench [megabytes 1..100]  (10 by default)
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "tests/data/remote/remote_node.h"
#include "tests/data/remote/sysop_console.h"

using namespace tallix::test;
using namespace tallix::test::remote;

namespace {

struct Sent {
  size_t bytes = 0;
  double seconds = 0;
  bool door_alive = true;
};

// Writes `total` bytes of `fill` to the caller's side until done or `limit_ms` has passed,
// reading (and dropping) whatever the door sends, so that its output never holds it up.
Sent flood(PtyPair& caller, pid_t pid, size_t total, char fill, int limit_ms) {
  Sent sent;
  const std::string chunk(65536, fill);
  char buf[65536];
  const int64_t t0 = steady_ms();
  while (sent.bytes < total && steady_ms() - t0 < limit_ms) {
    pollfd p{caller.master(), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
    if (p.revents & POLLIN) {
      while (::read(caller.master(), buf, sizeof buf) > 0) {
      }
    }
    if (p.revents & POLLOUT) {
      const size_t want = std::min(chunk.size(), total - sent.bytes);
      const ssize_t n = ::write(caller.master(), chunk.data(), want);
      if (n > 0) sent.bytes += static_cast<size_t>(n);
    }
    if ((p.revents & (POLLHUP | POLLERR)) || !still_running(pid)) {
      sent.door_alive = still_running(pid);
      break;
    }
  }
  sent.seconds = double(steady_ms() - t0) / 1000.0;
  caller.read_for(200);  // what the door still had to say about the flood
  sent.door_alive = sent.door_alive && still_running(pid);
  return sent;
}

struct Figure {
  const char* where = "";
  bool ok = false;
  long long idle_kib = 0, flooded_kib = 0;
  Sent sent;
};

void print(const Figure& f) {
  const double growth = double(f.flooded_kib - f.idle_kib) / 1024.0;
  std::printf("| %-8s | %14.2f | %17.2f | %10.2f | %7.1f | %10.2f | %-10s |\n", f.where,
              double(f.idle_kib) / 1024.0, double(f.flooded_kib) / 1024.0,
              double(f.sent.bytes) / 1e6, f.sent.seconds, growth,
              f.ok ? (f.sent.door_alive ? "yes" : "ended") : "failed");
}

// The door at the pause: 10 MB of bytes above 127, for at most 17 of the pause's 20 seconds.
Figure at_the_pause(size_t total) {
  Figure f;
  f.where = "pause";
  RemoteNode node;
  PtyPair caller;
  pid_t pid = start_on(Line::COM1, node.path(), caller);
  meet_probe(caller, true);
  if (caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT) != std::string::npos) {
    caller.read_for(100);
    f.idle_kib = status_field_of(pid, "VmHWM");
    f.sent = flood(caller, pid, total, '\xe4', 17000);
    f.flooded_kib = status_field_of(pid, "VmHWM");
    f.ok = f.idle_kib > 0 && f.flooded_kib > 0;
  }
  caller.write("x");
  wait_measured(pid, 30000);
  return f;
}

// The door in chat: 10 MB of 'x' without a blank.
Figure in_chat(size_t total) {
  Figure f;
  f.where = "chat";
  RemoteNode node;
  PtyPair caller;
  SysopConsolePty console;
  pid_t pid = start_on(Line::COM1, node.path(), caller, console.env());
  meet_probe(caller, true);
  if (caller.read_until(CONTINUE_PROMPT, 5000).find(CONTINUE_PROMPT) != std::string::npos) {
    console.press(KEY_F10);
    const std::string opened = caller.read_until("Sysop CHAT active at ", 5000);
    if (opened.find("Sysop CHAT active at ") != std::string::npos) {
      caller.read_for(200);
      f.idle_kib = status_field_of(pid, "VmHWM");
      f.sent = flood(caller, pid, total, 'x', 60000);
      f.flooded_kib = status_field_of(pid, "VmHWM");
      f.ok = f.idle_kib > 0 && f.flooded_kib > 0;
      console.press(KEY_ESC);
      caller.read_for(300);
      caller.write("\r");  // the press-Enter prompt after chat
      caller.read_for(300);
      caller.write("x");  // the pause, if its time is not over yet
    }
  }
  wait_measured(pid, 30000);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = tallix::bench::count_argument(argc, argv, 10, 1, 100, "megabytes");
  const size_t total = static_cast<size_t>(megabytes) * 1000 * 1000;

  std::printf(
      "Resident memory under a %ld MB flood from the caller (COM1 on a pseudo-terminal), "
      "%ld cores\n",
      megabytes, cores());
  std::printf("| %-8s | %-14s | %-17s | %-10s | %-7s | %-10s | %-10s |\n", "where",
              "idle VmHWM MiB", "flooded VmHWM MiB", "sent MB", "in s", "growth MiB", "door alive");
  std::printf(
      "|----------|----------------|-------------------|------------|---------|------------|-------"
      "-----|\n");
  bool goal_met = true;
  for (Figure f : {at_the_pause(total), in_chat(total)}) {
    print(f);
    if (!f.ok || !f.sent.door_alive || f.flooded_kib - f.idle_kib >= 1024) goal_met = false;
  }
  std::printf("goal: growth under 1 MiB at both places, the door alive after the flood\n");
  return goal_met ? 0 : 1;
}
