#!/usr/bin/env bash
# Installs what is missing, builds Orvane2 and renders the instrument into WAV
# files under out/: a phrase played through the instrument's voice patch, and
# the impulse response of the effect slot's hall, then says where they are.
# Arguments are passed to the phrase renderer (for instance --midi FILE.mid).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orvane2-render orvane2-fxslot

mkdir -p out
phrase=$(./build/tools/orvane2-render --out out "$@")
hall="$PWD/out/hall-impulse-response.wav"
./build/tools/orvane2-fxslot --type Space --mode 1 --cubic --impulse 48000 --tail 6 --format 24 --out "$hall" >/dev/null

echo
echo "The instrument played a phrase into:        $phrase"
echo "The hall space's impulse response is in:    $hall"
