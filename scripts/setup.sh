#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are there: installs the missing ones when
# apt-get is usable (as root, or through sudo without a password), else prints the exact
# command to run as root.
# Usage: scripts/setup.sh [package|test]
#   (none)    what building the programs needs (./run-sample.sh)
#   package   and what `cpack --preset release` needs: dpkg-dev (dpkg-shlibdeps) and file
#   test      and what the tests, the package check and fuzzing need (./run-tests.sh)
# When another apt or dpkg holds the package lock (the upgrades of a new machine's first
# boot, say), apt waits for it up to TALLIX_APT_LOCK_WAIT seconds (default 600), then this
# script names the process that holds it.
set -euo pipefail

mode=${1:-}
packages=(g++ cmake ninja-build pkg-config libncurses-dev)
case "$mode" in
  "") ;;
  package) packages+=(dpkg-dev file) ;;
  test)
    packages+=(libgtest-dev tmux clang libclang-rt-14-dev chromium strace)
    # The bulletin pictures are checked as headless Chromium draws them.
    # The package check: dpkg-shlibdeps (dpkg-dev) and file for CPack, lintian, groff.
    packages+=(dpkg-dev file lintian groff-base)
    ;;
  *)
    echo "Usage: scripts/setup.sh [package|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

lock_wait=${TALLIX_APT_LOCK_WAIT:-600}
if ! [[ "$lock_wait" =~ ^[0-9]+$ ]]; then
  echo "TALLIX_APT_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2
  exit 2
fi

# The processes holding apt's or dpkg's lock files open, one "pid command line (holds file)"
# a line: read from /proc, so that it works without fuser or lsof (root sees every process).
lock_holders() {
  local dir target pid cmd
  find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 \( -lname /var/lib/dpkg/lock-frontend \
    -o -lname /var/lib/dpkg/lock -o -lname /var/lib/apt/lists/lock \
    -o -lname /var/cache/apt/archives/lock \) -printf '%h %l\n' 2>/dev/null |
    while read -r dir target; do
      pid=${dir#/proc/}
      pid=${pid%/fd}
      cmd=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || cmd=""
      cmd=${cmd% }
      echo "$pid ${cmd:0:160} (holds $target)"
    done | sort -u -n
}

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    line="apt-get update && apt-get install -y ${missing[*]}"
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root:" >&2
    echo "  su -c '$line'" >&2
    if command -v sudo >/dev/null; then
      echo "or, with sudo:" >&2
      echo "  sudo sh -c '$line'" >&2
    fi
    echo "then run this command again." >&2
    exit 1
  fi
fi
if ! command -v apt-get >/dev/null; then
  echo "These Debian packages are missing: ${missing[*]} (and apt-get is not here)" >&2
  exit 1
fi

holders() { "${as_root[@]}" bash -c "$(declare -f lock_holders); lock_holders"; }

busy=$(holders)
if [[ -n "$busy" ]]; then
  echo "Another package manager is running; waiting up to $lock_wait seconds for it:" >&2
  sed 's/^/  pid /' <<<"$busy" >&2
fi

run_apt() {
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o "DPkg::Lock::Timeout=$lock_wait" "$@"; then
    busy=$(holders)
    if [[ -n "$busy" ]]; then
      echo "apt-get $1 failed: after $lock_wait seconds the package lock is still held by:" >&2
      sed 's/^/  pid /' <<<"$busy" >&2
      echo "Let it finish (or stop it), then run this command again." >&2
    else
      echo "apt-get $1 failed (see above); the missing packages are: ${missing[*]}" >&2
    fi
    exit 1
  fi
}

# apt-get update takes the lists' lock without waiting for it (DPkg::Lock::Timeout is the
# dpkg lock's): tried again every 5 seconds while another apt holds a lock, up to lock_wait.
update_lists() {
  local deadline=$((SECONDS + lock_wait)) err
  while ! err=$("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq 2>&1); do
    busy=$(holders)
    if [[ -z "$busy" ]]; then
      echo "$err" >&2
      echo "apt-get update failed; the missing packages are: ${missing[*]}" >&2
      exit 1
    fi
    if ((SECONDS >= deadline)); then
      echo "$err" >&2
      echo "apt-get update failed: after $lock_wait seconds the package lock is still held by:" >&2
      sed 's/^/  pid /' <<<"$busy" >&2
      echo "Let it finish (or stop it), then run this command again." >&2
      exit 1
    fi
    sleep 5
  done
  [[ -z "$err" ]] || echo "$err"
}

echo "Installing: ${missing[*]}"
update_lists
run_apt install -y -qq "${missing[@]}"
