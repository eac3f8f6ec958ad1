#!/bin/sh
# The Options sheet in the program on a private display: Tools > Options...
# opens the sheet on its View page; the Spelling, File, Toolbars and
# Keyboard pages are looked at; closed on the File page, the sheet opens there again; unchecking
# "&Text frames" on the View page, then OK and File > Exit, stores 1 under
# "ShowTextFrameGuides" in the settings; View > Toolbars... and its
# Customize button open the sheet on its Toolbars page. Screenshots of the pages stay in
# OUT.
#   scrivane_options_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
printf 'A line of text under the options.\r\n' >"$out/plain.txt"

# Waits until a visible window is named NAME; prints its id.
window() {
  tries=0
  until id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "no window named $1"
    sleep 0.1
  done
  echo "$id"
}
# Tools > Options...
options() {
  xdotool mousemove 324 12 click 1
  sleep 1
  xdotool mousemove 360 290 click 1
  sheet=$(window '^Options$')
  sleep 1
}
# Clicks the sheet's OK or Cancel (from its lower right corner).
button() {
  eval "$(xdotool getwindowgeometry --shell "$sheet")"
  if [ "$1" = ok ]; then x=$((WIDTH - 137)); else x=$((WIDTH - 44)); fi
  xdotool mousemove --window "$sheet" "$x" $((HEIGHT - 23)) click 1
  sleep 1
}
# The sheet alone as a picture.
shot() {
  import -window "$sheet" "$out/$1.png"
}

start "$out/plain.txt"
options
shot options-view
xdotool key ctrl+Page_Down
sleep 0.8
shot options-spelling
xdotool key ctrl+Page_Down
sleep 0.8
shot options-file
xdotool key ctrl+Page_Down
sleep 0.8
shot options-toolbars
xdotool key ctrl+Page_Down
sleep 0.8
shot options-keyboard
# Each page shows something of its own.
for page in toolbars keyboard; do
  different=$(compare -metric AE -fuzz 10% "$out/options-file.png" "$out/options-$page.png" null: 2>&1)
  [ "${different%% *}" -gt 500 ] 2>/dev/null || fail "the $page page did not show"
done
xdotool key ctrl+Page_Up
sleep 0.5
xdotool key ctrl+Page_Up
sleep 0.8
button cancel
xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 && fail "Cancel did not close the sheet"
options
shot options-reopened
# The reopened sheet shows the File page as it was left.
different=$(compare -metric AE -fuzz 10% "$out/options-file.png" "$out/options-reopened.png" null: 2>&1)
echo "pixels that differ from the File page: $different"
[ "${different%% *}" -lt 500 ] 2>/dev/null || fail "the sheet did not open on the page last used"

xdotool key ctrl+Page_Up
sleep 0.5
xdotool key ctrl+Page_Up
sleep 0.8
xdotool key alt+t
sleep 0.3
shot options-view-changed
button ok
import -window root "$out/after-options.png"
xdotool search --onlyvisible --name '^Options$' >/dev/null 2>&1 && fail "OK did not close the sheet"
# View > Toolbars..., then its Customize button opens Options on the
# Toolbars page.
xdotool mousemove 102 12 click 1
sleep 1
xdotool mousemove 130 104 click 1
bars=$(window '^Toolbars$') || exit 1
sleep 0.8
import -window "$bars" "$out/toolbars-dialog.png"
xdotool mousemove --window "$bars" 300 100 click 1
sheet=$(window '^Options$') || exit 1
sleep 1
shot options-customize
# The page's first lines say which page is open: its heading and the first
# bar's check box (the focus may stand on another control than before, and
# the sheet's width may differ).
for shot in options-toolbars options-customize; do
  convert "$out/$shot.png" -crop 180x45+8+52 +repage "$out/$shot-top.png"
done
different=$(compare -metric AE -fuzz 10% "$out/options-toolbars-top.png" "$out/options-customize-top.png" null: 2>&1)
echo "pixels of the page's first lines that differ from the Toolbars page: $different"
[ "${different%% *}" -lt 500 ] 2>/dev/null || fail "Customize did not open Options on the Toolbars page"
button cancel
# File > Exit writes the settings. The view settings changed the document:
# its question about saving is answered No.
xdotool key alt+f
sleep 0.5
xdotool key x
tries=0
answered=
while kill -0 "$pid" 2>/dev/null; do
  if [ -z "$answered" ] && xdotool search --onlyvisible --name '^Scrivane$' >/dev/null 2>&1; then
    sleep 0.3
    xdotool key alt+n
    answered=1
  fi
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "File > Exit did not end the program"
  sleep 0.1
done
wait "$pid"
code=$?
pid=
[ "$code" = 0 ] || fail "the program ended with code $code"
settings=$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg
grep -q '"ShowTextFrameGuides"=dword:00000001' "$settings" || fail "the frame guides were not stored hidden"
echo "Options: five pages shown, reopened on the page last used, frame guides stored hidden"
exit 0
