#!/usr/bin/env bash
# The formatting check: every tracked .h, .cpp and .inc file must already be
# as clang-format writes it (.clang-format), except the data tables listed in
# .ci/clang-format-ignore (written by a generator, or kept by hand in the layout
# they were transcribed in). A dry run; fails on any difference and names the
# files. Each listed file must exist, so the list cannot outlive its files.
#     bash .ci/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

ignore=.ci/clang-format-ignore
skipped=$(grep -v '^[[:space:]]*\(#\|$\)' "$ignore" | sort -u)
missing=0
for file in $skipped; do
  if ! git ls-files --error-unmatch -- "$file" >/dev/null 2>&1; then
    echo "$ignore names $file, which is not a tracked file." >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.inc' | sort | comm -23 - <(printf '%s\n' "$skipped"))
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$report" | cut -d: -f1 | sort -u | sed 's/$/: not as clang-format writes it/'
  echo "Run clang-format -i on the files above (never on a file of $ignore)." >&2
  exit 1
fi
echo "${#files[@]} files are formatted as .clang-format says."
