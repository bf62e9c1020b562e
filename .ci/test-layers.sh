#!/usr/bin/env bash
# The layer table holds however an include is spelled and wherever it is
# planted, and the dependency check judges every object of a build.
#
# On a copy of the tree's layers every plant is a file of its own beside the
# source it copies (NAME.planted-N.cpp: the source and one more line), so that
# each fault the checks print names its plant. Two plants change headers that
# a layer may read: the chains through them (object -> allowed header ->
# forbidden file) must fail too. The include check judges the copy once. Each
# planted file is then preprocessed by the build's own command for its source,
# with the copy as its include folder, and the dependency files the compiler
# writes are judged at once by the dependency check, as objects of the planted
# files. An allowed include planted in the same way passes.
#
# Last, a build of two objects of which only one has been built must fail the
# dependency check, naming the other; built whole, it passes.
#     bash .ci/test-layers.sh BUILD_DIR COMPILER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
cxx=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/tree
failed=0

# The copy: the table and every file of the layers' folders.
mkdir -p "$copy/cmake"
cp "$root/cmake/layers.txt" "$copy/cmake/"
git -C "$root" ls-files -z --cached --others --exclude-standard -- dsp modules platform instrument presets game panel au |
  (cd "$root" && xargs -0 cp --parents -t "$copy")
git -C "$copy" init -q

# The headers the chains run through: a pin header that includes its module's
# class, read by the instrument, and a new header of the plug-in interface that
# includes the Cairo implementation, read by a voice module.
printf '#include "modules/voice/DaxelGlide.h"\n' >>"$copy/modules/voice/DaxelGlidePins.h"
pin_line=$(wc -l <"$copy/modules/voice/DaxelGlidePins.h")
printf '#pragma once\n#include "platform/drawing/CairoDrawing.h"\n' >"$copy/platform/gmpi/PlantedCanvas.h"
# A folder linked to the effect modules from outside the tree.
ln -s "$copy/modules/fx" "$scratch/fx-link"

# source copied | line planted (\n starts another) | file whose include the
# include check fails, "=" for the planted one, empty for none | what it says of
# it | the file the dependency check says the object read, empty for none |
# what the dependency check says of how (empty: anything)
# TREE stands for the copy's folder, CLIMB for the "../" that climb from the
# planted file's folder to "/", LINK for the linked folder.
plants=(
  'modules/voice/DaxelGlide.cpp|#include "modules/voice/../fx/DaxelOutput.h"|=|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include|modules/fx/DaxelOutput.h|'
  'modules/voice/DaxelGlide.cpp|#include "../fx/DaxelOutput.h"|=|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include|modules/fx/DaxelOutput.h|'
  'modules/voice/DaxelGlide.cpp|#include <platform/drawing/CairoDrawing.h>|=|reaches platform/drawing/CairoDrawing.h, which the layer orvane2_voice_modules may not include|platform/drawing/CairoDrawing.h|'
  'modules/voice/DaxelGlide.cpp|#include "TREE/platform/drawing/CairoDrawing.h"|=|reaches platform/drawing/CairoDrawing.h, which the layer orvane2_voice_modules may not include|platform/drawing/CairoDrawing.h|'
  'modules/voice/DaxelGlide.cpp|#include "TREE/modules/fx/DaxelOutput.h"|=|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include|modules/fx/DaxelOutput.h|'
  'modules/voice/DaxelGlide.cpp|#include "CLIMB/modules/fx/DaxelOutput.h"|=|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include|modules/fx/DaxelOutput.h|'
  'modules/voice/DaxelGlide.cpp|#include "LINK/DaxelOutput.h"|=|reaches modules/fx/DaxelOutput.h, which the layer orvane2_voice_modules may not include|modules/fx/DaxelOutput.h|'
  'modules/voice/DaxelGlide.cpp|#define ORVANE2_PLANTED "modules/fx/DaxelOutput.h"\n#include ORVANE2_PLANTED|=|#include ORVANE2_PLANTED: names its file through a macro|modules/fx/DaxelOutput.h|no include line of the files it read names it'
  'modules/voice/DaxelGlide.cpp|#include "platform/gmpi/PlantedCanvas.h"|platform/gmpi/PlantedCanvas.h|reaches platform/drawing/CairoDrawing.h, which the header row "plug-in interface headers" may not include; the layers that read platform/gmpi/PlantedCanvas.h (|platform/drawing/CairoDrawing.h|-> platform/gmpi/PlantedCanvas.h -> platform/drawing/CairoDrawing.h, where platform/gmpi/PlantedCanvas.h includes it'
  'modules/voice/DaxelGlide.cpp|#include "modules/shared/HostValues.h"||||'
  'modules/voice/DaxelGlide.cpp|#include "modules/voice/../shared/HostValues.h"|=|reaches modules/shared/HostValues.h; name it "modules/shared/HostValues.h", from the repository root||'
  'instrument/InstrumentPart.cpp|// Reads modules/voice/DaxelGlidePins.h through instrument/PartPins.h.|modules/voice/DaxelGlidePins.h|reaches modules/voice/DaxelGlide.h, which the header row "voice module pin headers" may not include; the layers that read modules/voice/DaxelGlidePins.h (orvane2_instrument) would read modules/voice/DaxelGlide.h through it|modules/voice/DaxelGlide.h|-> modules/voice/DaxelGlidePins.h -> modules/voice/DaxelGlide.h, where modules/voice/DaxelGlidePins.h includes it'
  'instrument/InstrumentPart.cpp|#include "instrument/../modules/voice/OscillatorNaive.h"|=|reaches modules/voice/OscillatorNaive.h, which the layer orvane2_instrument may not include|modules/voice/OscillatorNaive.h|'
  'instrument/InstrumentPart.cpp|#include <platform/drawing/CairoDrawing.h>|=|reaches platform/drawing/CairoDrawing.h, which the layer orvane2_instrument may not include|platform/drawing/CairoDrawing.h|'
  'modules/fx/DaxelAmpExpression.cpp|#include "modules/voice/DaxelGlidePins.h"|=|reaches modules/voice/DaxelGlidePins.h, which the layer orvane2_fx_modules may not include|modules/voice/DaxelGlidePins.h|'
  'dsp/primitives/LinearSmoother.cpp|#include "modules/shared/HostValues.h"|=|reaches modules/shared/HostValues.h, which the layer orvane_dsp may not include|modules/shared/HostValues.h|'
  'presets/ControlTable.cpp|#include "panel/PanelLayout.h"|=|reaches panel/PanelLayout.h, which the layer orvane2_presets may not include|panel/PanelLayout.h|'
  'game/BlockfallModel.cpp|#include "platform/drawing/CairoDrawing.h"|=|reaches platform/drawing/CairoDrawing.h, which the layer orvane2_game may not include|platform/drawing/CairoDrawing.h|'
  'game/BlockfallModel.cpp|#include "panel/PanelPalette.h"|=|reaches panel/PanelPalette.h, which the layer orvane2_game may not include|panel/PanelPalette.h|'
)

