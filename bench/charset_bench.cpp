// The character set found in the ANSI probe against the default: start to the prompt for
// one remote caller over FD on the DOOR.SYS sample node, in one run, interleaved (the
// order turned every round), `rounds` times each (15 by default):
// - the default (CP437), the caller's terminal answering the probe at once;
// - CHARSET=AUTO with a UTF-8 terminal (the door then sends UTF-8);
// - CHARSET=AUTO with a CP437 terminal.
// Each line gives the median, the quartiles and the median's difference to the default's.
// The goal: the automatic choice adds no measurable time, i.e. each CHARSET=AUTO median lies
// within the default's quartile range widened by 1 ms. Exits 1 when it does not or a run
// failed.
// Usage: charset_bench [rounds 3..99]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/door_runs.h"
#include "tests/support/caller_terminal.h"

using namespace tallix::bench;
using tallix::test::CallerTerminal;

namespace {

struct Variant {
  const char* name;
  std::vector<std::string> args;
  CallerTerminal::Kind terminal;
  std::vector<double> ms;
};

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

// Start to the prompt's last byte as the terminal shows it; -1 when the run failed.
double start_to_prompt(const Variant& v) {
  Node node(1, "");
  PtyPair line;
  std::vector<std::string> argv{tallix::test::remote::tallix_program()};
  argv.insert(argv.end(), v.args.begin(), v.args.end());
  const double t0 = now_ms();
  const pid_t pid = spawn_on(node.path(), argv, line.slave(), {});
  CallerTerminal terminal(line, v.terminal);
  const bool shown = terminal.run_until(tallix::test::remote::CONTINUE_PROMPT, 10000);
  const double t1 = now_ms();
  line.write("x");
  rusage ru{};
  int status = 0;
  const bool ended = reap(pid, 10000, ru, status);
  return shown && ended ? t1 - t0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(count_argument(argc, argv, 15, 3, 99, "rounds"));
  std::vector<Variant> variants = {
      {"default (CP437), probe answered at once",
       {"TALLIX.CFG", "FD"},
       CallerTerminal::Kind::CP437,
       {}},
      {"CHARSET=AUTO, a UTF-8 terminal",
       {"TALLIX.CFG", "FD", "CHARSET=AUTO"},
       CallerTerminal::Kind::UTF8,
       {}},
      {"CHARSET=AUTO, a CP437 terminal",
       {"TALLIX.CFG", "FD", "CHARSET=AUTO"},
       CallerTerminal::Kind::CP437,
       {}},
  };
  int failures = 0;
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < variants.size(); ++k) {
      Variant& v = variants[(k + static_cast<size_t>(r)) % variants.size()];
      const double ms = start_to_prompt(v);
      if (ms < 0)
        ++failures;
      else
        v.ms.push_back(ms);
    }
  }
  const Variant& base = variants[0];
  const double base_median = median(base.ms);
  const double lo = quantile(base.ms, 0.25) - 1, hi = quantile(base.ms, 0.75) + 1;
  std::printf("start -> prompt, remote caller over FD on the DOOR.SYS node, %d rounds, %ld cores\n",
              rounds, tallix::test::remote::cores());
  std::printf("| %-42s | %9s | %19s | %10s | %-4s |\n", "run", "median", "quartiles", "vs default",
              "");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(44, '-').c_str(), std::string(11, '-').c_str(),
              std::string(21, '-').c_str(), std::string(12, '-').c_str(),
              std::string(6, '-').c_str());
  bool met = true;
  for (const Variant& v : variants) {
    const double m = median(v.ms);
    const bool within = &v == &base || (m >= lo && m <= hi);
    met = met && within;
    char quartiles[40], diff[24];
    std::snprintf(quartiles, sizeof quartiles, "%.2f .. %.2f ms", quantile(v.ms, 0.25),
                  quantile(v.ms, 0.75));
    std::snprintf(diff, sizeof diff, "%+.2f ms", m - base_median);
    std::printf("| %-42s | %6.2f ms | %19s | %10s | %-4s |\n", v.name, m, quartiles,
                &v == &base ? "-" : diff,
                &v == &base ? ""
                : within    ? "met"
                            : "MISS");
  }
  std::printf(
      "goal: each CHARSET=AUTO median within the default's quartiles +-1 ms; failed runs: %d\n",
      failures);
  return met && failures == 0 ? 0 : 1;
}
