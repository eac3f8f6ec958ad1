#!/bin/sh
# The modeless dialogs in the program on a private display: Find stays open
# while the user types in the document and then finds the next match; Zoom
# Custom zooms to 50 % as "50" is typed; Insert puts a page break at the
# caret and closes. Screenshots stay in OUT.
#   scrivane_modeless_dialogs_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
# Clicks at x y of the 1280 x 1024 screen and waits.
# The window of a title, or nothing.
window() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
# Gives a window the keyboard (there is no window manager to do it).
focus() {
  xdotool windowfocus --sync "$1"
  sleep 0.3
}
shot() { import -window root "$out/$1.png"; }
differ() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$1-part.png"; }
find_next() {
  xdotool key alt+f
  sleep 1
}

start
main=$(xdotool getwindowfocus)
xdotool type --delay 30 "one needle two needle three"
xdotool key ctrl+Home
sleep 0.5

# Find (Ctrl+F): "needle", Find Next selects the first match.
xdotool key ctrl+f
sleep 1.5
find=$(window Find)
[ -n "$find" ] || fail "Find did not open"
focus "$find"
# The focus starts in "Find what"; Alt+F is "&Find Next".
xdotool type --delay 30 "needle"
find_next
shot find-first
# Typing in the document: Find stays open.
focus "$main"
at 420 262 0.5
xdotool key End
xdotool type --delay 30 " four needle"
xdotool key ctrl+Home
sleep 0.5
shot typed
[ "$(window Find)" = "$find" ] || fail "Find closed while the user typed"
focus "$find"
find_next
shot find-again
find_next
shot find-next
xdotool key Escape  # Cancel
sleep 1
[ -z "$(window Find)" ] || fail "Find did not close"

# Zoom Custom at 50 %, typed.
focus "$main"
shot before-zoom
at 102 12 0.8   # View
at 162 289 1.5  # Zoom Custom...
zoom=$(window "Zoom Custom")
[ -n "$zoom" ] || fail "Zoom Custom did not open"
shot zoom-dialog
focus "$zoom"
control "$zoom" 142 1027 "" "" 0.3  # Zoom level
xdotool key ctrl+a
xdotool type --delay 100 "50"
sleep 1.5
shot zoom-50
control "$zoom" 142 1  # Close
[ -z "$(window "Zoom Custom")" ] || fail "Zoom Custom did not close"

# Insert: a page break at the end of the text, then more text.
focus "$main"
xdotool key ctrl+End
sleep 0.5
shot before-insert
at 153 12 0.8   # Insert
at 183 37 1.5   # Insert...
insert=$(window Insert)
[ -n "$insert" ] || fail "Insert did not open"
shot insert-dialog
focus "$insert"
control "$insert" 149 1040 30 10 0.5  # the first row: Page Break
control "$insert" 149 1 "" "" 1.5     # Insert
[ -z "$(window Insert)" ] || fail "Insert did not close"
focus "$main"
xdotool type --delay 30 "page two"
sleep 1
shot page-break
stop

# The text line: the highlight moves from the first match (before typing) to
# the first again and then the second after typing.
line=560x40+140+225
for s in find-first typed find-again find-next; do crop "$s" "$line"; done
found=$(differ typed-part find-again-part)
moved=$(differ find-again-part find-next-part)
# The page at 50 % against 100 %; the view after the page break, where
# the second page begins at its foot.
view=900x650+50+100
for s in before-zoom zoom-50 before-insert page-break; do crop "$s" "$view"; done
zoomed=$(differ before-zoom-part zoom-50-part)
broke=$(differ before-insert-part page-break-part)
echo "find after typing changed $found pixels, the next match $moved; zoom $zoomed; page break $broke"
[ "$found" -gt 300 ] || fail "Find Next after typing found nothing"
[ "$moved" -gt 300 ] || fail "Find Next did not go on to the next match"
[ "$zoomed" -gt 20000 ] || fail "the view did not zoom"
[ "$broke" -gt 500 ] || fail "the page break did not reach the view"
exit 0
