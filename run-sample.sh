#!/usr/bin/env bash
# Sets up, builds and runs the door on a scratch copy of a bundled sample BBS node.
# Usage: ./run-sample.sh [node]   (node: a folder of examples/, default pcboard)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
node=${1:-pcboard}
if [[ ! -d "$here/examples/$node" ]]; then
  echo "No sample node examples/$node; the nodes are: $(ls "$here/examples" | tr '\n' ' ')" >&2
  exit 1
fi
"$here/scripts/setup.sh"
# The programs alone (preset `sample`: no tests, so no test libraries are needed), in build/.
cd "$here"
cmake --preset sample >/dev/null
cmake --build --preset sample
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallix-$node.XXXXXX")
cp -r "$here/examples/$node/." "$scratch/"
echo "Running the door on a copy of examples/$node in $scratch"
cd "$scratch"
"$here/build/tallix" TALLIX.CFG
echo "The node's files after the run are in $scratch"
