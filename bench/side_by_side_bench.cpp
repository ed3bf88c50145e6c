// The door beside the floor, in both of its links: for one remote caller over FD on the
// DOOR.SYS sample node, the door built beside the bench (a source build: static-pie), the
// packaged door (the release preset's link, shared C library; given as the second argument
// or TALLIX_BENCH_PACKAGED_DOOR, left out when neither names one) and floor_door (a plain C
// program that writes the same screen bytes in one write() and blocks in read() for the
// key) run interleaved in the same run, `rounds` times each (7 by default, the order turned
// every round). Each figure is printed as each door's median and its ratio to the floor's
// median, with the goal:
// - peak resident memory (VmHWM) at the pause, remote, no local screen;
// - the same with the sysop's console drawn on a terminal of its own (ncursesw);
// - proportional memory (PSS) per node, 64 nodes pausing at once;
// - start to the prompt's last byte, the caller answering the probe at once;
// - processor time per node, 64 started at once;
// - key to exit (both write the drop file back durably, with fsync).
// Exits 1 when a goal is missed or a run failed.
// Usage: side_by_side_bench [rounds 1..50] [packaged door]
#include <cstdlib>

#include "bench/bench_args.h"
#include "bench/door_runs.h"

using namespace tallix::bench;

namespace {

// A goal on one door: at most `max_ratio` times the floor (0: none) and at most `max_value`
// (0: none).
struct Goal {
  double max_ratio = 0;
  double max_value = 0;
  const char* text = "";
};

struct Figure {
  const char* name;
  const char* unit;
  std::vector<double> door, packaged, floor;
  Goal door_goal, packaged_goal;
};

std::vector<double>& slot(Figure& f, Who who) {
  return who == Who::DOOR ? f.door : who == Who::PACKAGED ? f.packaged : f.floor;
}

// "1.38 MiB 1.13x met" for one door's column; `met` turns false on a miss.
std::string column(const std::vector<double>& values, double floor, const char* unit,
                   const Goal& goal, bool& met) {
  if (values.empty()) return "-";
  const double v = median(values);
  const double ratio = floor > 0 ? v / floor : 0;
  bool ok = true;
  if (goal.max_ratio > 0 && (floor <= 0 || ratio > goal.max_ratio)) ok = false;
  if (goal.max_value > 0 && v > goal.max_value) ok = false;
  const bool has_goal = goal.max_ratio > 0 || goal.max_value > 0;
  met = met && ok;
  char text[96];
  if (floor > 0) {
    std::snprintf(text, sizeof text, "%.2f %s %5.2fx %s", v, unit, ratio,
                  !has_goal ? ""
                  : ok      ? "met"
                            : "MISS");
  } else {
    std::snprintf(text, sizeof text, "%.2f %s %s", v, unit, !has_goal ? "" : ok ? "met" : "MISS");
  }
  return text;
}

void print(const Figure& f, bool packaged, bool& all_met) {
  const double fl = median(f.floor);
  char floor_text[32] = "-";
  if (!f.floor.empty()) std::snprintf(floor_text, sizeof floor_text, "%.2f %s", fl, f.unit);
  std::printf("| %-54s | %-22s | %-22s | %-22s | %-22s | %-11s |\n", f.name,
              column(f.door, fl, f.unit, f.door_goal, all_met).c_str(), f.door_goal.text,
              packaged ? column(f.packaged, fl, f.unit, f.packaged_goal, all_met).c_str() : "-",
              packaged ? f.packaged_goal.text : "", floor_text);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(
      tallix::bench::count_argument(argc > 2 ? 2 : argc, argv, 7, 1, 50, "rounds"));
  if (argc > 2) ::setenv("TALLIX_BENCH_PACKAGED_DOOR", argv[2], 1);
  const bool packaged = !packaged_door_program().empty();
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

  Figure hwm{"peak resident memory (VmHWM) at the pause, remote",
             "MiB",
             {},
             {},
             {},
             {1.3, 1.4, "<= 1.4 MiB, <= 1.3x"},
             {1.3, 0, "<= 1.3x"}};
  Figure hwm_local{"same, with a local terminal screen (ncursesw)",
                   "MiB",
                   {},
                   {},
                   {},
                   {0, 2.5, "<= 2.5 MiB"},
                   {}};
  Figure pss{"proportional memory (PSS) per node, 64 at the pause",
             "KiB",
             {},
             {},
             {},
             {},
             {1.5, 0, "<= 1.5x"}};
  Figure start{"start -> the prompt's last byte, probe answered",
               "ms",
               {},
               {},
               {},
               {1.5, 0, "<= 1.5x"},
               {1.5, 0, "<= 1.5x"}};
  Figure cpu{"processor time per node, 64 started at once",
             "ms",
             {},
             {},
             {},
             {1.4, 0, "<= 1.4x"},
             {1.4, 0, "<= 1.4x"}};
  Figure key_exit{"key -> exit (drop file rewritten with fsync)", "ms", {}, {}, {}, {}, {}};

  std::vector<Who> runners = {Who::DOOR, Who::FLOOR};
  if (packaged) runners.push_back(Who::PACKAGED);
  int failures = 0;
  bool logs_whole = true;
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < runners.size(); ++k) {
      const Who who = runners[(static_cast<size_t>(r) + k) % runners.size()];
      Single s = run_single(who, screen);
      if (!s.ok) {
        ++failures;
        continue;
      }
      slot(hwm, who).push_back(s.hwm_mib);
      slot(start, who).push_back(s.start_ms);
      slot(key_exit, who).push_back(s.exit_ms);
    }
    for (const Who who : {Who::DOOR, Who::PACKAGED}) {
      if (who == Who::PACKAGED && !packaged) continue;
      // The sysop's console: a second terminal, drawn by the terminal library.
      PtyPair console;
      struct winsize ws {
        25, 80, 0, 0
      };
      ::ioctl(console.slave(), TIOCSWINSZ, &ws);
      Single s = run_single(
          who, screen, {"TALLIX_CONSOLE=" + console.slave_path(), "TERM=xterm-256color"}, &console);
      if (s.ok)
        slot(hwm_local, who).push_back(s.hwm_mib);
      else
        ++failures;
    }
    for (size_t k = 0; k < runners.size(); ++k) {
      const Who who = runners[(static_cast<size_t>(r) + k) % runners.size()];
      Fleet f = run_fleet(who, fleet, screen, true);
      failures += f.failed;
      logs_whole = logs_whole && log_whole(f, fleet);
      slot(cpu, who).push_back(f.cpu_ms_per_node);
      slot(pss, who).push_back(f.pss_kib_per_node);
    }
  }

  std::printf(
      "both links of the door beside the floor, remote caller over FD on the DOOR.SYS node, %d "
      "rounds, medians (ratio to the floor), %ld cores\n",
      rounds, tallix::test::remote::cores());
  std::printf("| %-54s | %-22s | %-22s | %-22s | %-22s | %-11s |\n", "figure",
              "source build (static)", "goal", "packaged (shared libc)", "goal", "floor");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(56, '-').c_str(), std::string(24, '-').c_str(),
              std::string(24, '-').c_str(), std::string(24, '-').c_str(),
              std::string(24, '-').c_str(), std::string(13, '-').c_str());
  bool met = true;
  for (const Figure* f : {&hwm, &hwm_local, &pss, &start, &cpu, &key_exit})
    print(*f, packaged, met);
  if (!packaged) std::printf("(no packaged door given: its column is left out)\n");
  std::printf("failed runs: %d; shared logs of the %d-node runs: %s\n", failures, fleet,
              logs_whole ? "one whole line per node" : "NOT one whole line per node");
  return met && failures == 0 && logs_whole ? 0 : 1;
}
