#!/usr/bin/env bash
# Keeps docs/acceptance.md true: every test it names exists.
#
#   check_acceptance.sh SOURCE_DIR CTEST BUILD_DIR [ABSENT_PREFIX...]
#
# The names are the pieces of code (between backquotes) in the last column of the document's
# table. Each must be a test of `ctest -N` in BUILD_DIR, whose comment "  # GetParam() = ..."
# on parameterised tests is left out. A name that begins with one of the ABSENT_PREFIXes
# belongs to a part this build leaves out and is only reported. The fuzz tests live in the
# fuzz build: for fuzz.NAME the target's source fuzz/fuzz_NAME.cpp must exist.
set -u
src=${1:?usage: check_acceptance.sh SOURCE_DIR CTEST BUILD_DIR [ABSENT_PREFIX...]}
ctest=${2:?} build=${3:?}
shift 3
doc=$src/docs/acceptance.md
[ -f "$doc" ] || { echo "FAIL: $doc is missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

grep '^|' "$doc" | tail -n +3 | awk -F'|' '{ print $(NF - 1) }' | grep -o '`[^`]*`' |
  sed -e 's/^`//' -e 's/`$//' >"$work/named"
(cd "$build" && "$ctest" -N) | sed -n 's/^ *Test *#[0-9]*: //p' | sed 's/  # GetParam() = .*$//' >"$work/tests"
[ "$(wc -l <"$work/tests")" -ge 1 ] || { echo "FAIL: ctest -N lists no tests in $build"; exit 1; }
[ "$(wc -l <"$work/named")" -ge 20 ] || { echo "FAIL: $doc names too few tests"; exit 1; }

missing=0 absent=0
while IFS= read -r name; do
  if [[ $name == fuzz.* ]]; then
    [ -f "$src/fuzz/fuzz_${name#fuzz.}.cpp" ] && continue
    echo "FAIL: $name: there is no fuzz/fuzz_${name#fuzz.}.cpp"
    missing=$((missing + 1))
    continue
  fi
  grep -qxF -- "$name" "$work/tests" && continue
  for prefix in "$@"; do
    if [[ $name == "$prefix"* ]]; then
      echo "not built here: $name"
      absent=$((absent + 1))
      continue 2
    fi
  done
  echo "FAIL: $name is not a test of ctest -N"
  missing=$((missing + 1))
done <"$work/named"

if [ $missing -gt 0 ]; then
  echo "$missing of the $(wc -l <"$work/named") tests named in $doc do not exist"
  exit 1
fi
echo "docs/acceptance.md: all $(wc -l <"$work/named") tests named exist ($absent not built here)"
