#!/usr/bin/env bash
# Builds the Release package and tries it as a sysop would: `cpack --preset release` makes
# build-release/tallix_<version>_amd64.deb (and a tarball), lintian must report no error,
# and the .deb unpacked into a scratch root must run there: tallix --version, tlxcfg --help,
# tallix-console --version and its node list, the manual pages, the installed documents' links
# and sample-node READMEs, and the door on a copy of a sample node whose settings file lies under
# <root>/usr/local/etc/tallix/ (a path holding "LOCAL" must not make the session local).
#
#   scripts/package-check.sh        (run by ./run-tests.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# What cpack needs beside the build: dpkg-dev (dpkg-shlibdeps) and file.
scripts/setup.sh package

cmake --preset release -DTALLIX_WERROR=ON >/dev/null
cmake --build build-release -j "$(nproc)"
rm -f build-release/tallix_*.deb build-release/tallix-*.tar.gz
cpack --preset release >/dev/null
version=$(sed -n 's/^#define TALLIX_VERSION "\(.*\)"$/\1/p' build-release/generated/tallix_version.h)
deb=$(ls build-release/tallix_"$version"_*.deb)
ls build-release/tallix-"$version"-*.tar.gz >/dev/null
echo "package-check: $deb"

fail() { echo "package-check: FAILED: $*" >&2; exit 1; }

# lintian: errors fail the check; warnings are printed for the record.
if command -v lintian >/dev/null; then
  lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "^running with root privileges") || true
  [[ -n "$lintian_out" ]] && echo "$lintian_out"
  if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian reports errors"; fi
else
  fail "lintian is missing (scripts/setup.sh test installs it)"
fi

# The package's own description of its dependencies: found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libc6* ]] || fail "Depends lacks libc6: '$depends'"

root=$(mktemp -d "${TMPDIR:-/tmp}/tallix-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
doc=$root/usr/share/doc/tallix

# The hardening of the Release build reached the programs: position-independent, with a
# read-only relocation table bound at start-up.
for program in tallix tlxcfg tallix-console tallix-standings; do
  readelf -h "$bin/$program" | grep -q 'Type:[[:space:]]*DYN' || fail "$program is not PIE"
  readelf -lW "$bin/$program" | grep -q GNU_RELRO || fail "$program has no RELRO"
  readelf -dW "$bin/$program" | grep -Eq 'FLAGS.*(BIND_NOW|NOW)' || fail "$program lacks -z now"
done

[[ "$("$bin/tallix" --version)" == "tallix $version" ]] || fail "tallix --version"
[[ "$("$bin/tlxcfg" --version)" == "tlxcfg $version" ]] || fail "tlxcfg --version"
"$bin/tlxcfg" --help | grep -q '^Usage: tlxcfg' || fail "tlxcfg --help"
[[ "$("$bin/tallix-console" --version)" == "tallix-console $version" ]] ||
  fail "tallix-console --version"
[[ "$("$bin/tallix-standings" --version)" == "tallix-standings $version" ]] ||
  fail "tallix-standings --version"
# The bulletin of the installed sample records, as a sysop's first try makes it.
"$bin/tallix-standings" bulletin --ascii "$doc/examples/standings/sessions.jsonl" |
  grep -q 'Top uploaders' || fail "tallix-standings bulletin of the sample records"
# With no node running (an empty socket directory of its own), the list says so and the
# exit status is 0, in both forms.
mkdir -m 0700 "$root/run"
listed=$(TALLIX_RUN_DIR=$root/run "$bin/tallix-console") || fail "tallix-console exited with $?"
# The empty list names the directory it searched.
[[ "$listed" == "No node is running."$'\n'* && "$listed" == *"$root/run"* ]] ||
  fail "tallix-console listed: '$listed'"
listed=$(TALLIX_RUN_DIR=$root/run "$bin/tallix-console" --json) ||
  fail "tallix-console --json exited with $?"
[[ "$listed" == "[]" ]] || fail "tallix-console --json listed: '$listed'"
status=0
TALLIX_RUN_DIR=$root/run "$bin/tallix-console" 1 </dev/null >/dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "tallix-console 1 with no node gave $status, not 2"
for page in tallix tlxcfg tallix-console tallix-standings; do
  gz=$root/usr/share/man/man1/$page.1.gz
  [[ -f "$gz" ]] || fail "no manual page $page(1)"
  messages=$(zcat "$gz" | groff -man -ww -z -Tutf8 2>&1) || fail "groff on $page(1)"
  [[ -z "$messages" ]] || fail "groff on $page(1): $messages"
done
[[ -f $doc/copyright && -f $doc/changelog.gz ]] || fail "no copyright or changelog"

# The installed documents read right where they lie: every relative link of a Markdown file
# there leads to an installed file, no sample node's README sends the sysop to the source
# tree's build directory, and every sample node has a README.
while IFS= read -r md; do
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:* | '#'*) continue ;; esac
    [[ -e "$(dirname "$md")/${target%%#*}" ]] || fail "${md#"$root"}: the link '$target' leads nowhere"
  done < <(grep -o '\]([^)]*)' "$md" | sed 's/^](\(.*\))$/\1/')
