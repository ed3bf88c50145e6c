// How a long caller name made of colour-code characters costs the door: time from the
// door's start to the last byte of the continue prompt for the DOOR.SYS sample node over FD
// (a pseudo-terminal caller that answers the ANSI probe at once and reads everything),
// with the caller's name (line 10) replaced. The name reaches the statistics screen, where
// colour codes are interpreted, and the activity log. Prints one row per name and the
// ratio of each median to the plain name's. Exits 1 when the 32,000-character name of
// code characters takes twice the plain name's median or more.
// Usage: long_name_bench [runs per name 1..200]  (9 by default)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_args.h"
#include "tests/data/remote/remote_node.h"

using namespace tallix::test;
using namespace tallix::test::remote;

namespace {

double now_ms() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) /
         1000.0;
}

struct Name {
  const char* what;
  std::string text;
  bool goal;  // the row the goal is measured on
};

struct Run {
  bool ok = false;
  double ms = 0;
  size_t bytes = 0;
  double cpu_ms = 0;  // the door's processor time, the whole run
};

// Reads the caller's side until `want` has arrived (searching only the new bytes, so that
// a long screen costs the reader no more than its length); returns the bytes read.
size_t read_through(PtyPair& line, const std::string& want, int timeout_ms) {
  std::string tail;
  size_t total = 0;
  const int64_t deadline = steady_ms() + timeout_ms;
  char buf[65536];
  while (steady_ms() < deadline) {
    const ssize_t n = ::read(line.master(), buf, sizeof buf);
    if (n > 0) {
      total += static_cast<size_t>(n);
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find(want) != std::string::npos) return total;
      if (tail.size() > want.size()) tail.erase(0, tail.size() - want.size());
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{line.master(), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  return 0;
}

Run run_once(const std::string& name) {
  namespace fs = std::filesystem;
  Run run;
  TempDir dir;
  for (const auto& e : fs::directory_iterator(std::string(TALLIX_SOURCE_DIR) + "/examples/doorsys"))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
  std::string sys = dir.read("DOOR.SYS");
  const std::string sample = "\r\nPAT SAMPLE\r\n";
  const size_t at = sys.find(sample);
  if (at == std::string::npos) return run;
  sys.replace(at, sample.size(), "\r\n" + name + "\r\n");
  dir.write("DOOR.SYS", sys);

  PtyPair line;
  const double t0 = now_ms();
  pid_t pid = start_door(dir.path(), {"TALLIX.CFG", "FD"}, line.slave());
  meet_probe(line, true, 60000);
  const size_t got = read_through(line, CONTINUE_PROMPT, 60000);
  const double t1 = now_ms();
  if (got > 0) {
    run.ms = t1 - t0;
    run.bytes = got;
    run.ok = true;
  }
  line.write("x");
  Ended end = wait_measured(pid, 10000);
  run.ok = run.ok && end.ok;
  run.cpu_ms = end.cpu_s * 1000.0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 9, 1, 200, "runs per name"));

  const std::vector<Name> names = {
      {"plain", "PAT SAMPLE", false},
      {"16,000 @", std::string(16000, '@'), false},
      {"32,000 @", std::string(32000, '@'), true},
      {"32,000 *%{ triples",
       [] {
         std::string t;
         while (t.size() + 3 <= 32000) t += "*%{";
         return t;
       }(),
       false},
      {"32,000 letters", std::string(32000, 'x'), false},
  };

  std::printf(
      "Start to the verdict's last byte with a long caller name (DOOR.SYS over FD), "
      "%d runs each, %ld cores\n",
      runs, cores());
  std::printf("| %-20s | %-9s | %-9s | %-8s | %-10s | %-12s | %-8s |\n", "name", "median ms",
              "max ms", "failures", "caller KiB", "door CPU ms", "x plain");
  std::printf(
      "|----------------------|-----------|-----------|----------|------------|--------------|-----"
      "-----|\n");
  double plain_median = 0;
  bool goal_met = true;
  for (const Name& n : names) {
    std::vector<double> ms, cpu;
    size_t bytes = 0;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
      Run r = run_once(n.text);
      if (!r.ok) {
        ++failures;
        continue;
      }
      ms.push_back(r.ms);
      cpu.push_back(r.cpu_ms);
      bytes = std::max(bytes, r.bytes);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    const double cpu_median = cpu.empty() ? 0 : cpu[cpu.size() / 2];
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    const double worst = ms.empty() ? 0 : ms.back();
    if (plain_median == 0) plain_median = std::max(median, 0.1);
    const double ratio = median / plain_median;
    std::printf("| %-20s | %9.1f | %9.1f | %8d | %10.1f | %12.1f | %8.2f |\n", n.what, median,
                worst, failures, double(bytes) / 1024.0, cpu_median, ratio);
    if (n.goal && (failures > 0 || ratio >= 2.0)) goal_met = false;
  }
  std::printf("goal: the 32,000 @ name's median under 2x the plain name's\n");
  return goal_met ? 0 : 1;
}
