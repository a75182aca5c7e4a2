#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Each part of the project lists its packages in scripts/deps/*.txt (one or
# more names a line, # starts a comment).
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail
cd "$(dirname "$0")"

packages=()
for list in deps/*.txt; do
  while read -r line; do
    line=${line%%#*}
    for name in $line; do packages+=("$name"); done
  done < "$list"
done
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q || true
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
