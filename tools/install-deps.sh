#!/usr/bin/env bash
# Installs the build tools and libraries Orvane2 needs on Debian 12, and only
# when one of them is missing, so a second run costs nothing.
set -euo pipefail

packages=(
  # compilers, build and test tools
  g++ cmake ninja-build make googletest libgtest-dev libbenchmark-dev
  # the include and formatting checks of .ci/run
  python3 clang-format
  clang libclang-rt-14-dev xvfb xauth
  # presets (XML) and the AU shell's property lists
  libtinyxml2-dev libjsoncpp-dev
  # the game: nickname filter (Unicode categories) and its sound output
  libicu-dev
  # the editor panel's drawing layer
  libcairo2-dev libpango1.0-dev fonts-dejavu-core fonts-liberation2
  # JUCE, for the AU shell's hosting of the instrument, and what its modules link
  juce-modules-source zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libasound2-dev
  # the game's online scoreboard: HTTPS, its replies, and the test service's TLS
  libcurl4-openssl-dev libssl-dev
  # a locale with a decimal comma, under which the panel's typed values are tested
  locales
  # the record of system calls by which the tools' tests see a file synced before it is put in place
  strace
)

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

# The decimal-comma locale itself (the tests skip that case without it).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8
  else
    echo "The tests of typed values under a decimal-comma locale are skipped: run this command as root to add de_DE.UTF-8." >&2
  fi
fi
