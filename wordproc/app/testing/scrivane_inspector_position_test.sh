#!/bin/sh
# The object inspector in the rulers' frame, in the program on a private
# display: a rectangle drawn from ruler 2.45 in shows about that on its
# Position page (Object > Properties, Alt+Enter); "1.00 in" typed into From
# left moves it so that the printed page has its left edge one inch from the
# paper's edge, where the ruler reads 1. Screenshots stay in OUT.
#   scrivane_inspector_position_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
await_flags=--onlyvisible
program_check_settings
printf '\r\n' >"$out/boxed.txt"
# The column of the first dark pixel of row y of a picture from column x
# on, or nothing.
first_dark() {
  convert "$1" -crop "2000x1+$3+$2" +repage -colorspace gray txt:- |
    awk -v from="$3" -F'[,:() ]+' '/^[0-9]/ { if ($4 + 0 < 100) { print $1 + from; exit } }'
}

start "$out/boxed.txt"
# The rectangle tool, then a drag from 2.45 in across (the ruler's 0 is at
# x 65, 96 pixels an inch at 100 %).
xdotool mousemove 14 170 click 1
sleep 0.5
xdotool mousemove 300 500 mousedown 1
sleep 0.2
xdotool mousemove 350 550
sleep 0.2
xdotool mousemove 400 600
sleep 0.2
xdotool mouseup 1
sleep 0.5
xdotool key alt+Return
await ".*Properties"
import -window root "$out/inspector.png"
# The sheet opens with From left's text selected.
xdotool windowfocus "$(xdotool search --onlyvisible --name "Properties" | head -1)"
sleep 0.3
xdotool type --delay 30 "1.00 in"
xdotool key Tab
sleep 0.3
import -window root "$out/from-left.png"
xdotool key Return  # OK
await ".*Properties" gone
import -window root "$out/moved.png"
xdotool key Escape
sleep 0.3
xdotool key ctrl+p
await Print
xdotool key Return
tries=0
until [ -s "$out/boxed.pdf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "nothing printed"
  sleep 0.1
done
sleep 0.5
stop
# At 72 pixels an inch the page's row through the box: its left edge at 72.
pdftoppm -png -r 72 -f 1 -l 1 -singlefile "$out/boxed.pdf" "$out/page"
edge=$(first_dark "$out/page.png" 310 0)
echo "the printed box's left edge at $edge pixels (72 an inch)"
[ -n "$edge" ] && [ "$edge" -ge 70 ] && [ "$edge" -le 74 ] || fail "the box is not one inch from the page's edge"
exit 0
