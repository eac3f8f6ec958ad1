#!/bin/sh
# The program on a private display with fresh settings: it opens with
# EasyStart; choosing the one document of the Documents folder opens it.
# Then Help, About shows the box, and two screenshots a second apart show
# the credits moved. The screenshots stay in OUT.
#   scrivane_easy_start_test.sh WITH-XVFB PROGRAM OUT DOCUMENT
set -u
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$1" "$0" "$@"
fi
program=$2
out=$3
document=$4
rm -rf "$out"
mkdir -p "$out/docs" "$out/settings" || exit 1
cp "$document" "$out/docs/Letter.qmd" || exit 1
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"Documents"="%s"\n' "$out/docs" \
  >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
report="$out/report.txt"
SCRIVANE_REPORT="$report" "$program" >"$out/log.txt" 2>&1 &
pid=$!
fail() {
  echo "$1" >&2
  import -window root "$out/failed.png" 2>/dev/null
  kill "$pid" 2>/dev/null
  exit 1
}
# Waits until `xdotool search --name NAME` finds a window; prints its id.
wait_window() {
  tries=0
  while :; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && return 1
    sleep 0.1
  done
}
easy=$(wait_window '^EasyStart$') || fail "no EasyStart window"
sleep 1
import -window root "$out/easy_start.png"
# EasyStart belongs to the main window, so a window manager keeps it in
# front of it, and it is modal.
owner=$(xprop -id "$easy" WM_TRANSIENT_FOR | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
[ -n "$owner" ] || fail "EasyStart has no owner window"
name=$(xprop -id "$owner" WM_NAME | sed -n 's/.*= "\(.*\)"$/\1/p')
case "$name" in Scrivane*) ;; *) fail "EasyStart is owned by \"$name\", not the main window" ;; esac
xprop -id "$easy" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "EasyStart is not modal"
# The Templates picture shows its template text as a tooltip when the pointer rests on it.
set -- $("$(dirname "$program")/dialog_layout" 1579 | awk '$1 == 1277 { print $2, $3, $4, $5; exit }')
xdotool mousemove --window "$easy" $((($1 + $3) / 2)) $((($2 + $4) / 2))
sleep 0.2
xdotool mousemove --window "$easy" $((($1 + $3) / 2 + 1)) $((($2 + $4) / 2 + 1))
sleep 2
import -window root "$out/easy_start_tip.png"
tip=$(compare -metric AE "$out/easy_start.png" "$out/easy_start_tip.png" null: 2>&1 | cut -d' ' -f1)
[ "${tip:-0}" -gt 200 ] || fail "no tooltip over the Templates picture"
# A double click on the first row of the documents list, below its column
# heading, where the program lays the template's list out.
set -- $("$(dirname "$program")/dialog_layout" 1579 | awk '$1 == 1014 { print $2, $3; exit }')
[ $# -eq 2 ] || fail "the EasyStart template has no documents list"
xdotool mousemove --window "$easy" $(($1 + 30)) $(($2 + 40)) click --repeat 2 --delay 120 1
tries=0
until grep -q ready "$report" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "EasyStart did not close"
  sleep 0.1
done
sleep 1
import -window root "$out/document.png"
xdotool search --name 'Letter' >/dev/null 2>&1 || fail "the chosen document did not open"
# Help, About: the menu's last item.
xdotool mousemove 440 12 click 1
sleep 0.5
xdotool mousemove 500 88 click 1
about=$(wait_window '^About Scrivane$') || fail "no About box"
sleep 0.5
import -window "$about" "$out/about_1.png"
sleep 1
import -window "$about" "$out/about_2.png"
import -window root "$out/about_screen.png"
moved=$(compare -metric AE "$out/about_1.png" "$out/about_2.png" null: 2>&1)
[ "${moved%% *}" != 0 ] 2>/dev/null || fail "the credits did not move ($moved)"
# OK closes the box (Return presses it).
xdotool windowfocus "$about" 2>/dev/null
xdotool key Return
tries=0
while xdotool search --onlyvisible --name '^About Scrivane$' >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "the About box did not close"
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
