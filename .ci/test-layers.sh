#!/usr/bin/env bash
# The layer table holds however an include is spelled. Each forbidden include
# below fails the include check when planted in a layer's source (on a small
# tree: the real table, the source and the file it reaches). Planted in a voice
# module, each fails the dependency check (.ci/check-layer-deps.py, the test
# layers.dependencies): the module is preprocessed with the plant by the
# build's own command for it, from its folder (so that a quoted include is
# looked for beside it first), and the dependency file the compiler writes is
# judged as that module's object; an allowed include in the same place passes.
#     bash .ci/test-layers.sh BUILD_DIR COMPILER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cxx=$2

# The same spelling from anywhere: TREE stands for the tree's folder, CLIMB for
# the "../" that climb from the planted source's folder to "/".
spelled() { # spelling tree source
  local climb
  climb=$(realpath -m --relative-to="$2/$(dirname "$3")" /)/
  local out=${1//TREE/$2}
  echo "${out//CLIMB/$climb${2#/}}"
}

# layer target | source planted in | forbidden include | what the check says of it
checked=(
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"modules/voice/../fx/DaxelOutput.h"|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include'
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"../fx/DaxelOutput.h"|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include'
  'orvane2_instrument|instrument/InstrumentPart.cpp|"instrument/../modules/voice/OscillatorNaive.h"|reaches modules/voice/OscillatorNaive.h, which the layer orvane2_instrument may not include'
  'orvane2_instrument|instrument/InstrumentPart.cpp|<platform/drawing/CairoDrawing.h>|reaches platform/drawing/CairoDrawing.h, which the layer orvane2_instrument may not include'
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"TREE/platform/drawing/CairoDrawing.h"|/platform/drawing/CairoDrawing.h, which the layer orvane2_voice_modules may not include'
  'orvane2_voice_modules|modules/voice/DaxelGlide.cpp|"CLIMB/modules/fx/DaxelOutput.h"|/modules/fx/DaxelOutput.h, outside the repository'
)
# forbidden include in modules/voice/DaxelGlide.cpp | the file it reaches
planted=(
  '"modules/voice/../fx/DaxelOutput.h"|modules/fx/DaxelOutput.h'
  '"../fx/DaxelOutput.h"|modules/fx/DaxelOutput.h'
  '<platform/drawing/CairoDrawing.h>|platform/drawing/CairoDrawing.h'
  '"TREE/platform/drawing/CairoDrawing.h"|platform/drawing/CairoDrawing.h'
  '"TREE/modules/fx/DaxelOutput.h"|modules/fx/DaxelOutput.h'
  '"CLIMB/modules/fx/DaxelOutput.h"|modules/fx/DaxelOutput.h'
)
# Allowed in a voice module, though the include check asks for another spelling
# of the last.
allowed=('"modules/shared/HostValues.h"' '"modules/voice/../shared/HostValues.h"')

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

for row in "${checked[@]}"; do
  IFS='|' read -r target source forbidden says <<<"$row"
  tree="$scratch/tree"
  forbidden=$(spelled "$forbidden" "$tree" "$source")
  echo "== the include check, $target, $source: #include $forbidden"
  reached=$(sed -n 's/^reaches \([^,]*\),.*/\1/p' <<<"$says")
  rm -rf "$tree"
  mkdir -p "$tree/cmake" "$(dirname "$tree/$source")"
  cp "$root/cmake/layers.txt" "$tree/cmake/"
  cp "$root/$source" "$tree/$source"
  for file in modules/fx/DaxelOutput.h platform/drawing/CairoDrawing.h $reached; do
    mkdir -p "$(dirname "$tree/$file")"
    cp "$root/$file" "$tree/$file"
  done
  printf '#include %s\n' "$forbidden" >>"$tree/$source"
  git -C "$tree" init -q
  if out=$(python3 "$root/.ci/check-includes.py" "$tree"); then
    echo "FAIL: the check passes it"
    failed=1
  elif ! grep -F "$says" <<<"$out"; then
    echo "FAIL: the check does not say \"$says\":"
    echo "$out"
    failed=1
  fi
done

# The build's command for the voice module, without its output and dependency
# file; the module's object as the build names it.
source=modules/voice/DaxelGlide.cpp
mapfile -t command < <(python3 - "$build" "$root/$source" "$cxx" <<'PY'
import json, os, shlex, sys
build, source, compiler = sys.argv[1], os.path.realpath(sys.argv[2]), os.path.realpath(sys.argv[3])
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    here = entry["directory"]
    if os.path.realpath(os.path.join(here, entry["file"])) != source:
        continue
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    at = [os.path.realpath(a) for a in arguments].index(compiler)
    arguments = arguments[at + 1:]
    flags = []
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in ("-o", "-MT", "-MF", "-MQ"):
            if argument == "-o":
                print(os.path.relpath(os.path.normpath(os.path.join(here, arguments[i + 1])), build))
            i += 2
            continue
        if argument not in ("-c", "-MD", "-MMD") and os.path.realpath(os.path.join(here, argument)) != source:
            flags.append(argument)
        i += 1
    print("\n".join(flags))
    break
PY
)
if [ "${#command[@]}" -lt 2 ]; then
  echo "FAIL: $build/compile_commands.json has no command for $source"
  exit 1
fi
object=${command[0]}
flags=("${command[@]:1}")

# What the compiler reads for the module with one more line, written as a
# dependency file named after the line's case.
preprocess() { # include depfile
  (cd "$root/$(dirname "$source")" &&
    { cat "$root/$source"; printf '#include %s\n' "$1"; } |
    "$cxx" "${flags[@]}" -x c++ - -M -MT "$object" -MF "$2" -o /dev/null)
}
depfiles=()
for i in "${!planted[@]}"; do
  IFS='|' read -r forbidden reached <<<"${planted[$i]}"
  preprocess "$(spelled "$forbidden" "$root" "$source")" "$scratch/planted-$i.d" || failed=1
  depfiles+=(--depfile "$scratch/planted-$i.d")
done
for i in "${!allowed[@]}"; do
  preprocess "${allowed[$i]}" "$scratch/allowed-$i.d" || failed=1
  depfiles+=(--depfile "$scratch/allowed-$i.d")
done
# All judged at once: each fault names its dependency file.
if out=$(python3 "$root/.ci/check-layer-deps.py" --source "$source" --directory "$root/$(dirname "$source")" \
  "${depfiles[@]}" "$root"); then
  echo "FAIL: the dependency check passes every plant"
  failed=1
fi
for i in "${!planted[@]}"; do
  IFS='|' read -r forbidden reached <<<"${planted[$i]}"
  echo "== the dependency check, $source: #include $(spelled "$forbidden" "$root" "$source")"
  if ! grep -F "$scratch/planted-$i.d: $object: compiled from $source, it read $reached, which its layer may not read" \
    <<<"$out"; then
    echo "FAIL: the dependency check does not name $reached"
    failed=1
  fi
done
for i in "${!allowed[@]}"; do
  echo "== the dependency check, $source: #include ${allowed[$i]}"
  if grep -F "$scratch/allowed-$i.d:" <<<"$out"; then
    echo "FAIL: the dependency check fails an allowed include"
    failed=1
  fi
done
exit "$failed"
