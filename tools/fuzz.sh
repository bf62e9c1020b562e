#!/usr/bin/env bash
# Fuzzes the preset file codec for a bounded time: builds fuzz/PresetDecodeFuzz.cpp
# with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer against the
# preset sources, seeds it with the encoded factory bank and runs it. Any crash,
# hang (over 10 s on one input), leak or sanitizer report fails the run.
#   FUZZ_SECONDS   time to fuzz (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-25}
out=build-fuzz
mkdir -p "$out/obj" "$out/corpus"

cxx=${FUZZ_CXX:-clang++}
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -I. -ffp-contract=off
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)

# The preset sources compile in parallel; each object is rebuilt only when
# its source or a preset header is newer.
objects=()
for src in presets/*.cpp; do
  obj="$out/obj/$(basename "${src%.cpp}").o"
  objects+=("$obj")
  if [ ! -f "$obj" ] || [ -n "$(find "$src" presets/*.h presets/*.txt -newer "$obj" 2>/dev/null | head -1)" ]; then
    "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
  fi
done
wait

"$cxx" "${flags[@]/fuzzer-no-link/fuzzer}" fuzz/PresetDecodeFuzz.cpp "${objects[@]}" -ltinyxml2 \
  -o "$out/preset-decode-fuzz"
"$cxx" "${flags[@]}" -DORVANE2_FUZZ_SEEDS fuzz/PresetDecodeFuzz.cpp "${objects[@]}" -ltinyxml2 \
  -o "$out/preset-fuzz-seeds"

rm -rf "$out/corpus" && mkdir -p "$out/corpus"
"$out/preset-fuzz-seeds" "$out/corpus" >/dev/null

# Seeds are about 20 kB; inputs may grow to 64 kB.
set +e
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$out/preset-decode-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" 2>&1 | tee "$out/fuzz.log" | tail -n 25
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  # What went wrong comes first in the log and may be far above its tail.
  grep -a -m1 -e "preset codec fault" -e "ERROR:" -e "runtime error" "$out/fuzz.log" >&2 || true
  echo "fuzz.sh: the preset codec fuzzer failed (exit $status); the input is in $out/" >&2
  exit "$status"
fi
echo "fuzz.sh: preset codec fuzzed for ${seconds} s without a finding"
