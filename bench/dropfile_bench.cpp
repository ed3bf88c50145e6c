// How fast the drop-file readers get through hostile files: each line-file kind of
// examples/ with its lines made huge (a first line of 1 MiB, every line 64 KiB of digits,
// a last line of 1 MiB without a line end), read in-process as start-up's readers read
// it. Prints the median and the slowest parse per kind and spoil, with the file's
// size; exits 1 when a median reaches 100 ms.
// Usage: dropfile_bench [runs per file 1..200]  (9 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "dropfile/caller_record.h"
#include "dropfile/getsys.h"
#include "dropfile/linefiles.h"
#include "platform/errors.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "tests/data/remote/remote_node.h"
#include "tests/support/tempdir.h"

using namespace tallix;
using namespace tallix::test;

namespace {

struct Kind {
  const char* folder;
  const char* drop;
  DropFileKind kind;
};

const Kind kinds[] = {
    {"doorsys", "DOOR.SYS", DOOR_SYS},          {"dorinfo", "DORINFO1.DEF", DORINFO_DEF},
    {"callinfo", "CALLINFO.BBS", CALLINFO_BBS}, {"chain", "CHAIN.TXT", CHAIN_TXT},
    {"sfdoors", "SFDOORS.DAT", SFDOORS_DAT},    {"tribbs", "TRIBBS.SYS", TRIBBS_SYS},
    {"userinfo", "USERINFO.DAT", USERINFO_DAT},
};

size_t line_count(const std::string& text) {
  size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.empty() || text.back() == '\n' ? n : n + 1;
}

struct Spoil {
  const char* name;
  std::function<std::string(const std::string&)> make;
};

const Spoil spoils[] = {
    {"first line 1 MiB",
     [](const std::string& w) { return std::string(1 << 20, 'A') + "\r\n" + w; }},
    {"every line 64 KiB of digits",
     [](const std::string& w) {
       std::string out;
       for (size_t i = 0; i < line_count(w); ++i) out += std::string(1 << 16, '9') + "\r\n";
       return out;
     }},
    {"last line 1 MiB, no end", [](const std::string& w) { return w + std::string(1 << 20, 'x'); }},
};

// One parse of the file in dir; milliseconds of wall time (a reader never waits).
double parse_ms(const std::string& dir, const Kind& k) {
  const LocalTime now{1994, 3, 15, 13, 45, 10};
  CallerRecord c;
  c.drop_file_path = to_upper(dir + "/" + k.drop);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    if (k.kind == GTUSER_BBS) c.com_port = c.node = 1;
    if (k.kind == USERINFO_DAT)
      read_line_format(userinfo_dat_format(), c.drop_file_path, c, now);
    else
      read_drop_file(c, k.kind, now);
  } catch (const DoorError&) {
  } catch (const ProgramExit&) {
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs =
      static_cast<int>(tallix::bench::count_argument(argc, argv, 9, 1, 200, "runs per file"));
  constexpr double goal_ms = 100;
  bool missed = false;
  std::printf("%-14s %-28s %10s %10s %10s\n", "file", "spoil", "bytes", "median ms", "max ms");
  for (const Kind& k : kinds) {
    const std::string whole =
        remote::read_file(std::string(TALLIX_SOURCE_DIR) + "/examples/" + k.folder + "/" + k.drop);
    for (const Spoil& spoil : spoils) {
      TempDir dir;
      const std::string bytes = spoil.make(whole);
      dir.write(k.drop, bytes);
      std::vector<double> ms;
      for (int i = 0; i < runs; ++i) ms.push_back(parse_ms(dir.path(), k));
      std::sort(ms.begin(), ms.end());
      const double median = ms[ms.size() / 2];
      missed = missed || median >= goal_ms;
      std::printf("%-14s %-28s %10zu %10.2f %10.2f\n", k.drop, spoil.name, bytes.size(), median,
                  ms.back());
    }
  }
  std::printf("goal: every median under %.0f ms: %s\n", goal_ms, missed ? "missed" : "met");
  return missed ? 1 : 0;
}
