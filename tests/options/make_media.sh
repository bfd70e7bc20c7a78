#!/usr/bin/env bash
# Makes the tape and disk files of the option tests with the program itself, as a person
# would: a BASIC program typed in and saved.
#
#   make_media.sh KORVANE ROM_DIR tap FILE.tap   10 PRINT "tape ok", saved as "t" LINE 10
#   make_media.sh KORVANE ROM_DIR tzx FILE.tzx   the same tape as a TZX file
#   make_media.sh KORVANE ROM_DIR dsk FILE.dsk   a blank +3 disk with 10 PRINT "disk ok"
#                                                saved on it as "p" LINE 10
#   make_media.sh KORVANE ROM_DIR sna FILE.sna   a 48K snapshot whose screen shows
#   make_media.sh KORVANE ROM_DIR sp FILE.sp     "snapshot ok" (saved with --save-scr) and
#                                                whose program waits at 0x8000 (DI; JR $)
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
sna | sp)
  "$korvane" --headless --rom-dir "$roms" --model 48 --frames 400 --type 'p"snapshot ok"\n' \
    --until-text '0 OK, 0:1' --save-scr "$out.scr" 2>/dev/null
  # The 48 KB from 0x4000: the screen, then DI; JR $ at 0x8000 and, for .sna, the program
  # counter 0x8000 on the stack at 0x9000 (the loader pops it).
  image=$out.ram
  {
    cat "$out.scr"
    head -c $((0x8000 - 0x4000 - 6912)) /dev/zero
    printf '\363\030\376'
    head -c $((0x9000 - 0x8003)) /dev/zero
    printf '\000\200'
    head -c $((0x10000 - 0x9002)) /dev/zero
  } >"$image"
  if [ "$kind" = sna ]; then
    # I; HL' DE' BC' AF'; HL DE BC IY IX; IFF2 (off); R; AF; SP 0x9000; IM 1; border 7.
    { printf '\077'; head -c 18 /dev/zero; printf '\000\000'; head -c 2 /dev/zero
      printf '\000\220\001\007'; cat "$image"; } >"$out"
  else
    # "SP", length 0xC000, start 0x4000; BC DE HL AF IX IY BC' DE' HL' AF'; R, I 0x3F;
    # SP 0x9000, PC 0x8000; two reserved bytes; border 7, a reserved byte; status 0 (DI, IM 1).
    { printf 'SP\000\300\000\100'; head -c 20 /dev/zero; printf '\000\077\000\220\000\200'
      head -c 2 /dev/zero; printf '\007\000\000\000'; cat "$image"; } >"$out"
  fi
  rm -f "$out.scr" "$image"
  ;;
*) echo "make_media.sh: unknown kind $kind" >&2; exit 2 ;;
esac
[ -s "$out" ]
