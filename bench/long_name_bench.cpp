// How a long caller name made of colour-code characters costs the door: time from the
// door's start to the last byte of the continue prompt for the DOOR.SYS sample node over FD
// (a pseudo-terminal caller that answers the ANSI probe at once and reads everything),
// with the caller's name (line 10) replaced. The name reaches the statistics screen, where
// colour codes are interpreted, and the activity log. Prints one row per name and the
// ratio of each median to the plain name's ("x plain"). Beside the door, floor_door
// (bench/floor_door.c) writes the very bytes the door sent for a name in one write(): what
// those bytes cost the line and the caller whoever sends them. A long name of code
// characters makes a screen hundreds of times the plain one's, so its time against the
// plain name's is mostly the line's; the goal is on the door's own part: exits 1 when the
// 32,000-character name of code characters takes the door twice the floor's median for the
// same bytes or more (or a run fails). The door's own part (its median less the floor's)
// is printed beside the plain name's.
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
size_t read_through(PtyPair& line, const std::string& want, int timeout_ms,
                    std::string* kept = nullptr) {
  std::string tail;
  size_t total = 0;
  const int64_t deadline = steady_ms() + timeout_ms;
  char buf[65536];
  while (steady_ms() < deadline) {
    const ssize_t n = ::read(line.master(), buf, sizeof buf);
    if (n > 0) {
      total += static_cast<size_t>(n);
      if (kept != nullptr) kept->append(buf, static_cast<size_t>(n));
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

// A copy of the DOOR.SYS sample node with the caller's name replaced; false when the
// sample has no such line.
bool make_node(TempDir& dir, const std::string& name) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(std::string(TALLIX_SOURCE_DIR) + "/examples/doorsys"))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
  std::string sys = dir.read("DOOR.SYS");
  const std::string sample = "\r\nPAT SAMPLE\r\n";
  const size_t at = sys.find(sample);
  if (at == std::string::npos) return false;
  sys.replace(at, sample.size(), "\r\n" + name + "\r\n");
  dir.write("DOOR.SYS", sys);
  return true;
}

// One run of the door for `name`, or, with `floor_screen`, of floor_door writing those
// bytes. `seen`, when given, gets every byte the caller read.
Run run_once(const std::string& name, const std::string* floor_screen = nullptr,
             std::string* seen = nullptr) {
  Run run;
  TempDir dir;
  if (!make_node(dir, name)) return run;
  std::vector<std::string> argv = {tallix_program(), "TALLIX.CFG", "FD"};
  if (floor_screen != nullptr) {
    dir.write("SCREEN.BIN", *floor_screen);
    argv = {FLOOR_PROGRAM, dir.file("SCREEN.BIN"), "DOOR.SYS", dir.file("FLOOR.LOG")};
  }

  PtyPair line;
  const double t0 = now_ms();
  pid_t pid = spawn_on(dir.path(), argv, line.slave());
  std::string head = meet_probe(line, true, 60000);
  if (seen != nullptr) *seen = head;
  const size_t got = read_through(line, CONTINUE_PROMPT, 60000, seen);
  const double t1 = now_ms();
  if (got > 0) {
    run.ms = t1 - t0;
    run.bytes = head.size() + got;
    run.ok = true;
  }
  line.write("x");
  Ended end = wait_measured(pid, 10000);
  run.ok = run.ok && end.ok;
  run.cpu_ms = end.cpu_s * 1000.0;
  return run;
}

struct Row {
  double median = 0, worst = 0, cpu_median = 0;
  size_t bytes = 0;
  int failures = 0;
};

Row measure(int runs, const std::string& name, const std::string* floor_screen = nullptr) {
  std::vector<double> ms, cpu;
  Row row;
  for (int i = 0; i < runs; ++i) {
    Run r = run_once(name, floor_screen);
    if (!r.ok) {
      ++row.failures;
      continue;
    }
    ms.push_back(r.ms);
    cpu.push_back(r.cpu_ms);
    row.bytes = std::max(row.bytes, r.bytes);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  row.cpu_median = cpu.empty() ? 0 : cpu[cpu.size() / 2];
  row.median = ms.empty() ? 0 : ms[ms.size() / 2];
  row.worst = ms.empty() ? 0 : ms.back();
  return row;
}

void print(const char* what, const Row& row, double plain_median) {
  std::printf("| %-28s | %9.1f | %9.1f | %8d | %10.1f | %12.1f | %8.2f |\n", what, row.median,
              row.worst, row.failures, double(row.bytes) / 1024.0, row.cpu_median,
              row.median / plain_median);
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
  std::printf("| %-28s | %-9s | %-9s | %-8s | %-10s | %-12s | %-8s |\n", "name", "median ms",
              "max ms", "failures", "caller KiB", "CPU ms", "x plain");
  std::printf(
      "|------------------------------|-----------|-----------|----------|------------|----------"
      "----|----------|\n");
  double plain_median = 0;
  bool goal_met = true;
  Row goal_row;
  std::string plain_bytes, goal_bytes;
  for (const Name& n : names) {
    Row row = measure(runs, n.text);
    if (plain_median == 0) plain_median = std::max(row.median, 0.1);
    print(n.what, row, plain_median);
    if (n.goal) goal_row = row;
    if (plain_bytes.empty()) run_once(n.text, nullptr, &plain_bytes);
    if (n.goal) run_once(n.text, nullptr, &goal_bytes);
  }
  // The floor writing the door's own bytes: for the plain name and for the goal's name.
  if (!plain_bytes.empty() && !goal_bytes.empty()) {
    const Row plain = measure(runs, "PAT SAMPLE", &plain_bytes);
    const Row floor = measure(runs, "PAT SAMPLE", &goal_bytes);
    print("floor, the plain name's bytes", plain, plain_median);
    print("floor, the 32,000 @ bytes", floor, plain_median);
    const double floor_median = std::max(floor.median, 0.1);
    std::printf(
        "the door's own part (its median less the floor's for the same bytes): plain name %.1f "
        "ms, 32,000 @ %.1f ms; 32,000 @ against its floor: %.2fx\n",
        plain_median - plain.median, goal_row.median - floor.median,
        goal_row.median / floor_median);
    if (goal_row.failures > 0 || floor.failures > 0 || goal_row.median / floor_median >= 2.0)
      goal_met = false;
  } else {
    std::printf("(the door's bytes could not be captured for the floor)\n");
    goal_met = false;
  }
  std::printf(
      "goal: the 32,000 @ name's median under 2x the floor's writing the same bytes (x plain: "
      "each row against the door's plain name)\n");
  return goal_met ? 0 : 1;
}