# The same spelling from anywhere.
spelled() { # line source
  local climb
  climb=$(realpath -m --relative-to="$copy/$(dirname "$2")" /)/
  local out=${1//TREE/$copy}
  out=${out//LINK/$scratch/fx-link}
  echo "${out//CLIMB/$climb${copy#/}}"
}
planted_file() { # index source
  local stem=${2%.cpp}
  echo "$stem.planted-$1.cpp"
}

for i in "${!plants[@]}"; do
  IFS='|' read -r source line _ <<<"${plants[$i]}"
  file=$(planted_file "$i" "$source")
  { cat "$copy/$source"; printf '%b\n' "$(spelled "$line" "$source")"; } >"$copy/$file"
done

# The include check, once over the copy.
include_out=$(python3 "$root/.ci/check-includes.py" "$copy") && {
  echo "FAIL: the include check passes every plant"
  failed=1
}
for i in "${!plants[@]}"; do
  IFS='|' read -r source line where says _ <<<"${plants[$i]}"
  file=$(planted_file "$i" "$source")
  echo "== the include check, $file: $(spelled "$line" "$source")"
  if [ -z "$where" ]; then
    if grep -F -e "$file:" <<<"$include_out"; then
      echo "FAIL: the include check fails an allowed include"
      failed=1
    fi
    continue
  fi
  [ "$where" = "=" ] && where=$file
  [ "$where" = modules/voice/DaxelGlidePins.h ] && where=$where:$pin_line
  if ! grep -F -e "$where:" <<<"$include_out" | grep -F -e "$says"; then
    echo "FAIL: the include check does not say of $where \"$says\""
    failed=1
  fi
done

# The build's command for each source, without its output and dependency file,
# with the copy as its include folder; each planted file preprocessed by it into
# a dependency file that names the source's object.
python3 - "$build" "$root" "$copy" "$cxx" "$scratch" "${plants[@]}" <<'PY' || failed=1
import concurrent.futures, json, os, shlex, subprocess, sys
build, root, copy, compiler, scratch = sys.argv[1:6]
plants = [p.split("|")[0] for p in sys.argv[6:]]
compiler = os.path.realpath(compiler)
commands = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    here = entry["directory"]
    source = os.path.relpath(os.path.realpath(os.path.join(here, entry["file"])), root)
    if source not in plants or source in commands:
        continue
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    arguments = arguments[[os.path.realpath(a) for a in arguments].index(compiler) + 1:]
    flags, obj, i = [], None, 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in ("-o", "-MT", "-MF", "-MQ"):
            if argument == "-o":
                obj = os.path.relpath(os.path.normpath(os.path.join(here, arguments[i + 1])), build)
            i += 2
            continue
        if argument not in ("-c", "-MD", "-MMD") and os.path.realpath(os.path.join(here, argument)) != os.path.join(root, source):
            for prefix in ("-I", "-iquote", "-isystem", ""):
                path = argument[len(prefix):]
                if argument.startswith(prefix) and (path == root or path.startswith(root + "/")) \
                        and not (path == build or path.startswith(build + "/")):
                    argument = prefix + copy + path[len(root):]
                    break
            flags.append(argument)
        i += 1
    commands[source] = (obj, flags)

def preprocess(i):
    source = plants[i]
    if source not in commands:
        return f"FAIL: {build}/compile_commands.json has no command for {source}"
    obj, flags = commands[source]
    planted = os.path.join(copy, source[:-len(".cpp")] + f".planted-{i}.cpp")
    run = subprocess.run([compiler, *flags, "-M", "-MT", obj, "-MF", os.path.join(scratch, f"planted-{i}.d"),
                          planted, "-o", os.devnull], cwd=os.path.dirname(planted), capture_output=True, text=True)
    return "" if run.returncode == 0 else f"FAIL: the compiler cannot preprocess {planted}:\n{run.stderr}"

with concurrent.futures.ThreadPoolExecutor(3) as pool:
    problems = [p for p in pool.map(preprocess, range(len(plants))) if p]
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY

# The dependency check, once over every dependency file.
depfiles=()
for i in "${!plants[@]}"; do
  IFS='|' read -r source _ <<<"${plants[$i]}"
  file=$(planted_file "$i" "$source")
  depfiles+=(--source "$file" --directory "$copy/$(dirname "$file")" --depfile "$scratch/planted-$i.d")
done
deps_out=$(python3 "$root/.ci/check-layer-deps.py" "${depfiles[@]}" "$copy") && {
  echo "FAIL: the dependency check passes every plant"
  failed=1
}
for i in "${!plants[@]}"; do
  IFS='|' read -r source line _ _ read how <<<"${plants[$i]}"
  file=$(planted_file "$i" "$source")
  echo "== the dependency check, $file: $(spelled "$line" "$source")"
  if [ -z "$read" ]; then
    if grep -F -e "$scratch/planted-$i.d:" <<<"$deps_out"; then
      echo "FAIL: the dependency check fails an allowed include"
      failed=1
    fi
  elif ! grep -F -e "$scratch/planted-$i.d: " <<<"$deps_out" |
    grep -F -e "compiled from $file, it read $read, which its layer may not read;" | grep -F -e "$how"; then
    echo "FAIL: the dependency check does not say that $file read $read${how:+ (\"$how\")}"
    failed=1
  fi
done

# A build that has compiled one of its two objects of the layers: the other has
# no dependency record, and the check must fail and name it, not judge one
# object and pass.
echo "== the dependency check, a build with an object not built"
if ! ninja=$(command -v ninja); then
  echo "FAIL: ninja is not installed"
  exit 1
fi
records=$scratch/records
mkdir -p "$records"
cat >"$records/build.ninja" <<NINJA
rule preprocess
  command = $cxx -std=c++20 -I$root -MD -MF \$out.d -E \$in -o \$out
  deps = gcc
  depfile = \$out.d
build smoother.i: preprocess $root/dsp/primitives/LinearSmoother.cpp
build controls.i: preprocess $root/presets/ControlTable.cpp
NINJA
"$ninja" -C "$records" -t compdb preprocess >"$records/compile_commands.json"
"$ninja" -C "$records" smoother.i >/dev/null
if records_out=$(python3 "$root/.ci/check-layer-deps.py" --ninja "$ninja" "$records" "$root"); then
  echo "FAIL: the dependency check passes a build with an object not built:"
  echo "$records_out"
  failed=1
elif ! grep -F -e "1 object of the layers has no dependency record" <<<"$records_out" |
  grep -F -e "(controls.i, compiled from presets/ControlTable.cpp)" ||
  ! grep -q -F '`bash tools/test.sh`, the README'"'"'s test command, builds every object' <<<"$records_out"; then
  echo "FAIL: the dependency check does not name the object without a record and the command that builds it:"
  echo "$records_out"
  failed=1
fi
"$ninja" -C "$records" >/dev/null
if ! records_out=$(python3 "$root/.ci/check-layer-deps.py" --ninja "$ninja" "$records" "$root") ||
  ! grep -F -e "The 2 objects of the layers read only" <<<"$records_out"; then
  echo "FAIL: the dependency check does not pass the build once it is whole:"
  echo "$records_out"
  failed=1
fi
exit "$failed"
