#!/usr/bin/env bash
# The manual page formats without a warning from groff (package groff-base), and the
# formatted page has the sections a reader looks for.
#
#   manual_formats.sh MANUAL_PAGE
set -u
page=$1
if ! command -v groff >/dev/null 2>&1; then echo "SKIPPED: needs groff (groff-base), which is not installed"; exit 77; fi
warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL: groff warns:"
  echo "$warnings"
  exit 1
fi
text=$(groff -man -Tascii -P-c -P-b -P-u "$page" 2>&1)
fail=0
for heading in NAME SYNOPSIS DESCRIPTION ARGUMENTS OPTIONS KEYS MENU 'ROM IMAGES' FILES ENVIRONMENT 'EXIT STATUS'; do
  grep -q "^$heading\$" <<<"$text" || { echo "FAIL: no section $heading"; fail=1; }
done
for key in 'Run mode' 'Monitor mode'; do
  grep -q "^   $key\$" <<<"$text" || { echo "FAIL: no subsection $key"; fail=1; }
done
grep -q 'korvane - a ZX Spectrum emulator' <<<"$text" || { echo "FAIL: the NAME line is not there"; fail=1; }
[ $fail = 0 ] && echo "the page formats cleanly: $(wc -l <<<"$text") lines"
exit $fail
