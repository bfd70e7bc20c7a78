#!/usr/bin/env bash
# The +3 disk from the command line, as a user does it: `korvane --new-disk` makes a blank
# disk and inserts it; +3 BASIC saves a program to it and catalogues it; a second run with
# the same disk loads the program back and lists it. The image stays a standard +3 DSK with
# the file in its directory, and loading changes nothing in it.
#
#   new_disk_round_trip.sh KORVANE ROM_DIR
#
# Status 77 (skipped) without the +3 ROM image.
set -u
korvane=$1 roms=$2
if [ ! -e "$roms/plus3.rom" ]; then
  echo "SKIPPED: needs $roms/plus3.rom, which is absent"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
cd "$tmp"
fail=0
check() {  # check WHAT_IS_WRONG_IF_IT_FAILS COMMAND...
  if ! "${@:2}"; then echo "FAIL: $1"; fail=1; fi
}

# The editor reads no keys while it takes a line in, and none while a disk command runs (about
# two seconds: the drive's motor has to come up to speed). The typer waits a little after each
# ENTER; spare ENTERs, which do nothing on an empty line, fill the rest of that time.
spare='\n\n\n\n'
menu='{CS+6}\n\n\n'  # the menu's second line, "+3 BASIC"

"$korvane" --headless --rom-dir "$roms" --model plus3 --new-disk disk.dsk --frames 3000 \
  --type "${menu}10 print \"korvane disk\"\n\nsave \"a:test\"\n${spare}cat \"a:\"\n" \
  --until-text "K free" --screen-text >save.txt 2>err.txt
status=$?
echo "--- save and catalogue: status $status"; cat save.txt err.txt
check "the first run ended with status $status" [ "$status" = 0 ]
check "CAT does not list TEST" grep -Eq '^TEST    \.      1K *$' save.txt

# A standard DSK of 40 tracks of 0x1300 bytes, one side; the directory (track 1, sector 1)
# holds TEST for user 0.
check "the image is not 256 + 40 * 0x1300 bytes" [ "$(stat -c %s disk.dsk)" = 194816 ]
check "the image lost its DSK header" [ "$(head -c 8 disk.dsk)" = "MV - CPC" ]
entry=$(dd if=disk.dsk bs=1 skip=$((256 + 0x1300 + 256)) count=12 2>/dev/null | od -An -c | tr -s ' ')
check "the directory's first entry is not TEST ($entry)" [ "$entry" = ' \0 T E S T ' ]
cp disk.dsk saved.dsk

"$korvane" --headless --rom-dir "$roms" --model plus3 --frames 1500 \
  --type "${menu}load \"a:test\"\n${spare}list\n" --screen-text disk.dsk >load.txt 2>err.txt
status=$?
echo "--- load and list: status $status"; cat load.txt err.txt
check "the second run ended with status $status" [ "$status" = 0 ]
grep -A1 -E '^list *$' load.txt >listed.txt  # LIST's own output: the line under the command
check "LIST does not show the program" grep -Eq '^  10 PRINT "korvane disk" *$' listed.txt
check "loading changed the image" cmp -s disk.dsk saved.dsk
exit $fail
