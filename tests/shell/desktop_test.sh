#!/usr/bin/env bash
# The desktop program in a real window under Xvfb: xdotool presses keys and chooses menu
# items, screenshots are checked by pixels.
#
#   desktop_test.sh KORVANE ROM_DIR SCENARIO
#
# The screen is 640 x 480, so the program's full screen shows the picture at scale 1 and
# every control is where the layout puts it. Skips (status 77) with the reason when
# xvfb-run, xdotool, ImageMagick or the ROM images are missing.
set -u
korvane=$1 roms=$2 scenario=$3
for tool in xvfb-run xdotool import convert; do
  if ! command -v $tool >/dev/null 2>&1; then echo "SKIPPED: needs $tool, which is not installed"; exit 77; fi
done
if [ ! -f "$roms/48.rom" ]; then echo "SKIPPED: needs $roms/48.rom, which is absent"; exit 77; fi
if [ -z "${KORVANE_IN_XVFB:-}" ]; then
  export KORVANE_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$0" "$@"
fi

tmp=$(mktemp -d)
pid=''
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "${KORVANE_KEEP:-}" ] && cp "$tmp"/*.png "$KORVANE_KEEP"/ 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
cd "$tmp"
fail() { echo "FAIL: $*"; [ -f "$tmp/err.txt" ] && cat "$tmp/err.txt"; exit 1; }

start() {  # start [ARGS...]: the program with the settings file $tmp/K.ini
  "$korvane" --rom-dir "$roms" --config "$tmp/K.ini" "$@" 2>"$tmp/err.txt" &
  pid=$!
  for _ in $(seq 50); do
    xdotool search --name '^Korvane$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1.2
  kill -0 "$pid" 2>/dev/null || fail "the program did not start"
}
shot() { import -window root "$tmp/$1.png"; }
# pixel NAME X Y: "R G B" of one pixel of a screenshot
pixel() { convert "$tmp/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | tail -1 | sed -E 's/^[^(]*\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3/'; }
tap() { xdotool keydown "$1"; sleep 0.08; xdotool keyup "$1"; sleep 0.12; }
click() { xdotool mousemove "$1" "$2"; sleep 0.15; xdotool click 1; sleep 0.4; }
menu_colour='230 230 230'
is_black() { [ "$(pixel "$1" "$2" "$3")" = "0 0 0" ]; }

# cell_is NAME COLUMN ROW CHAR: the Spectrum character cell in the full-screen picture
# (each Spectrum pixel drawn 2 x 2, the paper from surface column 64 and row 48) shows CHAR
# in the ROM font, ink darker than paper.
cell_is() {
  local x=$((64 + 16 * $2)) y=$((48 + 16 * $3)) code offset bits want
  code=$(printf '%d' "'$4")
  offset=$((0x3D00 + (code - 32) * 8))
  want=$(od -An -tu1 -j $offset -N8 "$roms/48.rom" | tr -s ' ' '\n' | grep -v '^$' | tr '\n' ' ')
  bits=$(convert "$tmp/$1.png" -crop "16x16+$x+$y" +repage -sample 8x8 -colorspace Gray -depth 8 txt:- |
    awk -F'[ ,:()]+' 'NR > 1 { v = $4; x = $1; y = $2; if (v < 100) row[y] += 2 ^ (7 - x) }
                      END { for (i = 0; i < 8; i++) printf "%d ", row[i] + 0 }')
  [ "$bits" = "$want" ]
}
text_at() {  # text_at NAME COLUMN ROW TEXT
  local i
  for ((i = 0; i < ${#4}; i++)); do
    local c=${4:$i:1}
    [ "$c" = " " ] && continue
    cell_is "$1" $(($2 + i)) "$3" "$c" || return 1
  done
}
quit_with_yes() {
  tap F12
  sleep 0.3
  tap y
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program is still running after Yes"
  wait "$pid"; local status=$?
  pid=''
  [ $status = 0 ] || fail "exit status $status"
}
# Options > Options, the Display page opens first
open_options() { click 180 8; click 190 30; sleep 0.3; }
scanline_box=(101 262) ok_button=(410 361) cancel_button=(498 361)
# A row of the picture's paper (the 48K's white) and the odd row under it.
paper_row=200

case $scenario in
monitor_menu)
  start
  shot monitor
  [ "$(pixel monitor 600 8)" = "$menu_colour" ] || fail "no menu bar over rows 0-17: $(pixel monitor 600 8)"
  # Row 17 is the bar's lower edge; the monitor's own picture starts at row 18.
  [ "$(pixel monitor 600 16)" = "$menu_colour" ] || fail "the menu bar ends above row 16"
  [ "$(pixel monitor 600 17)" != "$(pixel monitor 600 18)" ] || fail "the menu bar ends above row 17"
  [ "$(pixel monitor 600 18)" != "$menu_colour" ] || fail "the menu bar covers row 18"
  click 20 8  # File
  shot file_menu
  [ "$(pixel file_menu 185 40)" = "$(pixel file_menu 185 150)" ] || fail "the File menu did not open"
  [ "$(pixel file_menu 185 40)" != "$(pixel monitor 185 40)" ] || fail "the File menu did not open"
  tap Escape
  ;;
run_48k_typing)
  printf '[Settings]\nSpectrumModel=0\n' >K.ini
  start
  tap F2
  sleep 3  # the 48K's start-up
  for k in p 2 ctrl+k 2 Return; do tap $k; done
  sleep 1
  shot run
  [ "$(pixel run 600 8)" != "$menu_colour" ] || fail "the menu bar shows in run mode"
  text_at run 0 0 "4" || fail "PRINT 2+2 does not show 4"
  tap Escape
  sleep 0.5
  shot back
  [ "$(pixel back 600 8)" = "$menu_colour" ] || fail "Esc did not return to the monitor"
  ;;
insert_tape)
  # A tape of our own: a BASIC program saved with LINE 10 that prints "tape ok".
  "$korvane" --headless --model 48 --rom-dir "$roms" --frames 3000 --save-tape "$tmp/t.tap" \
    --type '10p"tape ok"\ns"t"{CS+SS}{SS+3}10\nx' --until-text '0 OK, 0:1' 2>/dev/null || fail "could not make the tape"
  printf '[Settings]\nSpectrumModel=0\nTapePath=%s\n' "$tmp/t.tap" >K.ini
  start
  click 20 8    # File
  click 40 108  # Insert tape: the file dialog proposes t.tap in its folder
  shot dialog
  tap Return
  sleep 1  # the monitor takes keys again once the request is over (its 500 ms poll)
  tap F2
  sleep 3
  for k in j ctrl+p ctrl+p Return; do tap $k; done  # LOAD ""
  sleep 2
  shot loaded
  text_at loaded 0 2 "tape ok" || fail "the tape did not load and run"  # under "Program: t"
  ;;
options_scanlines | options_cancel)
  printf '[Settings]\nSpectrumModel=0\nScanlines=0\n' >K.ini
  start
  open_options
  click "${scanline_box[@]}"
  if [ $scenario = options_scanlines ]; then click "${ok_button[@]}"; else click "${cancel_button[@]}"; fi
  sleep 1  # the request's 500 ms poll: keys that come before it ends are dropped
  tap F2
  sleep 2.5
  shot run
  is_black run 320 $paper_row && fail "an even row is black"
  if [ $scenario = options_scanlines ]; then
    is_black run 320 $((paper_row + 1)) || fail "the odd row is not black with scanlines on"
    is_black run 100 $((paper_row + 3)) || fail "the odd row is not black with scanlines on"
  else
    is_black run 320 $((paper_row + 1)) && fail "Cancel left scanlines on"
  fi
  tap Escape
  sleep 0.5
  quit_with_yes
  want=0; [ $scenario = options_scanlines ] && want=1
  grep -qx "Scanlines=$want" K.ini || fail "the settings file holds $(grep Scanlines K.ini)"
  ;;
close_question)
  start
  shot before
  tap F12
  sleep 0.3
  shot question
  [ "$(pixel question 320 240)" != "$(pixel before 320 240)" ] || fail "no question shown"
  tap n
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || fail "No ended the program"
  shot after_no
  [ "$(pixel after_no 320 240)" = "$(pixel before 320 240)" ] || fail "the question stayed after No"
  [ -e K.ini ] && fail "the settings were written before the end"
  quit_with_yes
  printf '[Settings]\nSpectrumModel=1\nScanlines=0\nRoundEdges=0\nVideo Update=2\nSnapshotPath=\nTapePath=\nDiskPath=\n' >want.ini
  diff want.ini K.ini || fail "the settings file is not as expected"
  ;;
*) echo "unknown scenario $scenario"; exit 2 ;;
esac
echo "passed: $scenario"
