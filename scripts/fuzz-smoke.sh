#!/usr/bin/env bash
# A short run of every fuzz target: configures and builds the `fuzz` preset (clang++),
# then runs each target for a fixed time on a copy of its seed corpus (fuzz/corpus/<target>),
# so the checked-in corpus stays as it is. Exits non-zero on any crash, hang, leak or
# sanitizer report; the failing input and the log are kept in the run directory.
#
# The long run (--long) runs each target longer and then merges what it found into
# fuzz/corpus/<target>: only the inputs that reach code the corpus did not reach yet
# (libFuzzer's -merge=1), so the corpus in the tree grows by what is worth keeping.
#
#   scripts/fuzz-smoke.sh [seconds per target]      (default 20; FUZZ_JOBS targets at once, default 4)
#   scripts/fuzz-smoke.sh --long SECONDS [target...] (every target when none is named)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
long=0
if [[ "${1:-}" == "--long" ]]; then
  long=1
  shift
  [[ $# -ge 1 && "$1" =~ ^[0-9]+$ ]] || { echo "usage: $0 --long SECONDS [target...]" >&2; exit 2; }
fi
seconds=${1:-20}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [seconds] | --long SECONDS [target...]" >&2; exit 2; }
shift || true
jobs=${FUZZ_JOBS:-4}

cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target fuzz_all -j "$(nproc)"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/tallix-fuzz-smoke-XXXXXX")
echo "fuzz-smoke: ${seconds}s per target, logs in $run_dir"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_target() {
  local target=$1
  local corpus="$run_dir/corpus-$target"
  mkdir -p "$corpus"
  if [[ -d fuzz/corpus/$target ]]; then cp -r "fuzz/corpus/$target/." "$corpus/"; fi
  if build-fuzz/fuzz/"$target" "$corpus" -max_total_time="$seconds" -timeout=5 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$run_dir/$target-" >"$run_dir/$target.log" 2>&1; then
    local runs kept=""
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_dir/$target.log")
    if (( long )); then
      mkdir -p "fuzz/corpus/$target"
      local had
      had=$(find "fuzz/corpus/$target" -type f | wc -l)
      build-fuzz/fuzz/"$target" -merge=1 -timeout=5 -rss_limit_mb=2048 \
        "fuzz/corpus/$target" "$corpus" >"$run_dir/$target.merge.log" 2>&1
      kept=", $(( $(find "fuzz/corpus/$target" -type f | wc -l) - had )) new corpus entries kept"
    fi
    echo "ok      $target (${runs:-?} runs in ${seconds}s$kept)"
  else
    echo "FAILED  $target (see $run_dir/$target.log)"
    grep -m 5 -E "ERROR|runtime error|invariant|SUMMARY" "$run_dir/$target.log" || true
    return 1
  fi
}

targets=("$@")
if (( ${#targets[@]} == 0 )); then
  for src in fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
for target in "${targets[@]}"; do
  [[ -f fuzz/$target.cpp ]] || { echo "fuzz-smoke: no fuzz target $target" >&2; exit 2; }
done

failed=0
pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done

if (( failed )); then
  echo "fuzz-smoke: FAILED (inputs and logs in $run_dir)"
  exit 1
fi
rm -rf "$run_dir"
echo "fuzz-smoke: all ${#targets[@]} targets clean"
