// What tallix-standings costs on a big records file: the bulletin, the board's picture and
// one caller's picture made from 100,000 sessions, each timed as the whole program, against
// one plain pass over the same file (wc -l, which reads it once and does nothing else).
// Prints the medians, their ratios to that pass, and each run's peak resident memory for
// 10,000 and 100,000 sessions: memory stays flat in the number of records.
// Exits 1 when a median takes a second or more, or the peak memory at 100,000 sessions is
// more than 1.5 times that at 10,000.
// Usage: standings_bench [runs 1..50]  (7 by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "tests/support/session_records.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

using namespace tallix::test;

namespace {

struct Measured {
  double ms = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

Measured run_once(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(argv, {});
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Measured m;
  m.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  m.max_rss_kib = ru.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long runs = tallix::bench::count_argument(argc, argv, 7, 1, 50, "runs");
  TempDir dir;
  const std::string small = dir.file("10k.jsonl"), big = dir.file("100k.jsonl");
  write_session_records(small, 10000);
  const uint64_t size = write_session_records(big, 100000);
  const std::string program = std::string(TALLIX_BUILD_DIR) + "/tallix-standings";
  const std::string out = dir.file("out");
  struct Job {
    const char* what;
    std::vector<std::string> args;
  };
  const std::vector<Job> jobs = {
      {"one pass (wc -l)", {"wc", "-l"}},
      {"bulletin", {program, "bulletin", "-o", out}},
      {"board picture", {program, "picture", "-o", out}},
      {"caller picture", {program, "caller", "CALLER 7", "-o", out}},
  };
  std::printf("tallix-standings on %.1f MB of records (100,000 sessions), %ld runs, medians\n",
              double(size) / 1e6, runs);
  std::printf("%-18s %10s %8s %12s %12s\n", "", "ms", "ratio", "RSS 10k KiB", "RSS 100k KiB");
  int status = 0;
  double pass = 0;
  for (const Job& job : jobs) {
    std::vector<double> times;
    long rss_small = 0, rss_big = 0;
    for (long r = 0; r < runs; ++r) {
      // Interleaved with the small file's run, so that both see the same machine.
      std::vector<std::string> a = job.args, b = job.args;
      a.push_back(big);
      b.push_back(small);
      const Measured m = run_once(a);
      const Measured s = run_once(b);
      if (!m.ok || !s.ok) {
        std::printf("%s: the run failed\n", job.what);
        return 1;
      }
      times.push_back(m.ms);
      rss_big = std::max(rss_big, m.max_rss_kib);
      rss_small = std::max(rss_small, s.max_rss_kib);
    }
    const double ms = median(times);
    if (pass == 0) pass = ms;
    std::printf("%-18s %10.1f %7.1fx %12ld %12ld\n", job.what, ms, ms / pass, rss_small, rss_big);
    if (job.args[0] == program) {
      if (ms >= 1000) status = 1;
      if (double(rss_big) > 1.5 * double(rss_small)) status = 1;
    }
  }
  std::printf("goal: each under 1 s, peak memory at 100k within 1.5x of 10k: %s\n",
              status == 0 ? "met" : "MISSED");
  return status;
}
