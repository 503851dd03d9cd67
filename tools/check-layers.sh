#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer (docs/developers.md, "Layers"),
# or when a file outside the tests declares a weak symbol: a lower layer that needs an answer
# from a higher one takes it through a hook the higher one registers, never through a weak
# reference that a definition above happens to meet.
#   bash tools/check-layers.sh [ROOT]     checks the tree at ROOT (default: this checkout)
# The layers, lowest first; a folder takes the layer of the longest entry that it starts
# with, and a file may include headers of its own layer and of the layers below it. Folders
# of the same layer (the platform layers after the first three, the component families) may
# include each other.
set -euo pipefail
export LC_ALL=C
root=${1:-"$(dirname "$0")/.."}
cd "$root"

layers='
platform/base 0
platform/gdiplus 1
platform/mfc 2
platform/win 3
platform 4
catalogue 5
codegen 6
engine 7
components 8
editor 9
plugin 10
tools 11
tests 12
'

folders=$(awk 'NF { print $1 }' <<<"$layers" | awk -F/ '{ print $1 }' | sort -u)
files=$(for d in $folders; do
  if [ -d "$d" ]; then find "$d" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \); fi
done | sort)

# Prints 'file:line: includes "path" (folder is below folder)' for every include upwards.
violations=$(
  for f in $files; do
    grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" || true
  done | awk -v table="$layers" '
    BEGIN {
      n = split(table, rows, "\n")
      for (i = 1; i <= n; i++) if (split(rows[i], kv, " ") == 2) rank[kv[1]] = kv[2]
    }
    # The layer of a path: the longest table entry that is the path or a folder above it.
    function layer(path,    p) {
      p = path
      while (p != "") {
        if (p in rank) return p
        if (p !~ /\//) return ""
        sub(/\/[^\/]*$/, "", p)
      }
      return ""
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); num = line; sub(/:.*/, "", num)
      inc = line; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      from = layer(file); to = layer(inc)
      if (from != "" && to != "" && rank[to] > rank[from]) {
        fromdir = file; sub(/\/[^\/]*$/, "", fromdir)
        todir = inc; sub(/\/[^\/]*$/, "", todir)
        printf "%s:%s: includes \"%s\" (%s is below %s)\n", file, num, inc, fromdir, todir
      }
    }')

# Weak declarations in the code and in what writes code (assembly, CMake scripts that write it),
# outside the tests: the attribute (also as weakref), the pragma and the assembler directive.
sources=$(for d in $folders; do
  if [ -d "$d" ] && [ "$d" != tests ]; then
    find "$d" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.S' -o -name '*.s' \
      -o -name '*.cmake' -o -name CMakeLists.txt \)
  fi
done | sort)
weak=$(for f in $sources; do
  grep -HnE '__attribute__[[:space:]]*\(\(.*\bweak(ref)?\b|\[\[[[:space:]]*gnu::weak(ref)?\b|#[[:space:]]*pragma[[:space:]]+weak\b|(^|[[:space:]"]|\\t)\.weak(ref)?[[:space:]]' "$f" || true
done)

status=0
if [ -n "$violations" ]; then
  echo "check-layers: a lower layer includes a higher one:" >&2
  echo "$violations" >&2
  status=1
fi
if [ -n "$weak" ]; then
  echo "check-layers: a weak symbol outside the tests (register a hook instead):" >&2
  echo "$weak" >&2
  status=1
fi
[ "$status" = 0 ] || exit 1
echo "check-layers: $(wc -w <<<"$files") files, no include from a lower layer into a higher one, no weak symbol"
