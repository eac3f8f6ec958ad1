#!/bin/sh
# A text effect on a private display: the text-effects tool picked on the
# palette and dragged on page 1 draws a text effect; a double click on it
# opens its sheet, where the preset "Rilo Spiral" is chosen and the sheet
# confirmed: the page then shows the spiral. The screenshots stay in OUT
# (confirmed.png is the page with the spiral).
#   scrivane_text_effect_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out/settings" || exit 1
out=$(cd "$out" && pwd)
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
  >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
SCRIVANE_REPORT="$out/report.txt" "$program" &
pid=$!
tries=0
until grep -q ready "$out/report.txt" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "no document window"
    kill "$pid" 2>/dev/null
    exit 1
  fi
  sleep 0.1
done
sleep 1
finish() {
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit "$1"
}
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.5
  for s in 1 2 3 4 5; do
    xdotool mousemove $(($1 + ($3 - $1) * s / 5)) $(($2 + ($4 - $2) * s / 5))
    sleep 0.25
  done
  xdotool mouseup 1
  sleep 1
}
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# shot FILE GEOMETRY: the screen's area GEOMETRY (WxH+X+Y) into FILE.
shot() { import -window root -crop "$2" +repage "$1"; }
# wait_change FILE GEOMETRY: waits up to 10 s for the area to differ from FILE.
wait_change() {
  tries=0
  while :; do
    shot "$out/now.png" "$2"
    [ "$(differ "$1" "$out/now.png")" -gt 20 ] 2>/dev/null && return 0
    tries=$((tries + 1))
    [ "$tries" -le 40 ] || return 1
    sleep 0.25
  done
}
wait_for() {
  tries=0
  until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || return 1
    sleep 0.1
  done
}
# Places at the program's first placement on a 1280 x 1024 screen: the
# palette's text-effects button, the page area of the drag, the sheet's
# Effect tab, the preset list's arrow and its "Rilo Spiral" item, OK.
region=420x320+250+350
import -window root "$out/before.png"
xdotool mousemove 14 353 click 1
sleep 1
drag 300 400 600 600
import -window root "$out/drawn.png"
xdotool mousemove 450 500 click --repeat 2 --delay 80 1
wait_for "TextEffects Properties" || { echo "no text-effects sheet after the double click"; finish 1; }
sleep 1
import -window root "$out/sheet.png"
sheet=$(xdotool search --onlyvisible --name "TextEffects Properties" | head -1)
xdotool windowfocus "$sheet" 2>/dev/null
# The Effect page, the one after Position where the sheet opens (Ctrl+Page
# Down); its Presets list by its label's mnemonic, opened on "None": six
# down is "Rilo Spiral". The preset list opens late on a busy or sanitizer
# run: try again until the preset field has changed.
xdotool key ctrl+Next
sleep 1
import -window root "$out/effect-page.png"
picked=0
for attempt in 1 2 3; do
  import -window "$sheet" "$out/sheet-before.png"
  xdotool key alt+p
  sleep 0.3
  xdotool key alt+Down
  sleep 1
  xdotool key --delay 80 Down Down Down Down Down Down Return
  sleep 1
  import -window "$sheet" "$out/sheet-after.png"
  if [ "$(differ "$out/sheet-before.png" "$out/sheet-after.png")" -gt 100 ]; then picked=1; break; fi
done
[ "$picked" -eq 1 ] || { echo "the preset list did not take a choice"; finish 1; }
sleep 1
import -window root "$out/preset.png"
# OK (Return presses the sheet's default button).
xdotool key Return
sleep 1
tries=0
while xdotool search --onlyvisible --name "TextEffects Properties" >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -le 50 ] || { echo "the sheet did not close on OK"; finish 1; }
  sleep 0.1
done
sleep 1
import -window root "$out/confirmed.png"
for shot in before drawn confirmed; do
  convert "$out/$shot.png" -crop "$region" +repage "$out/$shot-area.png"
done
drawn=$(differ "$out/before-area.png" "$out/drawn-area.png")
spiral=$(differ "$out/drawn-area.png" "$out/confirmed-area.png")
# The preset's blue-to-green characters.
coloured=$(convert "$out/confirmed-area.png" -fx '(b>0.5&&r<0.3)||(g>0.3&&r<0.2&&b<0.3)?1:0' -format '%[fx:mean*w*h]' info:)
echo "drawing changed $drawn pixels, the preset $spiral; $coloured coloured pixels"
[ "$drawn" -gt 300 ] || { echo "no text effect shows"; finish 1; }
[ "$spiral" -gt 1000 ] || { echo "the preset did not change the drawing"; finish 1; }
[ "${coloured%.*}" -gt 200 ] || { echo "no coloured spiral shows"; finish 1; }
finish 0
