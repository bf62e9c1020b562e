#!/usr/bin/env bash
# The layer table holds however an include is spelled. Each forbidden include
# below, planted in a layer's source, fails the include check (on a small tree:
# the real table, the source and the file it reaches) and fails to compile as
# the build compiles the layer's sources (a copy beside the layer's include
# folder, with the compiler cache if the build uses one), where an allowed
# include in the same place compiles.
#     bash .ci/test-layers.sh BUILD_DIR COMPILER [LAUNCHER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cxx=$2
launcher=${3:-}

# layer target | source planted in | forbidden include (the file it reaches) | an allowed include
cases=(
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"modules/voice/../fx/DaxelOutput.h"|modules/fx/DaxelOutput.h|"modules/shared/HostValues.h"'
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"../fx/DaxelOutput.h"|modules/fx/DaxelOutput.h|"modules/voice/../shared/HostValues.h"'
  'orvane2_instrument|instrument/InstrumentPart.cpp|"instrument/../modules/voice/OscillatorNaive.h"|modules/voice/OscillatorNaive.h|"instrument/../modules/voice/OscillatorNaivePins.h"'
  'orvane2_instrument|instrument/InstrumentPart.cpp|<platform/drawing/CairoDrawing.h>|platform/drawing/CairoDrawing.h|<platform/gmpi/MpBase2.h>'
)

scratch=$(mktemp -d)
planted=
trap 'rm -rf "$scratch"; [ -z "$planted" ] || rm -f "$planted"' EXIT
failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r target source forbidden reached allowed <<<"$row"
  echo "== $target, $source: #include $forbidden"

  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/cmake" "$(dirname "$tree/$source")" "$(dirname "$tree/$reached")"
  cp "$root/cmake/layers.txt" "$tree/cmake/"
  cp "$root/$source" "$tree/$source"
  cp "$root/$reached" "$tree/$reached"
  printf '#include %s\n' "$forbidden" >>"$tree/$source"
  git -C "$tree" init -q
  if out=$(python3 "$root/.ci/check-includes.py" "$tree"); then
    echo "FAIL: the check passes it"
    failed=1
  elif ! grep -F "reaches $reached, which the layer $target may not include" <<<"$out"; then
    echo "FAIL: the check does not name it:"
    echo "$out"
    failed=1
  fi

  # The build compiles a copy of the source: neither the file itself nor a
  # link to it, whose folder a compiler cache may take for the file's own.
  if ! python3 - "$build/compile_commands.json" "$root/$source" <<'PY'
import json, os, sys
commands, source = sys.argv[1], os.path.realpath(sys.argv[2])
units = [e["file"] for e in json.load(open(commands)) if os.path.realpath(e["file"]) == source]
for unit in units:
    print(f"FAIL: the build compiles {unit}, which is the source itself")
sys.exit(1 if units else 0)
PY
  then failed=1; fi

  # A planted source where the build puts the layer's copies of its sources.
  view="$build/layers/$target"
  planted="$build/layers/$target.units/$(dirname "$source")/layer-test-$$.cpp"
  compile() {
    printf '#include %s\n' "$1" >"$planted"
    $launcher "$cxx" -std=c++20 -I"$view" -c "$planted" -o "$scratch/unit.o" 2>&1
  }
  if out=$(compile "$forbidden"); then
    echo "FAIL: it compiles in $target's include folder"
    failed=1
  else
    grep -m1 'fatal error' <<<"$out"
  fi
  if ! out=$(compile "$allowed"); then
    echo "FAIL: the allowed #include $allowed does not compile in $target's include folder:"
    echo "$out" | head -5
    failed=1
  fi
  rm -f "$planted"
  planted=
done
exit "$failed"
