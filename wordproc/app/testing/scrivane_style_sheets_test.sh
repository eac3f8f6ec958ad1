#!/bin/sh
# Style sheets and the bullet in the program on a private display: Format >
# Style Sheets makes a new style, names it "Emphasis", makes it bold through
# Modify "Font..." and applies it to the caret's paragraph; Format > Bullet
# Point picks the bullet from the Insert Symbol grid; the document is saved,
# and opened again it still has the style and the bullet. Screenshots of the
# dialogs and the text stay in OUT.
#   scrivane_style_sheets_test.sh PROGRAM DOCUMENT OUT
set -u
program=$1
document=$2
out=$3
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
cp "$document" "$out/styled.qmd" && chmod u+w "$out/styled.qmd" || exit 1
pid=
fail() {
  echo "$1"
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
start() {
  rm -f "$out/report.txt"
  SCRIVANE_REPORT="$out/report.txt" "$program" "$out/styled.qmd" &
  pid=$!
  tries=0
  until grep -q ready "$out/report.txt" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then fail "no document window"; fi
    sleep 0.1
  done
  sleep 1
}
stop() {
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}
# Clicks at x y of the 1280 x 1024 screen and waits.
at() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-1}"
}
# The menu bar's Format menu and its items.
format_menu() {
  at 211 12 0.8
  at "$1" "$2" 1.5
}

start
xdotool type --delay 30 "Styled paragraph "
sleep 0.5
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
# The grid button of "§" (code 167, slot 103): column 7, row 4, below the gap.
geometry=$(xdotool search --name "Bullet Point Symbol" getwindowgeometry 2>/dev/null)
origin=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' | head -1)
[ -n "$origin" ] || fail "no Insert Symbol window"
set -- $origin
at $(($1 + 7 * 24 + 22)) $(($2 + 44 + 4 * 24 + 8 + 11)) 0.5
import -window root "$out/insert-symbol-chosen.png"
xdotool key Return  # Insert
sleep 1
import -window root "$out/bullet-chosen.png"
xdotool key Return  # OK
sleep 1
xdotool key ctrl+s
sleep 2
stop

# The saved file: a style "Emphasis" with the bold bit, and the bullet.
grep -a -q Emphasis "$out/styled.qmd" || fail "the saved document has no style Emphasis"
bullet_at=$(grep -abo QBUL "$out/styled.qmd" | head -1 | cut -d: -f1)
[ -n "$bullet_at" ] || fail "the saved document has no bullet chunk"
bullet=$(od -An -tu1 -j $((bullet_at + 8 + 76)) -N1 "$out/styled.qmd" | tr -d ' ')
echo "saved bullet character: $bullet"
[ "$bullet" = 167 ] || fail "the bullet is $bullet, not 167"

# Opened again: the style list and the bullet dialog show both.
start
format_menu 258 112
import -window root "$out/reopened-style-sheets.png"
xdotool key Escape
sleep 0.5
format_menu 255 137
import -window root "$out/reopened-bullet.png"
xdotool key Escape
sleep 0.5
stop
exit 0
