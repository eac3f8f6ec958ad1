#!/bin/sh
# The Options sheet's Commands page on a private display: Spell Check
# dragged off the Standard bar is gone from it, and still gone after File >
# Exit and a new start; dragged from the page's Tools buttons back onto the
# bar, it is there again. Screenshots stay in OUT.
#   scrivane_commands_page_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings

# The Standard bar's strip of the screen, and whether two pictures of it differ.
bar=700x26+0+24
strip() { convert "$out/$1.png" -crop "$bar" +repage "$out/$1-bar.png"; }
differ() { compare -metric AE -fuzz 10% "$out/$1-bar.png" "$out/$2-bar.png" null: 2>&1 | cut -d' ' -f1; }
shot() { import -window root "$out/$1.png"; strip "$1"; }
# Tools > Options..., then its Commands page (the fifth; the sheet opens on
# the first).
commands_page() {
  at 324 12 0.8
  at 360 290 0
  await Options
  sheet=$(dialog_window Options)
  xdotool windowfocus "$sheet" 2>/dev/null
  for page in 1 2 3 4; do
    xdotool key ctrl+Next
    sleep 0.4
  done
  sleep 0.5
}
# drag X1 Y1 X2 Y2: presses at one point of the screen, lets go at the other.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.3
  xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.2
  xdotool mousemove "$3" "$4"
  sleep 0.3
  xdotool mouseup 1
  sleep 1
}
# Ends the program by File > Exit, answering No to saving.
quit() {
  xdotool key alt+f
  sleep 0.5
  xdotool key x
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    if xdotool search --onlyvisible --name '^Scrivane$' >/dev/null 2>&1; then xdotool key alt+n; fi
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "File > Exit did not end the program"
    sleep 0.1
  done
  pid=
}

start
shot start
# The Spell Check button: its tooltip's command, found by its place on the bar.
spell_x=${SCRIVANE_SPELL_BUTTON_X:-617}
commands_page
shot commands-page
# Off the bar, onto the document.
drag "$spell_x" 38 600 600
shot dragged-off
[ "$(differ start dragged-off)" -gt 50 ] || fail "dragging Spell Check off the bar left the bar as it was"
xdotool windowfocus "$sheet" 2>/dev/null
xdotool key Return
await Options gone
quit

start
shot restarted
[ "$(differ dragged-off restarted)" -lt 50 ] || fail "the bar after a new start is not the bar as it was left"
[ "$(differ start restarted)" -gt 50 ] || fail "Spell Check came back on its own"
# Back from the Tools buttons: the group, its first button (Spell Check),
# dragged onto the bar where it was.
commands_page
# Category (its label's mnemonic), its list opened on File: Tools is five
# down. The Buttons list then shows Tools' buttons, Spell Check first and
# chosen.
xdotool key alt+t
sleep 0.3
xdotool key alt+Down
sleep 0.8
xdotool key --delay 80 Down Down Down Down Down Return
sleep 0.8
import -window "$sheet" "$out/tools-buttons.png"
# The chosen row of the focused list is the lowest band of the selection's
# colour in the sheet: its row of pixels, counted from the sheet's top.
row=$(convert "$out/tools-buttons.png" -fx '(b>0.75&&r<0.4&&g>0.35&&g<0.7)?1:0' -resize '1x!' -depth 8 txt:- |
  awk -F'[,:]' 'NR > 1 && $0 !~ /#000000/ { last = $2 } END { print last }')
[ -n "$row" ] || fail "no chosen button in the Buttons list"
eval "$(xdotool getwindowgeometry --shell "$sheet")"
drag $((X + 60)) $((Y + row - 6)) "$spell_x" 38
shot put-back
[ "$(differ start put-back)" -lt 50 ] || fail "Spell Check did not go back onto the bar where it was"
xdotool windowfocus "$sheet" 2>/dev/null
xdotool key Return
await Options gone
quit
echo "commands page check done"
