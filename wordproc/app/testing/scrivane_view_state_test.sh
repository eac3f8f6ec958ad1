#!/bin/sh
# What the view keeps, on a private display: View > Clean Screen twice gives
# back the window as it was, and after Exit the next start shows the same
# tool bars and rulers; View > Show Guides changes what shows, twice gives it
# back; Edit > Repeat is greyed in a fresh document; after View > Fit Whole
# Page a document opened (File > Open) or made (File > New) shows a page
# that fits (not a sliver), and at 100 % its lines end inside the right
# margin.
# Screenshots stay in OUT.
#   scrivane_view_state_test.sh PROGRAM LONG_LINES_RTF OUT
set -u
program=$1
long=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
# An item of the View menu at its height on the 1280 x 1024 screen.
view_item() {
  at 102 12 0.8
  at 160 "$1" 1.5
}
shot() { import -window root "$out/$1.png"; }
differ() { compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
crop() { convert "$out/$1.png" -crop "$2" +repage "$out/$1-part.png"; }
# Ends the program as a close request does and waits for it.
quit() {
  kill -TERM "$pid"
  wait "$pid"
  pid=
}
clean=188
guides=163
fit_page=339
normal=213

# Clean Screen on and off, Exit, start again.
start
shot before
view_item $clean
shot clean
view_item $clean
shot restored
quit
grep -q '"Visible"=dword:00000000' "$out/settings/HKEY_CURRENT_USER.reg" && fail "a bar was stored hidden"
start
shot restarted

# Show Guides off and on again.
view_item $guides
shot no-guides
view_item $guides
shot guides-again

# A fresh document has nothing to repeat: Edit > Repeat is greyed.
at 50 12 1
shot edit-menu
xdotool key Escape
sleep 0.5

# Fit Whole Page, then File > Open of a document of long paragraphs, then
# 100 %.
view_item $fit_page
shot fitted
xdotool key ctrl+o
await_flags=--onlyvisible await Open
xdotool type --delay 10 "$long"
xdotool key Return
await_flags=--onlyvisible await "Scrivane - long_lines.rtf"
sleep 1
shot opened
view_item $normal
shot opened-normal

# Fit Whole Page, then a new document, then 100 % and a long typed line.
view_item $fit_page
xdotool key ctrl+n
await_flags=--onlyvisible await "Scrivane - Untitled2"
sleep 1
shot new-document
view_item $normal
xdotool type --delay 10 "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty"
sleep 1
shot typed
stop

window=1016x740+0+0
for s in before clean restored restarted no-guides guides-again; do crop "$s" "$window"; done
cleaned=$(differ before-part clean-part)
back=$(differ before-part restored-part)
again=$(differ before-part restarted-part)
guides_off=$(differ restarted-part no-guides-part)
guides_on=$(differ restarted-part guides-again-part)
echo "clean screen changed $cleaned pixels, left $back after turning it off and $again after a new start"
echo "show guides changed $guides_off pixels, left $guides_on after the second press"
# A caret of 2 x 20 pixels may blink in one picture and not in the other.
[ "$cleaned" -gt 20000 ] || fail "Clean Screen did not clear the window"
[ "$back" -le 100 ] || fail "turning Clean Screen off did not give back the window"
[ "$again" -le 100 ] || fail "the next start did not show the tool bars and rulers as they were"
[ "$guides_off" -gt 500 ] || fail "Show Guides changed nothing visible"
[ "$guides_on" -le 100 ] || fail "Show Guides twice did not give back the guides"

# Edit > Repeat: no dark text in its row.
repeat=$(convert "$out/edit-menu.png" -crop 200x24+60+50 +repage -threshold 40% -negate -format '%[fx:mean*w*h]' info:)
echo "dark pixels in Edit > Repeat: $repeat"
[ "${repeat%.*}" -eq 0 ] || fail "Repeat is enabled with nothing to repeat"

# A document opened or made after Fit Whole Page: white over most of the
# page area, not a sliver.
page=600x500+100+200
for s in opened new-document; do
  crop "$s" "$page"
  white=$(convert "$out/$s-part.png" -fill black +opaque white -format '%[fx:mean*w*h]' info:)
  white=${white%.*}
  echo "$s: the page covers $white of 300000 pixels"
  [ "$white" -gt 150000 ] || fail "$s: the document came at a sliver of a page"
done
# At 100 % (96 pixels to the inch) the right margin guide lies 698 pixels
# (the page's 8.27 inches less its 1 inch margin) right of the page's left
# edge: the lines end before it, in the opened document (its first lines,
# laid out when the window showed the whole page) and in the typed one.
ends_inside() {
  left=$(convert "$out/$1.png" -crop 970x1+46+400 +repage txt:- |
    awk -F'[,:]' 'NR > 1 && /#FFFFFF/ { print $1 + 46; exit }')
  [ -n "$left" ] || fail "$1: no page in the view at 100 %"
  box=$(convert "$out/$1.png" -crop $((1016 - left - 2))x"$2"+$((left + 2))+230 +repage -threshold 40% -negate \
    -trim -format '%w %X' info:)
  right=$((left + 2 + ${box#* } + ${box%% *}))
  echo "$1: the page starts at x = $left, the lines end at x = $right, the margin at x = $((left + 698))"
  [ "${box%% *}" -gt 300 ] || fail "$1: no lines of text at 100 %"
  [ "$right" -le $((left + 698)) ] || fail "$1: the lines run past the right margin"
}
ends_inside opened-normal 400
ends_inside typed 45
exit 0
