#!/usr/bin/env bash
# Installs the missing Debian packages of the named groups of scripts/packages.txt (needs
# root); quiet when all are present.
set -euo pipefail
list="$(dirname "$0")/packages.txt"
wanted=()
for group in "$@"; do
  line=$(grep -E "^${group}:" "$list" || true)
  if [ -z "$line" ]; then
    echo "ensure-packages: no group '$group' in $list" >&2
    exit 2
  fi
  read -r -a names <<<"${line#*:}"
  wanted+=("${names[@]}")
done
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
