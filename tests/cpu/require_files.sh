#!/bin/sh
# require_files.sh FILE... -- COMMAND ARGS...
# Runs the command when every file is present; otherwise says which is absent and exits 77,
# which CTest reports as a skipped test.
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  if [ ! -f "$1" ]; then
    echo "SKIP: needs $1, which is absent"
    exit 77
  fi
  shift
done
[ "$1" = "--" ] && shift
exec "$@"
