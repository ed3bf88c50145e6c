#!/usr/bin/env bash
# Compares the behaviour of two builds of the door over many seeded whole sessions: runs the
# session_replay of each build on the same seeds and reports the first sessions that differ
# (the first differing byte of the caller's output or of a file, or cell of a screen).
#
#   scripts/replay-compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [FIRST..LAST] [WORK_DIR]
#
# FIRST..LAST defaults to 0..19999, WORK_DIR (where both records are kept for a closer look)
# to a fresh directory under ${TMPDIR:-/tmp}. Exits 0 when every session is the same, 1 when
# any differs, 2 when a run fails. Build each tree first (cmake --build build).
set -euo pipefail
if [[ $# -lt 2 ]]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
old="$1/session_replay"
new="$2/session_replay"
seeds="${3:-0..19999}"
work="${4:-$(mktemp -d "${TMPDIR:-/tmp}/replay-compare-XXXXXX")}"
for program in "$old" "$new"; do
  [[ -x "$program" ]] || { echo "replay-compare: no $program (build that tree first)" >&2; exit 2; }
done
"$old" --seeds "$seeds" --out "$work/old" || exit 2
"$new" --seeds "$seeds" --out "$work/new" || exit 2
echo "records in $work (old, new)"
"$new" --compare "$work/old" "$work/new"
