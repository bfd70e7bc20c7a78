#!/usr/bin/env bash
# korvane --help and the manual page korvane(1) list the same options with the same
# arguments and texts, the same FILE argument and the same exit statuses: both are read
# back (the help's layout, the page's roff) into one line per entry and compared.
#
#   manual_matches_help.sh KORVANE MANUAL_PAGE
set -u
korvane=$1 page=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$korvane" --help >"$tmp/help.txt" || { echo "FAIL: korvane --help failed"; exit 1; }

# The help: "  --name ARG" or "  FILE", then the text on lines indented by 8 spaces; the exit
# statuses in one paragraph "Exit status: 0 done; 1 ...; 3 ... ." wrapped over lines.
awk '
  function flush() { if (head != "") print head "\t" text; head = ""; text = "" }
  /^  (--|FILE)/ { flush(); head = substr($0, 3); next }
  /^        / && head != "" { t = $0; sub(/^ +/, "", t); text = text (text == "" ? "" : " ") t; next }
  { flush() }
  END { flush() }' "$tmp/help.txt" >"$tmp/help-entries.txt"
awk '/^Exit status:/ { on = 1 } on { all = all (all == "" ? "" : " ") $0 } END { print all }' "$tmp/help.txt" |
  sed -e 's/^Exit status: //' -e 's/\.$//' | awk 'BEGIN { RS = "; " } { sub(/\n$/, ""); s = $0; sub(/ .*/, "", s); t = $0; sub(/^[0-9]+ /, "", t); print "status " s "\t" t }' \
  >"$tmp/help-statuses.txt"

# The page: in OPTIONS and ARGUMENTS each ".TP" is followed by the tag line and the text; in
# EXIT STATUS the tag is the status. Fonts and escapes are undone.
unroff() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\e/\\/g'; }
awk '
  function flush() { if (head != "") print prefix head "\t" text; head = ""; text = "" }
  /^\.SH / { flush(); sec = substr($0, 5); next }
  sec != "OPTIONS" && sec != "ARGUMENTS" && sec != "EXIT STATUS" { next }
  /^\.TP/ { flush(); tag = 1; next }
  /^\./ { flush(); next }
  tag { head = $0; tag = 0; prefix = (sec == "EXIT STATUS" ? "status " : ""); next }
  head != "" { text = text (text == "" ? "" : " ") $0 }
  END { flush() }' "$page" | unroff >"$tmp/page-all.txt"
grep -v '^status ' "$tmp/page-all.txt" >"$tmp/page-entries.txt"
grep '^status ' "$tmp/page-all.txt" >"$tmp/page-statuses.txt"

fail=0
for kind in entries statuses; do
  if ! diff -u "$tmp/help-$kind.txt" "$tmp/page-$kind.txt"; then
    echo "FAIL: the help's and the manual page's $kind differ (- help, + page)"
    fail=1
  fi
done
options=$(grep -c '^--' "$tmp/help-entries.txt")
statuses=$(wc -l <"$tmp/help-statuses.txt")
echo "help and page: $options options, the FILE argument, $statuses exit statuses"
grep -q '^--headless	' "$tmp/help-entries.txt" || { echo "FAIL: no --headless read from the help"; fail=1; }
grep -q '^FILE	' "$tmp/help-entries.txt" || { echo "FAIL: no FILE read from the help"; fail=1; }
[ "$options" -ge 10 ] && [ "$statuses" -ge 2 ] || { echo "FAIL: too little read back"; fail=1; }
exit $fail
