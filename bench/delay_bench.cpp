// How much processor time a whole-second wait costs: delay_seconds on the real clock must
// sleep, not spin. Prints one row: cores, wall seconds, CPU seconds, CPU share of one core.
// Usage: delay_bench [seconds]  (3 by default). Exits 1 when the share reaches 1%.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_args.h"
#include "platform/clock.h"

namespace {

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// Processors this process may run on, as nproc counts them.
long cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return sysconf(_SC_NPROCESSORS_ONLN);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned seconds =
      static_cast<unsigned>(tallix::bench::count_argument(argc, argv, 3, 1, 600, "seconds"));

  tallix::RealClock clock;
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  tallix::delay_seconds(clock, seconds);
  const double cpu = cpu_seconds() - cpu_start;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double share = wall > 0 ? 100.0 * cpu / wall : 0.0;

  std::printf("| %-5s | %-10s | %-10s | %-18s |\n", "cores", "wall s", "CPU s",
              "CPU % of one core");
  std::printf("|-------|------------|------------|--------------------|\n");
  std::printf("| %5ld | %10.3f | %10.6f | %18.4f |\n", cores(), wall, cpu, share);
  return share < 1.0 ? 0 : 1;
}
