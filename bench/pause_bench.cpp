// What the door costs while it waits at the pause for a remote caller: the built door on a
// pseudo-terminal caller (COM1), measured from the moment its continue prompt has arrived
// for `seconds` (19 by default, inside the pause's 20 seconds). Prints processor time as a
// share of one core, wake-ups (voluntary context switches) per second, and the peak
// resident memory (VmHWM: shared libraries included) with the door's own anonymous part.
// Exits 1 when the median second's share reaches 0.01% or the peak reaches 3 MiB.
// The door is then left to end the pause by itself (20 seconds without a key).
// Usage: pause_bench [seconds 1..19]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_args.h"
#include "tests/data/remote/remote_node.h"

using namespace tallix::test;
using namespace tallix::test::remote;

int main(int argc, char** argv) {
  const int seconds =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 19, 1, 19, "seconds"));

  RemoteNode node;
  PtyPair caller;
  pid_t pid = start_on(Line::COM1, node.path(), caller);
  meet_probe(caller, true);
  std::string screen = caller.read_until(CONTINUE_PROMPT, 5000);
  if (screen.find(CONTINUE_PROMPT) == std::string::npos) {
    std::fprintf(stderr, "the door did not reach the pause\n");
    ::kill(pid, SIGKILL);
    wait_measured(pid, 1000);
    return 2;
  }
  caller.read_for(100);  // the rest of the prompt line; the door now waits

  const long long cpu0 = cpu_ns_of(pid);
  const long long wakes0 = status_field_of(pid, "voluntary_ctxt_switches");
  const int64_t t0 = steady_ms();
  // The caller says nothing; the bench sleeps on the line, looking at the door's processor
  // time once a second, so that a second disturbed by the rest of the machine shows as such.
  std::string stray;
  std::vector<long long> per_second;
  long long last = cpu0;
  for (int i = 0; i < seconds; ++i) {
    stray += caller.read_for(1000);
    long long now = cpu_ns_of(pid);
    per_second.push_back(now - last);
    last = now;
  }
  const int64_t t1 = steady_ms();
  const long long cpu1 = last;
  const long long wakes1 = status_field_of(pid, "voluntary_ctxt_switches");
  // The peak so far of the door's own memory (exec started it afresh); the write-back
  // after the key adds no more than a record.
  const long long hwm_kib = status_field_of(pid, "VmHWM");
  const long long anon_kib = status_field_of(pid, "RssAnon");
  // Nobody presses a key: the pause ends by itself once its 20 seconds are over.
  Ended end = wait_measured(pid, 30000);
  const double ended_after = double(steady_ms() - t0) / 1000.0;

  if (cpu0 < 0 || cpu1 < 0 || wakes0 < 0 || wakes1 < 0 || hwm_kib < 0 || !end.ok) {
    std::fprintf(stderr, "measurement failed (door ended with %d)\n", end.exit_code);
    return 2;
  }
  const double wall = double(t1 - t0) / 1000.0;
  const double cpu = double(cpu1 - cpu0) / 1e9;
  const double share = 100.0 * cpu / wall;
  std::sort(per_second.begin(), per_second.end());
  const double median_share = 100.0 * double(per_second[per_second.size() / 2]) / 1e9;
  const double worst_ms = double(per_second.back()) / 1e6;
  const double wakes_per_s = double(wakes1 - wakes0) / wall;
  const double peak_mib = double(hwm_kib) / 1024.0;
  const double anon_mib = double(anon_kib) / 1024.0;

  std::printf("Door waiting at the pause for a remote caller (COM1 on a pseudo-terminal)\n");
  std::printf("| %-5s | %-8s | %-10s | %-17s | %-17s | %-16s | %-10s | %-9s | %-11s |\n", "cores",
              "wall s", "CPU ms", "CPU % of one core", "median second %", "worst second ms",
              "wake-ups/s", "VmHWM MiB", "RssAnon MiB");
  std::printf(
      "|-------|----------|------------|-------------------|-------------------|------------------"
      "|------------|-----------|-------------|\n");
  std::printf("| %5ld | %8.2f | %10.3f | %17.5f | %17.5f | %16.3f | %10.1f | %9.2f | %11.2f |\n",
              cores(), wall, cpu * 1000.0, share, median_share, worst_ms, wakes_per_s, peak_mib,
              anon_mib);
  std::printf(
      "goals: CPU share of the median second < 0.01%%, VmHWM < 3 MiB; whole run CPU %.1f ms\n",
      end.cpu_s * 1000.0);
  std::printf("the pause ended by itself %.1f s after the prompt\n", ended_after);
  if (!stray.empty()) std::printf("note: the door sent %zu bytes while waiting\n", stray.size());
  return median_share < 0.01 && peak_mib < 3.0 ? 0 : 1;
}
