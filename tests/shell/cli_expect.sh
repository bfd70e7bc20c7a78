#!/usr/bin/env bash
# Runs one command line of the real program and checks what it did.
#
#   cli_expect.sh [--needs FILE]... [--status N] [--stdout-line REGEX] [--stderr REGEX]
#                 [--stderr-lines N] [--creates FILE] [--absent FILE] [--setup CMD]
#                 [--min-seconds S] -- COMMAND...
#
# The command runs in a fresh temporary folder, which is also its HOME, XDG_CONFIG_HOME and
# XDG_DATA_HOME, so that no settings or ROM images of the user take part; @TMP@ in any
# argument stands for that folder. A --needs file that is absent skips the test (status 77)
# with the reason. --min-seconds: the command takes at least S seconds (a paced run).
set -u
needs=() status=0 stdout_line='' stderr_re='' stderr_lines='' creates=() absent=() setup='' min_seconds=''
while [ $# -gt 0 ]; do
  case "$1" in
    --needs) needs+=("$2"); shift 2 ;;
    --status) status=$2; shift 2 ;;
    --stdout-line) stdout_line=$2; shift 2 ;;
    --stderr) stderr_re=$2; shift 2 ;;
    --stderr-lines) stderr_lines=$2; shift 2 ;;
    --creates) creates+=("$2"); shift 2 ;;
    --absent) absent+=("$2"); shift 2 ;;
    --setup) setup=$2; shift 2 ;;
    --min-seconds) min_seconds=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "cli_expect.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for f in "${needs[@]+"${needs[@]}"}"; do
  if [ ! -e "$f" ]; then
    echo "SKIPPED: needs $f, which is absent"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
args=()
for a in "$@"; do args+=("${a//@TMP@/$tmp}"); done
stdout_line=${stdout_line//@TMP@/$tmp}
stderr_re=${stderr_re//@TMP@/$tmp}
cd "$tmp"
if [ -n "$setup" ]; then bash -c "${setup//@TMP@/$tmp}" || { echo "setup failed"; exit 1; }; fi
started=$(date +%s%N)
"${args[@]}" >"$tmp/out.txt" 2>"$tmp/err.txt"
got=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
fail=0
echo "--- command: ${args[*]}"
echo "--- status $got after $elapsed_ms ms"; echo "--- stdout"; cat "$tmp/out.txt"; echo "--- stderr"; cat "$tmp/err.txt"; echo "---"
if [ "$got" != "$status" ]; then echo "FAIL: exit status $got, expected $status"; fail=1; fi
if [ -n "$stdout_line" ] && ! grep -Eq -- "^${stdout_line}\$" "$tmp/out.txt"; then
  echo "FAIL: no line of standard output matches ^${stdout_line}\$"; fail=1
fi
if [ -n "$stderr_re" ] && ! grep -Eq -- "$stderr_re" "$tmp/err.txt"; then
  echo "FAIL: standard error does not match $stderr_re"; fail=1
fi
if [ -n "$stderr_lines" ] && [ "$(wc -l <"$tmp/err.txt")" != "$stderr_lines" ]; then
  echo "FAIL: standard error has $(wc -l <"$tmp/err.txt") lines, expected $stderr_lines"; fail=1
fi
if [ -n "$min_seconds" ] && [ "$elapsed_ms" -lt "$(awk -v s="$min_seconds" 'BEGIN { print int(s * 1000) }')" ]; then
  echo "FAIL: the command took $elapsed_ms ms, expected at least $min_seconds s"; fail=1
fi
for f in "${creates[@]+"${creates[@]}"}"; do
  f=${f//@TMP@/$tmp}
  if [ ! -s "$f" ]; then echo "FAIL: $f was not written"; fail=1; fi
done
for f in "${absent[@]+"${absent[@]}"}"; do
  f=${f//@TMP@/$tmp}
  if [ -e "$f" ]; then echo "FAIL: $f should not exist"; fail=1; fi
done
exit $fail
