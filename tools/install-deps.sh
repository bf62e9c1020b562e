#!/usr/bin/env bash
# Installs the build tools and libraries Orvane2 needs on Debian 12, and only
# when one of them is missing, so a second run costs nothing.
set -euo pipefail

packages=(g++ cmake ninja-build make googletest libgtest-dev libbenchmark-dev)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Orvane2 needs these packages: ${missing[*]}. Run this command as root to install them." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
