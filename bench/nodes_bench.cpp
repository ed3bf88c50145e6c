// A busy board: 64 nodes at once, each its own door process with its own pseudo-terminal
// caller (PCBoard on COM1) and all of them appending to one shared text log. Every caller
// answers the ANSI probe and presses a key as soon as the prompt is there. Prints wall
// time, total processor time of the doors, and whether the log holds exactly one whole
// line per node. Exits 1 when a door fails or the log is not whole.
// Usage: nodes_bench [nodes 1..200]  (64 by default)
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "bench/bench_args.h"
#include "tests/data/remote/remote_node.h"

using namespace tallix::test;
using namespace tallix::test::remote;

namespace {

constexpr size_t PCB_NODE = 111;  // byte

struct Caller {
  std::unique_ptr<RemoteNode> node;
  std::unique_ptr<PtyPair> line;
  pid_t pid = -1;
  std::string seen;
  enum { PROBE, SCREEN, DONE } state = PROBE;
};

// Points the node's TALLIX.CFG at the shared log (line 6) and gives it its node number.
void prepare(RemoteNode& node, int number, const std::string& log_path) {
  std::string cfg = node.dir().read("TALLIX.CFG");
  const std::string local_log = "\r\nTALLIX.LOG\r\n";
  size_t at = cfg.find(local_log);
  if (at == std::string::npos) throw std::runtime_error("TALLIX.CFG names no TALLIX.LOG");
  cfg.replace(at, local_log.size(), "\r\n" + log_path + "\r\n");
  node.dir().write("TALLIX.CFG", cfg);
  std::string sys = node.pcboard_sys();
  sys[PCB_NODE] = static_cast<char>(number);
  node.dir().write("PCBOARD.SYS", sys);
}

}  // namespace

int main(int argc, char** argv) {
  const int count =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 64, 1, 200, "nodes"));

  TempDir shared;
  const std::string log_path = shared.file("SHARED.LOG");
  std::vector<Caller> callers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Caller& c = callers[static_cast<size_t>(i)];
    c.node = std::make_unique<RemoteNode>();
    prepare(*c.node, i + 1, log_path);
    c.line = std::make_unique<PtyPair>();
  }

  const int64_t t0 = steady_ms();
  for (Caller& c : callers)
    c.pid = start_door(c.node->path(), {"TALLIX.CFG"}, -1, {"TALLIX_COM1=" + c.line->slave_path()});

  // Every caller's terminal, served from one poll loop.
  int waiting = count;
  const int64_t deadline = t0 + 30000;
  while (waiting > 0 && steady_ms() < deadline) {
    std::vector<pollfd> fds;
    std::vector<Caller*> who;
    for (Caller& c : callers) {
      if (c.state == Caller::DONE) continue;
      fds.push_back({c.line->master(), POLLIN, 0});
      who.push_back(&c);
    }
    ::poll(fds.data(), fds.size(), 200);
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      Caller& c = *who[k];
      c.seen += c.line->read_for(0);
      if (c.state == Caller::PROBE && c.seen.find("\x1b[6n") != std::string::npos) {
        c.line->write("\x1b[12;40R");
        c.state = Caller::SCREEN;
      }
      if (c.state == Caller::SCREEN && c.seen.find(CONTINUE_PROMPT) != std::string::npos) {
        c.line->write("x");
        c.state = Caller::DONE;
        --waiting;
      }
    }
  }

  int failed = 0;
  double cpu = 0;
  long max_rss = 0;
  for (Caller& c : callers) {
    Ended e =
        wait_measured(c.pid, static_cast<int>(std::max<int64_t>(deadline - steady_ms(), 1000)));
    if (!e.ok || c.state != Caller::DONE) ++failed;
    cpu += e.cpu_s;
    max_rss = std::max(max_rss, e.max_rss_kib);
  }
  const double wall = double(steady_ms() - t0) / 1000.0;

  // One whole line per node: "PAT SAMPLE (20/<node>) ...", CR LF ended, none torn.
  std::string log;
  try {
    log = shared.read("SHARED.LOG");
  } catch (const std::exception&) {
  }
  int lines = 0, torn = 0;
  std::set<int> nodes_logged;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t eol = log.find("\r\n", pos);
    if (eol == std::string::npos) {
      ++torn;
      break;
    }
    std::string line = log.substr(pos, eol - pos);
    pos = eol + 2;
    ++lines;
    int node = 0;
    if (std::sscanf(line.c_str(), "PAT SAMPLE (20/%d)", &node) == 1 &&
        line.find("Status=") != std::string::npos && line.find("BYTES:") != std::string::npos)
      nodes_logged.insert(node);
    else
      ++torn;
  }
  const bool whole = lines == count && torn == 0 && static_cast<int>(nodes_logged.size()) == count;

  std::printf("%d nodes at once, one shared log, %ld cores\n", count, cores());
  std::printf("| %-5s | %-6s | %-8s | %-11s | %-13s | %-9s | %-10s | %-13s |\n", "nodes", "failed",
              "wall s", "CPU s total", "CPU ms / node", "log lines", "torn lines", "ru_maxrss MiB");
  std::printf(
      "|-------|--------|----------|-------------|---------------|-----------|------------|--------"
      "-------|\n");
  std::printf("| %5d | %6d | %8.3f | %11.3f | %13.2f | %9d | %10d | %13.2f |\n", count, failed,
              wall, cpu, 1000.0 * cpu / count, lines, torn, double(max_rss) / 1024.0);
  std::printf("log: %s\n", whole ? "one whole line per node" : "NOT one whole line per node");
  return failed == 0 && whole ? 0 : 1;
}