done < <(find "$doc" -name '*.md')
if grep -rn --include='*.md' '\.\./\.\./build/' "$doc"; then
  fail "an installed document names ../../build/"
fi
for node in "$doc"/examples/*/; do
  [[ -f "$node/README.md" ]] || fail "the sample node ${node#"$root"} has no README.md"
done
[[ -f "$doc/dropfiles.md" ]] || fail "no dropfiles.md beside the README"

# The door on a copy of the DOOR.SYS sample node, the caller on standard input/output (FD)
# through pipes: it must show the remote caller's statistics, take a key at the pause, exit
# with 0, log the run and write the drop file back, and leave no VESTRY.ERR.
node=$root/usr/local/etc/tallix/node1
mkdir -p "$node"
cp -r "$doc/examples/doorsys/." "$node/"
before=$(cat "$node/DOOR.SYS")
out=$root/door-output
coproc DOOR { cd "$node" && exec env -u TALLIX_CONSOLE "$bin/tallix" "$node/TALLIX.CFG" FD 2>/dev/null; }
door_pid=$DOOR_PID
exec {door_in}>&"${DOOR[1]}" {door_out}<&"${DOOR[0]}"
# Read what the caller is sent until the pause's prompt, then press a key.
seen=""
while [[ "$seen" != *"Press any key"* ]]; do
  chunk=""
  IFS= read -r -d '' -n 1 -t 20 chunk <&"$door_out" || { [[ -n "$chunk" ]] || break; }
  seen+=$chunk
done
printf '%s' "$seen" >"$out"
if [[ "$seen" != *"Press any key"* ]]; then
  wait "$door_pid" || true
  # A session taken for local (LOCAL found inside the settings path) shows nothing to the
  # caller and logs the sysop.
  fail "the caller was shown no pause (sent: '$seen'); TALLIX.LOG: $(cat "$node/TALLIX.LOG" 2>/dev/null)"
fi
printf 'x' >&"$door_in"
exec {door_in}>&-
cat <&"$door_out" >>"$out" || true
status=0
wait "$door_pid" || status=$?
[[ $status -eq 0 ]] || fail "the door exited with $status"
grep -q "Current File Stats: PAT SAMPLE" "$out" || fail "the remote caller was not served: $(cat "$out")"
[[ ! -e "$node/VESTRY.ERR" ]] || fail "VESTRY.ERR: $(cat "$node/VESTRY.ERR")"
[[ -s "$node/TALLIX.LOG" ]] || fail "nothing logged in TALLIX.LOG"
[[ "$(cat "$node/DOOR.SYS")" != "$before" ]] || fail "DOOR.SYS was not written back"
echo "package-check: the unpacked package runs (tallix $version)"
