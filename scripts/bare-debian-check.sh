#!/usr/bin/env bash
# The README's quick start on a bare Debian 12, as a newcomer types it: makes a fresh
# bookworm system with debootstrap (no sudo, git or man-db, none of the build tools), puts a
# clean export of a commit of this tree in it (no build directories), and runs there, as root:
#   ./run-sample.sh   first, in a terminal (a tmux pane on this machine): the statistics
#                     screen must come up, a key ends the pause, and it must exit with 0;
#   scripts/setup.sh  then: with another apt-get holding dpkg's lock it waits for it, or
#                     after its time names the holder; as a user without sudo it prints
#                     the command for root (su -c); `package` installs dpkg-dev and file;
#   ./run-tests.sh    then every test, the package check and the fuzz smoke run.
# Nothing is kept between runs: the system is made afresh and removed at the end.
#
#   scripts/bare-debian-check.sh [commit]        (default HEAD; run as root; .ci/run runs it)
#
# Needs root (debootstrap, chroot and mounts), git, debootstrap and tmux (the last two are
# installed with apt-get when missing), and a Debian mirror: BARE_DEBIAN_MIRROR, else the
# bookworm mirror of this machine's apt sources, else http://deb.debian.org/debian. When any
# of them is missing it fails; it never skips.
# Time limits, in minutes: BARE_DEBIAN_BOOTSTRAP_MINUTES (15), BARE_DEBIAN_SAMPLE_MINUTES (20),
# BARE_DEBIAN_TESTS_MINUTES (45). BARE_DEBIAN_DIR is where the system is made (/var/tmp).
set -euo pipefail
# All in one function, so that the whole script is read before it runs (a checkout that
# changes this file meanwhile does not change the run).
main() {
here=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
bootstrap_minutes=${BARE_DEBIAN_BOOTSTRAP_MINUTES:-15}
sample_minutes=${BARE_DEBIAN_SAMPLE_MINUTES:-20}
tests_minutes=${BARE_DEBIAN_TESTS_MINUTES:-45}

say() { echo "bare-debian-check: $*"; }
fail() {
  echo "bare-debian-check: FAILED: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || fail "must run as root (debootstrap, chroot and mounts)"
command -v git >/dev/null || fail "git is needed to export $commit of the tree"
tree=$(git -C "$here" rev-parse --verify "$commit^{commit}" 2>/dev/null) ||
  fail "$commit is no commit of $here"

tools=()
command -v debootstrap >/dev/null || tools+=(debootstrap)
command -v tmux >/dev/null || tools+=(tmux)
if [[ ${#tools[@]} -gt 0 ]]; then
  say "installing ${tools[*]}"
  { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${tools[@]}"; } ||
    fail "could not install ${tools[*]}"
fi

# The mirror: the first bookworm source of this machine (deb822 .sources or one-line form).
mirror=${BARE_DEBIAN_MIRROR:-}
if [[ -z "$mirror" ]]; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v RS= '
    /(^|\n)Suites:([^\n]* )?bookworm( |\n|$)/ && match($0, /(^|\n)URIs: *[^ \n]+/) {
      uri = substr($0, RSTART, RLENGTH); sub(/.*URIs: */, "", uri); print uri; exit }')
fi
if [[ -z "$mirror" ]]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }')
fi
mirror=${mirror:-http://deb.debian.org/debian}

work=$(mktemp -d "${BARE_DEBIAN_DIR:-/var/tmp}/tallix-bare.XXXXXX")
root=$work/root
logs=$work/logs
mkdir -p "$root" "$logs"
tmux_socket=$work/tmux.sock

mounts_under_root() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts; }
cleanup() {
  local status=$?
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  # Processes still running inside the system (a tmux server a test left, say).
  local proc
  for proc in /proc/[0-9]*; do
    if [[ "$(readlink "$proc/root" 2>/dev/null)" == "$root" ]]; then
      kill -KILL "${proc#/proc/}" 2>/dev/null || true
    fi
  done
  local m
  for m in $(mounts_under_root | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" || true
  done
  if [[ $status -ne 0 ]]; then
    local kept
    kept=$(mktemp -d "${BARE_DEBIAN_DIR:-/var/tmp}/tallix-bare-logs.XXXXXX")
    cp -r "$logs/." "$kept/" 2>/dev/null || true
    echo "bare-debian-check: the logs are kept in $kept" >&2
  fi
  if [[ -n "$(mounts_under_root)" ]]; then
    echo "bare-debian-check: still mounted under $root, left in place:" >&2
    mounts_under_root >&2
  elif [[ $status -ne 0 && -n "${BARE_DEBIAN_KEEP:-}" ]]; then
    echo "bare-debian-check: the system is kept in $root" >&2
  else
    rm -rf "$work"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$SECONDS
elapsed() { echo "$((SECONDS - $1))s"; }

say "debootstrap bookworm from $mirror into $root"
phase=$SECONDS
if ! timeout "$((bootstrap_minutes * 60))" debootstrap bookworm "$root" "$mirror" \
  >"$logs/debootstrap.log" 2>&1; then
  tail -n 30 "$logs/debootstrap.log" >&2
  fail "debootstrap bookworm $mirror did not make a system (needs the mirror reachable)"
fi
for absent in sudo git man-db g++ cmake; do
  if chroot "$root" dpkg-query -W -f='${Status}' "$absent" 2>/dev/null | grep -q "ok installed"; then
    fail "the fresh system already has $absent: not a bare Debian"
  fi
done
say "debootstrap took $(elapsed "$phase")"

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# Under /usr/local/src, not /root (mode 0700): a test runs the built door as nobody.
mkdir -p "$root/usr/local/src/tallix"
git -C "$here" archive --format=tar "$tree" | tar -x -C "$root/usr/local/src/tallix"
say "the tree at $(git -C "$here" rev-parse --short "$tree") is in /usr/local/src/tallix of the system"

# A login's environment, nothing of this machine's.
in_system=(chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8
           PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

# ---- ./run-sample.sh in a terminal -----------------------------------------------------
printf 'set -g remain-on-exit on\nset -g status off\nset -g history-limit 5000\n' >"$work/tmux.conf"
cat >"$work/sample.sh" <<EOF
${in_system[*]} TERM="\$TERM" /bin/bash -c 'umask 022 && cd /usr/local/src/tallix && ./run-sample.sh'
echo \$? >"$work/sample.status.tmp" && mv "$work/sample.status.tmp" "$work/sample.status"
EOF
phase=$SECONDS
say "./run-sample.sh in an 80x25 terminal"
tmux -S "$tmux_socket" -u -f "$work/tmux.conf" new-session -d -s sample -x 80 -y 25 \
  "sh $work/sample.sh"
tmux -S "$tmux_socket" pipe-pane -t sample -o "cat >>$logs/sample.log"
pane() { tmux -S "$tmux_socket" capture-pane -p -t sample; }
sample_failed() {
  echo "--- the terminal:" >&2
  pane >&2 || true
  echo "--- its output (last lines):" >&2
  tail -n 40 "$logs/sample.log" | tr -d "\033" >&2 || true
  echo >&2
  fail "./run-sample.sh: $*"
}
deadline=$((SECONDS + sample_minutes * 60))
until pane | grep -q "Press any key"; do
  [[ -e "$work/sample.status" ]] &&
    sample_failed "ended with status $(cat "$work/sample.status") before the statistics screen"
  ((SECONDS < deadline)) || sample_failed "no statistics screen within $sample_minutes minutes"
  sleep 2
done
pane | grep -q "Current File Stats" || sample_failed "the pause came without the statistics screen"
say "the statistics screen is up after $(elapsed "$phase"); pressing a key"
tmux -S "$tmux_socket" send-keys -t sample Space
deadline=$((SECONDS + 120))
until [[ -e "$work/sample.status" ]]; do
  ((SECONDS < deadline)) || sample_failed "did not end within 2 minutes of the key"
  sleep 1
done
status=$(cat "$work/sample.status")
[[ "$status" == 0 ]] || sample_failed "exited with $status"
pane | grep -q "The node's files after the run are in" ||
  sample_failed "exited with 0 but did not say where the node's files are"
say "./run-sample.sh passed in $(elapsed "$phase")"
tmux -S "$tmux_socket" kill-server 2>/dev/null || true

# ---- scripts/setup.sh: another apt holding the lock, and a user who is not root ---------
# The holder: an apt-get that holds dpkg's lock while it asks whether to go on, until its
# answer ("n") comes after `seconds`.
start_lock_holder() {
  local seconds=$1
  chroot "$root" /bin/sh -c "(sleep $seconds; echo n) | apt-get install lintian" \
    >/dev/null 2>&1 &
  holder=$!
  local lock=$root/var/lib/dpkg/lock-frontend deadline=$((SECONDS + 60))
  while ((SECONDS < deadline)); do
    [[ -n "$(find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$lock" 2>/dev/null)" ]] &&
      return 0
    sleep 0.5
  done
  fail "the lock holder (apt-get install lintian) never took the lock"
}
setup_in_system() {  # setup_in_system <output file> <environment and command...>
  local out=$1
  shift
  local status=0
  "${in_system[@]}" "$@" >"$out" 2>&1 || status=$?
  return $status
}
phase=$SECONDS
start_lock_holder 25
status=0
setup_in_system "$logs/setup-locked.log" TALLIX_APT_LOCK_WAIT=3 \
  /bin/bash -c 'cd /usr/local/src/tallix && scripts/setup.sh package' || status=$?
wait "$holder" 2>/dev/null || true
if [[ $status -eq 0 ]] || ! grep -q "still held by" "$logs/setup-locked.log" ||
  ! grep -q "apt-get install lintian" "$logs/setup-locked.log"; then
  cat "$logs/setup-locked.log" >&2
  fail "scripts/setup.sh did not fail naming the apt-get that held the lock (status $status)"
fi
say "scripts/setup.sh named the holder of the lock after 3 seconds"
start_lock_holder 8
setup_in_system "$logs/setup-wait.log" TALLIX_APT_LOCK_WAIT=120 \
  /bin/bash -c 'cd /usr/local/src/tallix && scripts/setup.sh package' ||
  { cat "$logs/setup-wait.log" >&2; fail "scripts/setup.sh package did not wait for the lock"; }
wait "$holder" 2>/dev/null || true
grep -q "waiting up to 120 seconds" "$logs/setup-wait.log" ||
  { cat "$logs/setup-wait.log" >&2; fail "scripts/setup.sh did not say it waits for the lock"; }
for p in dpkg-dev file; do
  chroot "$root" dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    fail "scripts/setup.sh package did not install $p"
done
say "scripts/setup.sh package waited for the lock and installed dpkg-dev and file"
status=0
setup_in_system "$logs/setup-user.log" /usr/bin/setpriv --reuid=65534 --regid=65534 \
  --clear-groups /bin/bash -c 'cd /usr/local/src/tallix && scripts/setup.sh test' || status=$?
if [[ $status -ne 1 ]] || ! grep -q "su -c 'apt-get update && apt-get install -y .*libgtest-dev" \
  "$logs/setup-user.log"; then
  cat "$logs/setup-user.log" >&2
  fail "scripts/setup.sh as a user without sudo did not print the command for root (status $status)"
fi
say "scripts/setup.sh as a user without sudo printed the su -c command ($(elapsed "$phase") for the set-up checks)"

# ---- ./run-tests.sh --------------------------------------------------------------------
phase=$SECONDS
say "./run-tests.sh (log: $logs/tests.log while it runs)"
status=0
timeout --kill-after=60 "$((tests_minutes * 60))" \
  "${in_system[@]}" TERM=dumb /bin/bash -c 'umask 022 && cd /usr/local/src/tallix && ./run-tests.sh' \
  </dev/null >"$logs/tests.log" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  grep -E "tests passed|tests failed|\*\*\*Failed|\*\*\*Timeout|Failure|FAILED|error:" "$logs/tests.log" |
    cut -c1-200 | tail -n 60 >&2 || true
  echo "--- the last lines:" >&2
  tail -n 60 "$logs/tests.log" | cut -c1-200 >&2
  [[ $status -eq 124 || $status -eq 137 ]] && fail "./run-tests.sh took over $tests_minutes minutes"
  fail "./run-tests.sh exited with $status"
fi
grep -E "tests passed|package-check: the unpacked|fuzz-smoke: all" "$logs/tests.log" | sed 's/^/  /'
say "./run-tests.sh passed in $(elapsed "$phase")"
say "both quick-start commands passed on a bare Debian 12 in $(elapsed "$started")"
}
main "$@"
