#!/bin/sh
# The main window and the dialogs of its menus on a private display: the
# status bar's panes, the View menu's check marks (Rulers unchecked hides
# the rulers), a tool bar button's tooltip and prompt, every dialog of the
# menus opened once and closed with Escape, and the print preview's Next
# Page, Zoom In and Close. Screenshots stay in OUT; GTK reports no
# Gtk-CRITICAL on stderr.
#   scrivane_window_test.sh PROGRAM SAMPLE_QMD OUT
set -u
program=$1
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
cp "$sample" "$out/sample.qmd"

# Waits until a visible window is named NAME; prints its id.
window() {
  tries=0
  until id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && return 1
    sleep 0.1
  done
  echo "$id"
}
# Waits until no visible window is named NAME (at most TRIES tenths of a second).
gone() {
  tries=0
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -gt "${2:-100}" ] && return 1
    sleep 0.1
  done
}

exec 3>&2 2>"$out/stderr.txt"
start "$out/sample.qmd"
import -window root "$out/window.png"

differ() { compare -metric AE -fuzz 10% "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$1-$3.png"; }
dark() { convert "$out/$1.png" -crop "$2" +repage -threshold 50% -negate -format '%[fx:mean*w*h]' info:; }
# The status bar's caret-position pane shows its texts in full ("From Left:
# ... Page ..." runs to the right of the message pane).
position=$(dark window 500x18+310+748)
echo "dark pixels in the caret-position pane: $position"
[ "${position%.*}" -gt 300 ] || fail "the caret-position pane is empty"

# View menu: Rulers and Formatting carry check marks; Rulers unchecked hides
# the rulers, and the menu then shows it unchecked.
xdotool mousemove 102 12 click 1
sleep 1
import -window root "$out/view-menu.png"
xdotool mousemove 130 37 click 1  # Rulers
sleep 1
import -window root "$out/no-rulers.png"
crop window 900x20+60+92 ruler
crop no-rulers 900x20+60+92 ruler
[ "$(differ window-ruler no-rulers-ruler)" -gt 500 ] || fail "unchecking Rulers left the rulers"
xdotool mousemove 102 12 click 1
sleep 1
import -window root "$out/view-menu-unchecked.png"
crop view-menu 24x24+82+25 rulers-check
crop view-menu-unchecked 24x24+82+25 rulers-check
crop view-menu 24x24+82+50 formatting-check
crop view-menu-unchecked 24x24+82+50 formatting-check
[ "$(differ view-menu-rulers-check view-menu-unchecked-rulers-check)" -gt 20 ] || fail "Rulers stayed checked"
[ "$(differ view-menu-formatting-check view-menu-unchecked-formatting-check)" -lt 10 ] || fail "Formatting lost its check"
[ "$(dark view-menu 24x24+82+50)" != 0 ] || fail "Formatting shows no check mark"
xdotool mousemove 130 37 click 1  # Rulers again
sleep 1
# A tool bar button's tooltip and its prompt in the status bar (Save on the
# Standard bar).
xdotool mousemove 81 37
sleep 0.3
xdotool mousemove 82 38
sleep 2
import -window root "$out/tooltip.png"
crop window 120x50+70+50 tip
crop tooltip 120x50+70+50 tip
[ "$(differ window-tip tooltip-tip)" -gt 200 ] || fail "no tooltip over Save"
crop window 290x18+0+748 prompt
crop tooltip 290x18+0+748 prompt
[ "$(differ window-prompt tooltip-prompt)" -gt 50 ] || fail "no prompt in the status bar over Save"
xdotool mousemove 600 400
sleep 0.3

# The dialogs of the menus: a click on the menu's title, then on the item
# (its height from the menu's top); each one opened once.
dialog() {
  xdotool mousemove "$1" 12 click 1
  sleep 0.6
  xdotool mousemove $(($1 + 40)) "$2" click 1
  name=$3
  shot=$4
  echo "dialog $shot" >&2
  id=$(window "$name") || fail "no window named $name from the menu at $1, item at $2"
  sleep 0.8
  import -window "$id" "$out/$shot.png"
  xdotool windowfocus "$id" 2>/dev/null
  sleep 0.2
  xdotool key Escape
  if ! gone "$name" 10; then
    # A sheet: its Cancel button at the lower right.
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --window "$id" $((WIDTH - 44)) $((HEIGHT - 23)) click 1
    gone "$name" || fail "neither Escape nor Cancel closed $name"
  fi
  sleep 0.3
}
file=19 edit=58 insert=154 format=211 object=271 tools=325
dialog $format 37 '^Font Format$' font
dialog $format 62 '^Paragraph Format$' paragraph
dialog $format 87 '^Tabs$' tabs
dialog $format 112 '^Style Sheets Format$' style-sheets
dialog $format 137 '^Format Bullet Point$' bullet
dialog $insert 37 '^Insert$' insert
dialog $insert 87 '^Notes$' notes
dialog $tools 62 '^Auto Librarian$' librarian
dialog $tools 87 '^Thesaurus$' thesaurus
dialog $tools 112 '^Statistics$' statistics
dialog $tools 137 '^Sort$' sort
dialog $tools 214 '^Create List$' create-list
dialog $tools 239 '^Create Index$' create-index
dialog $tools 265 '^Set Password$' set-password
dialog $tools 290 '^Options$' options
dialog $edit 290 '^Go To$' go-to
dialog $file 163 '^Page Setup$' page-setup
dialog $object 340 '^Colours$' colours
stop

# File > Print Preview on a text of three pages: Next Page shows page 2,
# Zoom In the page larger, Close ends the preview.
i=1
: >"$out/long.txt"
while [ "$i" -le 150 ]; do
  printf 'Line %d of a longer text that runs over three pages.\r\n' "$i" >>"$out/long.txt"
  i=$((i + 1))
done
start "$out/long.txt"
xdotool mousemove $file 12 click 1
sleep 0.6
xdotool mousemove $((file + 40)) 188 click 1
preview=$(window '^Print Preview') || fail "no preview window"
sleep 1.5
import -window "$preview" "$out/preview-1.png"
# The bar's buttons from the window's left: Print, Next Page, Prev Page,
# Two Page, Zoom In, Zoom Out, Close.
xdotool mousemove --window "$preview" 146 20 click 1
sleep 1.5
import -window "$preview" "$out/preview-2.png"
[ "$(differ preview-1 preview-2)" -gt 2000 ] || fail "Next Page did not turn the page"
xdotool search --onlyvisible --name '^Print Preview - Page 2$' >/dev/null 2>&1 || fail "the preview does not say page 2"
xdotool mousemove --window "$preview" 457 20 click 1
sleep 1.5
import -window "$preview" "$out/preview-zoomed.png"
[ "$(differ preview-2 preview-zoomed)" -gt 2000 ] || fail "Zoom In did not enlarge the page"
xdotool mousemove --window "$preview" 658 20 click 1
gone '^Print Preview' || fail "Close did not end the preview"
stop
exec 2>&3
cat "$out/stderr.txt" >&2
if grep -q 'Gtk-CRITICAL' "$out/stderr.txt"; then
  fail "Gtk-CRITICAL warnings: $(grep -c 'Gtk-CRITICAL' "$out/stderr.txt")"
fi
echo "window check done"
