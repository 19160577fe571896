#!/bin/sh
# The layer fence on a scratch tree: each spelling of an include that crosses
# the layers fails the compile with the fence's words and leaves no object;
# an include of a lower layer, in any spelling, compiles; a compile error is
# the compiler's own, with its status.
#
#   layer_fence_test.sh FENCE_SCRIPT COMPILER
set -u
fence=$(realpath "$1")
compiler=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$(realpath "$scratch")
mkdir -p "$root/conference" "$root/console" "$root/screens" "$root/links"
echo 'inline int upper() { return 1; }' >"$root/screens/upper.h"
echo 'inline int lower() { return 2; }' >"$root/console/lower.h"
ln -s ../screens "$root/links/up"

failures=0
# name | the include line | expected: "builds", "refused" or "fails"
while IFS='|' read -r name include expected; do
  printf '%b\nint f() { return 0; }\n' "$include" >"$root/conference/unit.cpp"
  rm -f "$root/unit.o" "$root/unit.d"
  output=$(cd "$root" && sh "$fence" "$root" conference conference,console -- "$compiler" -I"$root" \
    -MD -MT unit.o -MF unit.d -o unit.o -c conference/unit.cpp 2>&1)
  status=$?
  got=builds
  if [ $status -ne 0 ]; then
    case $output in
      *"layer fence: conference/unit.cpp reaches screens/upper.h"*"conference/ may use only conference, console"*) got=refused ;;
      *) got=fails ;;
    esac
    [ -e "$root/unit.o" ] && got="$got, object left behind"
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $name: $got, not $expected" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
relative|#include "../screens/upper.h"|refused
through the include folder|#include "screens/upper.h"|refused
through the own folder and back|#include "conference/../screens/upper.h"|refused
angle brackets|#include <screens/upper.h>|refused
through a link|#include "links/up/upper.h"|refused
by a macro|#define UP "../screens/upper.h"\n#include UP|refused
a lower layer, relative|#include "../console/lower.h"|builds
a lower layer, by the include folder|#include "console/lower.h"|builds
a system header|#include <cstdio>|builds
a compile error is the compiler's|#include "../screens/missing.h"|fails
CASES
exit $((failures > 0))
