#!/bin/sh
# A locked drawing survives saving: a rectangle drawn with the palette's
# tool, locked with Object > Lock and saved opens again with the rectangle
# where it was, and still locked (a drag does not move it). Screenshots stay
# in OUT.
#   scrivane_locked_object_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
shot() { import -window root "$out/$1.png"; }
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
region=400x300+250+350

start
xdotool mousemove 14 170 click 1
sleep 1
drag 300 400 500 550
# Object > Lock, then File > Save through Save As.
xdotool mousemove 271 12 click 1
sleep 0.8
xdotool mousemove 290 214 click 1
sleep 0.8
shot locked
xdotool key ctrl+s
tries=0
until xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "no Save As dialog"
  sleep 0.1
done
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$out/locked.qmd"
xdotool key Return
tries=0
until [ -s "$out/locked.qmd" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "nothing saved"
  sleep 0.1
done
sleep 0.5
stop

start "$out/locked.qmd"
shot reopened
convert "$out/locked.png" -crop "$region" +repage "$out/locked-area.png"
convert "$out/reopened.png" -crop "$region" +repage "$out/reopened-area.png"
# The selection handles of the locked one are gone after the reopening.
moved=$(differ "$out/locked-area.png" "$out/reopened-area.png")
echo "the reopened page differs from the saved one in $moved pixels round the rectangle"
[ "$moved" -lt 800 ] || fail "the rectangle is not where it was"
# A drag on the locked rectangle moves nothing.
xdotool mousemove 400 400 click 1
sleep 0.5
drag 400 400 480 470
shot dragged
convert "$out/dragged.png" -crop "$region" +repage "$out/dragged-area.png"
drift=$(differ "$out/reopened-area.png" "$out/dragged-area.png")
echo "a drag changed $drift pixels"
[ "$drift" -lt 800 ] || fail "the rectangle moved: it is not locked"
stop
exit 0
