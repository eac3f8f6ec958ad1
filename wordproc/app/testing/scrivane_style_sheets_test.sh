#!/bin/sh
# Style sheets and the bullet in the program on a private display: Format >
# Style Sheets makes a new style, names it "Emphasis", makes it bold through
# Modify "Font..." and applies it to the caret's paragraph, whose line must
# change; Format > Bullet Point picks the bullet (code 167) from the Insert
# Symbol grid, and the dialog opened again shows it. Screenshots of the
# dialogs and the text stay in OUT.
#   scrivane_style_sheets_test.sh PROGRAM DOCUMENT OUT
set -u
program=$1
document=$2
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
cp "$document" "$out/styled.qmd" && chmod u+w "$out/styled.qmd" || exit 1
# Clicks at x y of the 1280 x 1024 screen and waits.
# The menu bar's Format menu and its items.
format_menu() {
  at 211 12 0.8
  at "$1" "$2" 1.5
}

start "$out/styled.qmd"
xdotool type --delay 30 "Styled paragraph "
sleep 0.5
import -window root "$out/before-style.png"
format_menu 258 112  # Style Sheets...
import -window root "$out/style-sheets-dialog.png"
sheets=$(dialog_window "Style Sheets Format")
[ -n "$sheets" ] || fail "no Style Sheets Format dialog"
xdotool key alt+n  # New
sleep 0.8
control "$sheets" 1551 1096 "" "" 0.3  # the name
xdotool key ctrl+a
xdotool type --delay 30 "Emphasis"
xdotool key Tab
sleep 0.5
# Modify (its label's mnemonic), its list opened on "Font...".
xdotool key alt+m
sleep 0.3
xdotool key alt+Down
sleep 0.8
xdotool key Return
await "Font Format"
font=$(dialog_window "Font Format")
# The font dialog's style list (its label's mnemonic): Regular, Italic, Bold.
xdotool key alt+y
sleep 0.3
xdotool key alt+Down
sleep 0.8
xdotool key Down Down Return
sleep 0.8
import -window root "$out/font-dialog-bold.png"
control "$font" 1543 1  # OK
import -window root "$out/style-sheets-bold.png"
control "$sheets" 1551 1051  # Apply: the style goes to the caret's paragraph
control "$sheets" 1551 1     # OK
import -window root "$out/styled-text.png"

format_menu 255 137  # Bullet Point...
bullet=$(dialog_window "Format Bullet Point")
[ -n "$bullet" ] || fail "no Format Bullet Point dialog"
import -window root "$out/bullet-dialog.png"
# The Character field on the screen, as WIDTHxHEIGHT+X+Y.
eval "$(xdotool getwindowgeometry --shell "$bullet")"
set -- $("$(dirname "$program")/dialog_layout" 2021 | awk '$1 == 1425 { print $2, $3, $4, $5; exit }')
field=$(($3 - $1))x$(($4 - $2))+$((X + $1))+$((Y + $2))
control "$bullet" 2021 3 "" "" 1.5  # Select...
import -window root "$out/insert-symbol-dialog.png"
symbol=$(dialog_window "Insert Symbol")
[ -n "$symbol" ] || fail "no Insert Symbol dialog"
# The grid button of code 167 (slot 103): column 7, row 4, below the gap;
# the grid's buttons stand where the dialog places them, from its client
# origin.
xdotool mousemove --window "$symbol" $((7 * 24 + 22)) $((44 + 4 * 24 + 8 + 11)) click 1
sleep 0.5
import -window root "$out/insert-symbol-chosen.png"
# Insert, the default button, by Return from the Text field (the grid put
# in at run time moves the buttons below it).
control "$symbol" 2020 1419 "" "" 0.3
xdotool key Return
sleep 1
import -window root "$out/bullet-chosen.png"
control "$bullet" 2021 1  # OK
# The dialog again shows the bullet the document now has.
format_menu 255 137
import -window root "$out/bullet-again.png"
xdotool key Escape
sleep 0.5
stop

differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$1-part.png"; }
# The first text line (the styled paragraph) and the bullet's Character field.
line=420x30+150+225
crop before-style "$line"
crop styled-text "$line"
crop bullet-dialog "$field"
crop bullet-again "$field"
styled=$(differ "$out/before-style-part.png" "$out/styled-text-part.png")
bullet=$(differ "$out/bullet-dialog-part.png" "$out/bullet-again-part.png")
echo "the style changed $styled pixels of the line, the bullet $bullet pixels of its field"
[ "$styled" -gt 200 ] || fail "the bold style did not reach the paragraph"
[ "$bullet" -gt 20 ] || fail "the bullet did not change"
exit 0
