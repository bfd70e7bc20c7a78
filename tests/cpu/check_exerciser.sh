#!/bin/sh
# check_exerciser.sh CPUTEST PROGRAM.COM GROUPS
# Runs an instruction exerciser (zexdoc, zexall) under korvane-cputest --cpm, showing its
# output, and passes only when it completes with every one of its GROUPS groups "OK" and
# none "ERROR".
cputest=$1 program=$2 groups=$3
if [ ! -f "$program" ]; then
  echo "SKIP: needs $program, which is absent"
  exit 77
fi
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
"$cputest" --cpm "$program" > "$output"
status=$?
cat "$output"
ok=$(grep -c '\.\. *OK *$' "$output")
errors=$(grep -c 'ERROR' "$output")
if [ "$status" -ne 0 ] || ! grep -q 'Tests complete' "$output"; then
  echo "FAIL: the exerciser did not complete"
  exit 1
fi
if [ "$errors" -ne 0 ] || [ "$ok" -ne "$groups" ]; then
  echo "FAIL: $ok of $groups groups OK, $errors ERROR"
  exit 1
fi
echo "PASS: all $groups groups OK"
