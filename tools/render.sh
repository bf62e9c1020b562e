#!/usr/bin/env bash
# Installs what is missing, builds Orvane2 and renders the instrument into WAV
# files under out/: a short demo of a few factory presets played through the
# whole instrument (chords, a bass line, a lead with the mod wheel and glide),
# and the impulse response of the effect slot's hall, then says where they are.
# Arguments are passed to every demo render (for instance --rate 44100). The
# build runs CMAKE_BUILD_PARALLEL_LEVEL jobs at a time when it is set, else one
# per core.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target orvane2-render orvane2-fxslot

mkdir -p out
# phrase, preset
demos=(
    "chords|Golden Poly Keys"
    "chords|Velvet Horizon II"
    "bass|Portside Glide"
    "lead|Low Golden Glide"
)
rendered=()
for demo in "${demos[@]}"; do
    phrase=${demo%%|*}
    preset=${demo#*|}
    # The renderer prints the WAV's path last, after its summary line.
    if ! report=$(./build/tools/orvane2-render --phrase "$phrase" --preset "$preset" --out out "$@" 2>&1); then
        echo "$report" >&2
        exit 1
    fi
    levels=$(echo "$report" | sed -n 's/.*\(peak .* dBFS, RMS .* dBFS\).*/\1/p')
    rendered+=("$(echo "$report" | tail -n 1)  ($levels while keys are down)")
done
hall="$PWD/out/hall-impulse-response.wav"
./build/tools/orvane2-fxslot --type Space --mode 1 --cubic --impulse 48000 --tail 6 --format 24 --out "$hall" >/dev/null

echo
echo "The instrument played its demo phrases into:"
for path in "${rendered[@]}"; do
    echo "    $path"
done
echo "The hall space's impulse response is in:    $hall"
