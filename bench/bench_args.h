// The one optional argument of a benchmark: how many runs, seconds, nodes...
#pragma once
#include <cstdio>
#include <cstdlib>

namespace tallix::bench {

// argv[1] as a whole number from `lo` to `hi`, or `fallback` when it is not given. Anything
// else prints "usage: <program> [<what> lo..hi]" and ends the program with 2.
inline long count_argument(int argc, char** argv, long fallback, long lo, long hi,
                           const char* what) {
  if (argc < 2) return fallback;
  char* end = nullptr;
  const long v = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "usage: %s [%s %ld..%ld]\n", argv[0], what, lo, hi);
    std::exit(2);
  }
  return v;
}

}  // namespace tallix::bench
