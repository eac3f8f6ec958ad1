#!/bin/sh
# The view follows the caret, on a private display: a ten-page document
# (the build's sample_document), Page Down five times to page 6, then
# "XYZ" typed there must change the window; Find of an absent text shows
# the "not found" message; Replace All of a word found three times replaces
# all three and reports its count. Screenshots stay in OUT.
#   scrivane_follow_caret_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
"$(dirname "$program")/sample_document" "$out/ten.qmd" 10 || fail "no sample document"
window() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
focus() {
  xdotool windowfocus --sync "$1"
  sleep 0.3
}
shot() { import -window root "$out/$1.png"; }
differ() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$1-part.png"; }
# Waits up to ten seconds for a window of that title.
wait_window() {
  tries=0
  until [ -n "$(window "$1")" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && return 1
    sleep 0.1
  done
  return 0
}

start "$out/ten.qmd"
main=$(xdotool getwindowfocus)
shot opened
for i in 1 2 3 4 5; do
  xdotool key Next
  sleep 0.5
done
sleep 1
shot page-six
xdotool type --delay 60 "XYZ"
sleep 1
shot typed

# Find (Ctrl+F) of a text the document does not hold: the message shows.
xdotool key ctrl+f
wait_window Find || fail "Find did not open"
find=$(window Find)
focus "$find"
# The focus starts in "Find what"; Alt+F is "&Find Next".
xdotool type --delay 30 "zzqq"
xdotool key alt+f
wait_window Scrivane || { shot not-found; fail "Find of an absent text said nothing"; }
shot not-found
xdotool key Return
sleep 0.5
stop

# Replace All (Ctrl+H) of "cat" by "cow" in "cat dog cat bird cat", against
# the same line typed directly.
start
xdotool type --delay 30 "cat dog cat bird cat"
xdotool key ctrl+Home
xdotool key ctrl+h
wait_window Replace || fail "Replace did not open"
replace=$(window Replace)
focus "$replace"
# The focus starts in "Find what"; "Re&place with:" by its mnemonic; Replace
# All is the third of the four buttons at the dialog's lower right (each 50
# dialog units wide, 4 apart, 7 from the edges: its middle 86 units, 150
# pixels, from the right and 23 pixels from the bottom).
xdotool type --delay 30 "cat"
xdotool key alt+p
sleep 0.3
xdotool type --delay 30 "cow"
eval "$(xdotool getwindowgeometry --shell "$replace")"
xdotool mousemove --window "$replace" $((WIDTH - 150)) $((HEIGHT - 23)) click 1
wait_window Scrivane || { shot replaced-message; fail "Replace All reported no count"; }
shot replaced-message
xdotool key Return
sleep 0.5
focus "$replace"
xdotool key Escape  # Cancel
sleep 1
focus "$(xdotool search --name '^Scrivane - ' | head -1)"
xdotool key ctrl+End
sleep 1
shot replaced
stop
start
xdotool type --delay 30 "cow dog cow bird cow"
sleep 1
shot direct
stop
line=300x22+150+232
for s in replaced direct; do crop "$s" "$line"; done
same=$(differ replaced-part direct-part)
echo "the replaced line differs from the typed one in $same pixels"
# A caret of 2 x 18 pixels may blink in one picture and not in the other.
[ "$same" -le 40 ] || fail "Replace All did not replace the three words"

# The page area: paging moved the view on, and the typed text shows.
view=900x560+60+130
for s in opened page-six typed; do crop "$s" "$view"; done
paged=$(differ opened-part page-six-part)
typed=$(differ page-six-part typed-part)
echo "paging changed $paged pixels of the view, typing $typed"
[ "$paged" -gt 2000 ] || fail "Page Down did not bring the next pages into view"
[ "$typed" -gt 150 ] || fail "the typed text does not show at the caret"
exit 0
