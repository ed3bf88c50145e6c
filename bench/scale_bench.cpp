// A big board: 512 doors started at once (by default), each on a pseudo-terminal of its own
// with a remote caller over FD on the DOOR.SYS sample node, all appending to one shared log;
// run in turn with 64 at once, `rounds` times each (3 by default). Prints processor time per
// node of both sizes and their ratio, and checks every shared log holds exactly one whole
// line per node. Exits 1 when the per-node cost of the big run exceeds 1.2 times the 64-node
// figure, a door fails or a log line is torn or lost.
// Usage: scale_bench [nodes 65..2000] [rounds 1..20]
#include <cstdlib>

#include "bench/door_runs.h"

using namespace tallix::bench;

namespace {

bool number_arg(const char* text, long lo, long hi, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int big = 512, rounds = 3;
  if ((argc > 1 && !number_arg(argv[1], 65, 2000, big)) ||
      (argc > 2 && !number_arg(argv[2], 1, 20, rounds))) {
    std::fprintf(stderr, "usage: %s [nodes 65..2000] [rounds 1..20]\n", argv[0]);
    return 2;
  }
  const int small = 64;
  // The bench holds one pseudo-terminal master per caller, plus a few of its own.
  const long need = big + 64;
  const long limit = raise_open_files(need);
  if (limit < need) {
    std::fprintf(stderr, "open files limited to %ld (hard limit); %d nodes need %ld\n", limit, big,
                 need);
    return 2;
  }

  TempDir work;
  Screen screen;
  try {
    screen = capture_screen(work.path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }

  std::vector<double> cpu_small, cpu_big, wall_small, wall_big;
  int failed = 0;
  bool whole = true;
  int lines_big = 0, torn_big = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool is_big = (r + k) % 2 == 0;
      const int n = is_big ? big : small;
      Fleet f;
      try {
        f = run_fleet(Who::DOOR, n, screen);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%d nodes: %s\n", n, e.what());
        return 2;
      }
      failed += f.failed;
      whole = whole && log_whole(f, n);
      (is_big ? cpu_big : cpu_small).push_back(f.cpu_ms_per_node);
      (is_big ? wall_big : wall_small).push_back(f.wall_ms);
      if (is_big) {
        lines_big += f.log_lines;
        torn_big += f.torn_lines;
      }
    }
  }
  const double ratio = median(cpu_big) / median(cpu_small);
  std::printf(
      "doors started at once, own pseudo-terminal each, one shared log; %d rounds, medians, %ld "
      "cores, "
      "open files limit %ld\n",
      rounds, tallix::test::remote::cores(), limit);
  std::printf("| %-6s | %-10s | %-14s |\n", "nodes", "wall ms", "CPU ms / node");
  std::printf("|--------|------------|----------------|\n");
  std::printf("| %6d | %10.1f | %14.3f |\n", small, median(wall_small), median(cpu_small));
  std::printf("| %6d | %10.1f | %14.3f |\n", big, median(wall_big), median(cpu_big));
  std::printf("per-node cost, %d against %d: %.2fx (goal <= 1.20x) %s\n", big, small, ratio,
              ratio <= 1.2 ? "met" : "MISS");
  std::printf("failed doors: %d; %d-node logs: %d lines, %d torn or doubled; every log %s\n",
              failed, big, lines_big, torn_big,
              whole ? "one whole line per node" : "NOT one whole line per node");
  return failed == 0 && whole && ratio <= 1.2 ? 0 : 1;
}
