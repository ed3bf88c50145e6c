#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are there: installs the missing ones when
# apt-get is usable (as root, or through sudo without a password), else prints the exact line.
# Usage: scripts/setup.sh [test]   ("test" adds what the tests and fuzzing need)
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libncurses-dev)
if [[ "${1:-}" == "test" ]]; then
  packages+=(libgtest-dev tmux clang libclang-rt-14-dev strace)
  # The package check: dpkg-shlibdeps (dpkg-dev) and file for CPack, lintian, groff.
  packages+=(dpkg-dev file lintian groff-base)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

line="apt-get install -y ${missing[*]}"
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  echo "Installing: ${missing[*]}"
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "These Debian packages are missing. Install them with:" >&2
  echo "  sudo $line" >&2
  exit 1
fi
