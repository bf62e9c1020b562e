#!/usr/bin/env bash
# Installs what is missing, builds Orvane2 and renders the instrument into WAV
# files under out/, then says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orvane2-render

mkdir -p out
./build/tools/orvane2-render --out out "$@"
