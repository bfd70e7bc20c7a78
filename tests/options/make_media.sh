#!/usr/bin/env bash
# Makes the tape and disk files of the option tests with the program itself, as a person
# would: a BASIC program typed in and saved.
#
#   make_media.sh KORVANE ROM_DIR tap FILE.tap   10 PRINT "tape ok", saved as "t" LINE 10
#   make_media.sh KORVANE ROM_DIR tzx FILE.tzx   the same tape as a TZX file
#   make_media.sh KORVANE ROM_DIR dsk FILE.dsk   a blank +3 disk with 10 PRINT "disk ok"
#                                                saved on it as "p" LINE 10
set -eu
korvane=$1 roms=$2 kind=$3 out=$4
case $kind in
tap)
  # SAVE "t" LINE 10 on the 48K: s is SAVE, {CS+SS}{SS+3} is LINE in extended mode; the x
  # answers "Start tape, then press any key".
  "$korvane" --headless --rom-dir "$roms" --model 48 --frames 3000 --save-tape "$out" \
    --type '10p"tape ok"\ns"t"{CS+SS}{SS+3}10\nx' --until-text '0 OK, 0:1' 2>/dev/null
  ;;
tzx)
  # TZX: the signature "ZXTape!", 0x1A, version 1.20; then each TAP record (a 16-bit
  # length and the bytes) as a standard speed data block, ID 0x10, with a pause of
  # 1000 ms after it.
  tap=$out.tap
  "$0" "$korvane" "$roms" tap "$tap"
  size=$(stat -c %s "$tap")
  {
    printf 'ZXTape!\032\001\024'
    offset=0
    while [ "$offset" -lt "$size" ]; do
      read -r low high < <(od -An -tu1 -j "$offset" -N 2 "$tap")
      length=$((low + 256 * high))
      printf '\020\350\003'
      tail -c +$((offset + 1)) "$tap" | head -c $((length + 2))
      offset=$((offset + length + 2))
    done
  } >"$out"
  rm -f "$tap"
  ;;
dsk)
  "$korvane" --headless --rom-dir "$roms" --model plus3 --new-disk "$out" --frames 3000 \
    --type '{CS+6}\n\n\n10 print "disk ok"\nsave "p" line 10\n' --until-text '0 OK, 0:1' 2>/dev/null
  ;;
*) echo "make_media.sh: unknown kind $kind" >&2; exit 2 ;;
esac
[ -s "$out" ]
