#!/bin/sh
# Drawing on a private display: the rectangle tool picked on the palette and
# dragged on page 1 draws a rectangle with its handles; a corner handle
# dragged resizes it and Ctrl+Z puts it back; a double click on it opens
# its inspector, where a new width on the Position page widens it on the
# page. The screenshots stay in OUT.
#   scrivane_drawing_test.sh PROGRAM OUT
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
# A press, five steps and a release, with generous pauses: a loaded machine
# (or a sanitizer build) lags behind.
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
# The page area around the rectangle at the program's first placement (a
# 1280 x 1024 screen); the palette's rectangle button.
region=400x300+250+350
import -window root "$out/before.png"
xdotool mousemove 14 170 click 1
sleep 1
drag 300 400 500 550
import -window root "$out/drawn.png"
drag 500 550 580 620
import -window root "$out/resized.png"
xdotool key ctrl+z
sleep 1
import -window root "$out/undone.png"
for shot in before drawn resized undone; do
  convert "$out/$shot.png" -crop "$region" +repage "$out/$shot-area.png"
done
drawn=$(differ "$out/before-area.png" "$out/drawn-area.png")
resized=$(differ "$out/drawn-area.png" "$out/resized-area.png")
undone=$(differ "$out/drawn-area.png" "$out/undone-area.png")
echo "drawing changed $drawn pixels, the resize $resized; after Ctrl+Z $undone differ"
[ "$drawn" -gt 500 ] || { echo "no rectangle shows"; finish 1; }
[ "$resized" -gt 300 ] || { echo "the handle did not resize the rectangle"; finish 1; }
[ "$undone" -le 40 ] || { echo "Ctrl+Z did not put the rectangle back"; finish 1; }
# A double click on the selected rectangle's edge opens its inspector.
xdotool mousemove 400 400 click --repeat 2 --delay 80 1
tries=0
until xdotool search --onlyvisible --name "Properties" >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -le 50 ] || { echo "no inspector after the double click"; finish 1; }
  sleep 0.1
done
# The sheet aside, clear of the page area; a new width on its Position page
# (From left, From top, Width, Height) moves the rectangle's right handles.
sheet=$(xdotool search --onlyvisible --name "Properties" | head -1)
xdotool windowmove "$sheet" 860 620
sleep 1
import -window root "$out/inspector.png"
xdotool windowfocus "$sheet"
sleep 0.3
xdotool key Tab Tab
xdotool type --delay 50 "3"
xdotool key Tab
convert "$out/inspector.png" -crop "$region" +repage "$out/inspector-area.png"
# A slow (sanitizer) build may take a while to repaint.
tries=0
while :; do
  sleep 0.5
  import -window root "$out/width.png"
  convert "$out/width.png" -crop "$region" +repage "$out/width-area.png"
  widened=$(differ "$out/inspector-area.png" "$out/width-area.png")
  tries=$((tries + 1))
  [ "$widened" -le 200 ] && [ "$tries" -lt 10 ] || break
done
echo "the new width changed $widened pixels"
[ "$widened" -gt 200 ] || { echo "the new width did not move the rectangle"; finish 1; }
finish 0
