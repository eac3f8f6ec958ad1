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
xdotool key alt+n  # New
sleep 0.8
at 441 298 0.3  # the name
xdotool key ctrl+a
xdotool type --delay 30 "Emphasis"
xdotool key Tab
sleep 0.5
at 759 356 0.8  # Modify: the list opens
at 400 387 2    # "Font..."
at 707 229 0.8  # the font dialog's style list
at 522 318 0.8  # "Bold"
import -window root "$out/font-dialog-bold.png"
at 444 566      # OK
import -window root "$out/style-sheets-bold.png"
at 657 539      # Apply: the style goes to the caret's paragraph
at 495 539      # OK
import -window root "$out/styled-text.png"

format_menu 255 137  # Bullet Point...
import -window root "$out/bullet-dialog.png"
at 466 482 1.5  # Select...
import -window root "$out/insert-symbol-dialog.png"
# The grid button of code 167 (slot 103): column 7, row 4, below the gap,
# from the dialog's client origin on the screen (223, 208).
at $((223 + 7 * 24 + 22)) $((208 + 44 + 4 * 24 + 8 + 11)) 0.5
import -window root "$out/insert-symbol-chosen.png"
at 601 547  # Insert
import -window root "$out/bullet-chosen.png"
at 547 482  # OK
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
field=300x22+357+406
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
