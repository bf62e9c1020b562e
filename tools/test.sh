#!/usr/bin/env bash
# Installs what is missing, builds the whole of Orvane2 and runs every test: the
# whole suite (layers.dependencies among it, which judges every object of the
# build), then the threaded tests again under ThreadSanitizer, then fuzzes the
# preset file reader (tools/fuzz.sh, 25 s unless FUZZ_SECONDS says otherwise).
# Builds and tests run CMAKE_BUILD_PARALLEL_LEVEL jobs at a time when it is set,
# else one per core.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

# The tests that tests/threaded.txt lists once more under ThreadSanitizer: the
# platform, filter and effect tests (audio task pool, filter pipeline, effect
# worker), the game's player and its sound on ALSA, the HTTPS client, the
# scoreboard, the standalone application and the effect rack's telemetry.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE2_TSAN=ON >/dev/null
tsan_targets=$(sed -n 's/^tsan-target: *//p' tests/threaded.txt | tr '\n' ' ')
tsan_regex=$(sed -n 's/^tsan-tests: *//p' tests/threaded.txt | paste -sd'|')
if [ -n "$tsan_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $tsan_targets
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -R "$tsan_regex"
fi
bash tools/fuzz.sh
