// The door beside the floor: for one remote caller over FD on the DOOR.SYS sample node, the
// built door and floor_door (a plain C program that writes the same screen bytes in one
// write() and blocks in read() for the key) run interleaved in the same run, `rounds` times
// each (7 by default, the order turned every round). Each figure is printed as the door's
// median, the floor's median, their ratio and the goal:
// - peak resident memory (VmHWM) at the pause, remote, no local screen;
// - the same with the sysop's console drawn on a terminal of its own (ncursesw);
// - start to the prompt's last byte, the caller answering the probe at once;
// - processor time per node, 64 started at once;
// - key to exit (both write the drop file back durably, with fsync).
// Exits 1 when a goal is missed or a run failed.
// Usage: side_by_side_bench [rounds 1..50]
#include <cstdlib>

#include "bench/bench_args.h"
#include "bench/door_runs.h"

using namespace tallix::bench;

namespace {

struct Figure {
  const char* name;
  const char* unit;
  std::vector<double> door, floor;
  double max_ratio = 0;  // 0: no ratio goal
  double max_door = 0;   // 0: no absolute goal
  const char* goal;
};

void print(const Figure& f, bool& all_met) {
  double d = median(f.door), fl = median(f.floor);
  double ratio = f.floor.empty() || fl <= 0 ? 0 : d / fl;
  bool met = true;
  if (f.max_ratio > 0 && ratio > f.max_ratio) met = false;
  if (f.max_door > 0 && d > f.max_door) met = false;
  if (f.max_ratio == 0 && f.max_door == 0) met = true;
  all_met = all_met && met;
  char fl_text[32] = "-", ratio_text[32] = "-";
  if (!f.floor.empty()) {
    std::snprintf(fl_text, sizeof fl_text, "%.2f %s", fl, f.unit);
    std::snprintf(ratio_text, sizeof ratio_text, "%.2fx", ratio);
  }
  char d_text[32];
  std::snprintf(d_text, sizeof d_text, "%.2f %s", d, f.unit);
  std::printf("| %-58s | %11s | %11s | %6s | %-26s | %-4s |\n", f.name, d_text, fl_text, ratio_text,
              f.goal,
              f.max_ratio == 0 && f.max_door == 0 ? ""
              : met                               ? "met"
                                                  : "MISS");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 7, 1, 50, "rounds"));
  const int fleet = 64;
  raise_open_files(4 * fleet + 64);

  TempDir work;
  Screen screen;
  try {
    screen = capture_screen(work.path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }

  Figure hwm{"peak resident memory (VmHWM) at the pause, remote, no local screen",
             "MiB",
             {},
             {},
             1.3,
             1.4,
             "<= 1.4 MiB and <= 1.3x floor"};
  Figure hwm_local{
      "same, with a local terminal screen (ncursesw)", "MiB", {}, {}, 0, 2.5, "<= 2.5 MiB"};
  Figure start{"start -> the prompt's last byte, probe answered at once",
               "ms",
               {},
               {},
               1.5,
               0,
               "<= 1.5x floor"};
  Figure cpu{"processor time per node, 64 started at once", "ms", {}, {}, 1.4, 0, "<= 1.4x floor"};
  Figure key_exit{
      "key -> exit (drop file rewritten with fsync)", "ms", {}, {}, 0, 0, "keep the durability"};

  int failures = 0;
  bool logs_whole = true;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      Who who = (r + k) % 2 == 0 ? Who::DOOR : Who::FLOOR;
      Single s = run_single(who, screen);
      if (!s.ok) {
        ++failures;
        continue;
      }
      auto slot = [&](Figure& f) -> std::vector<double>& {
        return who == Who::DOOR ? f.door : f.floor;
      };
      slot(hwm).push_back(s.hwm_mib);
      slot(start).push_back(s.start_ms);
      slot(key_exit).push_back(s.exit_ms);
    }
    {
      // The sysop's console: a second terminal, drawn by the terminal library.
      PtyPair console;
      struct winsize ws {
        25, 80, 0, 0
      };
      ::ioctl(console.slave(), TIOCSWINSZ, &ws);
      Single s =
          run_single(Who::DOOR, screen,
                     {"TALLIX_CONSOLE=" + console.slave_path(), "TERM=xterm-256color"}, &console);
      if (s.ok)
        hwm_local.door.push_back(s.hwm_mib);
      else
        ++failures;
    }
    for (int k = 0; k < 2; ++k) {
      Who who = (r + k) % 2 == 0 ? Who::DOOR : Who::FLOOR;
      Fleet f = run_fleet(who, fleet, screen);
      failures += f.failed;
      logs_whole = logs_whole && log_whole(f, fleet);
      (who == Who::DOOR ? cpu.door : cpu.floor).push_back(f.cpu_ms_per_node);
    }
  }

  std::printf(
      "door beside the floor, remote caller over FD on the DOOR.SYS node, %d rounds, medians, %ld "
      "cores\n",
      rounds, tallix::test::remote::cores());
  std::printf("| %-58s | %11s | %11s | %6s | %-26s | %-4s |\n", "figure", "door", "floor", "ratio",
              "goal", "");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(13, '-').c_str(),
              std::string(13, '-').c_str(), std::string(8, '-').c_str(),
              std::string(28, '-').c_str(), std::string(6, '-').c_str());
  bool met = true;
  for (const Figure* f : {&hwm, &hwm_local, &start, &cpu, &key_exit}) print(*f, met);
  std::printf("failed runs: %d; shared logs of the %d-node runs: %s\n", failures, fleet,
              logs_whole ? "one whole line per node" : "NOT one whole line per node");
  return met && failures == 0 && logs_whole ? 0 : 1;
}
