#!/bin/sh
# Builds the door and the benchmarks in release mode and runs them all, one table each.
# Usage: bench/run-benchmarks.sh [build directory]   (build-bench by default)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build-bench"}
benches="delay_bench pause_bench verdict_bench nodes_bench long_name_bench flood_bench attach_bench side_by_side_bench scale_bench dropfile_bench standings_bench charset_bench"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" tallix floor_door $benches >/dev/null
# The packaged door's link (the release preset's options), for side_by_side_bench.
packaged="$build-packaged"
cmake -S "$top" -B "$packaged" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIX_TESTS=OFF \
  -DTALLIX_STATIC_DOOR=OFF >/dev/null
ninja -C "$packaged" tallix >/dev/null

status=0
for b in $benches; do
  exe=$(find "$build" -name "$b" -type f -perm -u+x | head -n 1)
  echo
  echo "== $b"
  args=""
  [ "$b" = side_by_side_bench ] && args="7 $packaged/tallix"
  # shellcheck disable=SC2086
  "$exe" $args || { echo "($b: goal missed or run failed)"; status=1; }
done
exit $status
