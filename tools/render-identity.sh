#!/usr/bin/env bash
# Render identity: renders every factory preset with each built-in phrase, and
# the demo renders of tools/render.sh, as 32-bit float WAVs, and compares the
# SHA-256 of each with tools/render-identity.sha256.
#
#   bash tools/render-identity.sh                check (exit 1 on any difference)
#   bash tools/render-identity.sh --update       write the hashes of this build
#   bash tools/render-identity.sh --keep DIR     check, and keep the renders in DIR
#   bash tools/render-identity.sh --against DIR  compare with renders kept in DIR by
#                                                level: exit 1 if any sample differs
#                                                by more than -120 dB of full scale
#
# A refactor must leave every hash as it was. A change that alters the sound on
# purpose runs --update and commits the new hashes with it, so the diff of the
# hash file shows which renders changed. Builds the renderer first; BUILD_DIR
# names another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=check
keep=
against=
case "${1:-}" in
  "") ;;
  --update) mode=update ;;
  --keep) [ -n "${2:-}" ] || { echo "--keep needs a folder." >&2; exit 2; }; keep=$2 ;;
  --against) [ -d "${2:-}" ] || { echo "--against needs a folder of kept renders." >&2; exit 2; }; against=$2; mode=against ;;
  *) echo "Usage: bash tools/render-identity.sh [--update | --keep DIR | --against DIR]" >&2; exit 2 ;;
esac

build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target orvane2-render orvane2-fxslot orvane2-wavdiff >/dev/null

render="$build/tools/orvane2-render"
fxslot="$build/tools/orvane2-fxslot"
reference=tools/render-identity.sha256
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bank's preset ids, in bank order, from the bank's source.
mapfile -t presets < <(sed -n 's/^\[\(factory:[^ |]*\) |.*/\1/p' presets/factory-bank.txt)
if [ "${#presets[@]}" -eq 0 ]; then
  echo "No factory presets found in presets/factory-bank.txt." >&2
  exit 1
fi

# One job a line: "name<TAB>phrase<TAB>preset".
jobs="$work/jobs"
: >"$jobs"
for preset in "${presets[@]}"; do
  for phrase in chords bass lead; do
    printf '%s\t%s\t%s\n' "$phrase-${preset#factory:}" "$phrase" "$preset" >>"$jobs"
  done
done

export render work
# shellcheck disable=SC2016
xargs -P "$(nproc)" -L 1 -d '\n' bash -c '
  IFS=$'"'"'\t'"'"' read -r name phrase preset <<<"$0"
  "$render" --float --phrase "$phrase" --preset "$preset" --out "$work/$name.wav" >/dev/null 2>&1 ||
    { echo "Rendering $phrase with $preset failed." >&2; exit 255; }
' <"$jobs"

# The demos exactly as tools/render.sh plays them (phrase and preset), and the
# hall's impulse response.
while IFS='|' read -r phrase preset; do
  name="demo-$phrase-$(echo "$preset" | tr 'A-Z ' 'a-z-')"
  "$render" --float --phrase "$phrase" --preset "$preset" --out "$work/$name.wav" >/dev/null 2>&1
done < <(sed -n 's/^    "\([a-z]*\)|\(.*\)"$/\1|\2/p' tools/render.sh)
"$fxslot" --type Space --mode 1 --cubic --impulse 48000 --tail 6 --format 24 --out "$work/demo-hall-impulse-response.wav" >/dev/null

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work"/*.wav "$keep"/
fi
if [ "$mode" = against ]; then
  "$build/tools/orvane2-wavdiff" "$against" "$work" --limit -120
  exit $?
fi

current="$work/current.sha256"
(cd "$work" && sha256sum -- *.wav | awk '{ sub(/\.wav$/, "", $2); print $1 "  " $2 }' | sort -k2) >"$current"

if [ "$mode" = update ]; then
  cp "$current" "$reference"
  echo "Wrote $(wc -l <"$reference") render hashes to $reference."
  exit 0
fi

if [ ! -f "$reference" ]; then
  echo "There is no $reference yet; run with --update to write it." >&2
  exit 1
fi
if diff -u "$reference" "$current" >"$work/diff"; then
  echo "All $(wc -l <"$current") renders are identical to $reference."
else
  changed=$(grep -c '^+[0-9a-f]' "$work/diff" || true)
  echo "$changed of $(wc -l <"$current") renders differ from $reference:" >&2
  grep '^+[0-9a-f]' "$work/diff" | awk '{ print "    " $2 }' >&2
  exit 1
fi
