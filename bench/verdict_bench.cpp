// How soon the caller has the verdict: time from the door's start to the last byte of the
// continue prompt (the end of what the door shows before it waits), for a caller whose
// terminal answers the ANSI probe at once, per sample node in examples/. Remote nodes run
// on a pseudo-terminal caller (PCBoard on COM1, made remote; DOOR.SYS and DORINFO1.DEF
// over FD); local nodes show the screen on the door's own terminal, where the time runs to
// the prompt drawn there. Also the peak resident memory of each run (VmHWM at the pause).
// Prints a table; exits 1 when a remote median reaches 20 ms.
// Usage: verdict_bench [runs per node 1..200]  (15 by default)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bench/bench_args.h"
#include "tests/data/remote/remote_node.h"

using namespace tallix::test;
using namespace tallix::test::remote;

namespace {

enum class How { COM1, FD, LOCAL };

struct Node {
  std::string kind;  // folder under examples/
  How how;
};

struct Run {
  bool ok = false;
  double ms = 0;
  long long hwm_kib = 0;
};

void copy_example(const std::string& kind, const TempDir& dir) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(std::string(TALLIX_SOURCE_DIR) + "/examples/" + kind))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
}

Run run_once(const Node& node) {
  Run run;
  std::optional<RemoteNode> pcb;
  TempDir plain;
  std::string cwd;
  if (node.how == How::COM1) {
    pcb.emplace();
    cwd = pcb->path();
  } else {
    copy_example(node.kind, plain);
    cwd = plain.path();
  }
  PtyPair line;
  const int64_t t0 = steady_ms();
  pid_t pid = node.how == How::COM1
                  ? start_door(cwd, {"TALLIX.CFG"}, -1, {"TALLIX_COM1=" + line.slave_path()})
              : node.how == How::FD ? start_door(cwd, {"TALLIX.CFG", "FD"}, line.slave())
                                    : start_door(cwd, {"TALLIX.CFG"}, line.slave(), {"TERM=xterm"});
  if (node.how != How::LOCAL) meet_probe(line, true);
  // The prompt's text as the caller gets it, or as the local screen draws it.
  const char* want = node.how == How::LOCAL ? "continue -" : CONTINUE_PROMPT;
  std::string got = line.read_until(want, 5000);
  const int64_t t1 = steady_ms();
  if (got.find(want) != std::string::npos) {
    run.ms = double(t1 - t0);
    run.hwm_kib = status_field_of(pid, "VmHWM");
    run.ok = true;
  }
  line.write("x");
  Ended end = wait_measured(pid, 5000);
  run.ok = run.ok && end.ok;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 15, 1, 200, "runs per node"));

  std::vector<Node> nodes = {{"pcboard", How::COM1}, {"doorsys", How::FD}, {"dorinfo", How::FD}};
  for (const char* local : {"callinfo", "chain", "gtuser", "sfdoors", "tribbs", "userinfo"})
    nodes.push_back({local, How::LOCAL});

  std::printf("Start to the verdict's last byte, %d runs per node, %ld cores\n", runs, cores());
  std::printf("| %-9s | %-12s | %-9s | %-9s | %-9s | %-10s |\n", "node", "line", "median ms",
              "max ms", "failures", "VmHWM MiB");
  std::printf("|-----------|--------------|-----------|-----------|-----------|------------|\n");
  bool goal_met = true;
  for (const Node& node : nodes) {
    if (!std::filesystem::exists(std::string(TALLIX_SOURCE_DIR) + "/examples/" + node.kind))
      continue;
    std::vector<double> ms;
    long long hwm = 0;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
      Run r = run_once(node);
      if (!r.ok) {
        ++failures;
        continue;
      }
      ms.push_back(r.ms);
      hwm = std::max(hwm, r.hwm_kib);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms.empty() ? 0 : ms[ms.size() / 2];
    const double worst = ms.empty() ? 0 : ms.back();
    const char* line = node.how == How::COM1 ? "remote COM1"
                       : node.how == How::FD ? "remote FD"
                                             : "local screen";
    std::printf("| %-9s | %-12s | %9.1f | %9.1f | %9d | %10.2f |\n", node.kind.c_str(), line,
                median, worst, failures, double(hwm) / 1024.0);
    if (node.how != How::LOCAL && (failures > 0 || median >= 20.0)) goal_met = false;
  }
  std::printf("goal: remote median < 20 ms\n");
  return goal_met ? 0 : 1;
}
