#!/bin/sh
# What the view keeps, on a private display: View > Clean Screen twice gives
# back the window as it was, and after Exit the next start shows the same
# tool bars and rulers; View > Show Guides changes what shows, twice gives it
# back; after View > Fit Whole Page a new document opens at a page that fits
# (not a sliver) and at 100 % its typed lines end inside the right margin.
# Screenshots stay in OUT.
#   scrivane_view_state_test.sh PROGRAM OUT
set -u
program=$1
out=$2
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

# Fit Whole Page, then a new document, then 100 % and a long typed line.
view_item $fit_page
shot fitted
xdotool key ctrl+n
sleep 2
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

# The new document's page: white over most of the page area, not a sliver.
page=600x500+100+200
crop new-document "$page"
white=$(convert "$out/new-document-part.png" -fill black +opaque white -format '%[fx:mean*w*h]' info:)
white=${white%.*}
echo "the new document's page covers $white of 300000 pixels"
[ "$white" -gt 150000 ] || fail "the new document opened at a sliver of a page"
# At 100 % (96 pixels to the inch) the right margin guide lies 698 pixels
# (the page's 8.27 inches less its 1 inch margin) right of the page's left
# edge: the typed lines end before it.
left=$(convert "$out/typed.png" -crop 970x1+46+400 +repage txt:- |
  awk -F'[,:]' 'NR > 1 && /#FFFFFF/ { print $1 + 46; exit }')
[ -n "$left" ] || fail "no page in the view at 100 %"
box=$(convert "$out/typed.png" -crop $((1016 - left - 2))x45+$((left + 2))+230 +repage -threshold 40% -negate \
  -trim -format '%w %X' info:)
right=$((left + 2 + ${box#* } + ${box%% *}))
echo "the page starts at x = $left, the typed lines end at x = $right, the margin at x = $((left + 698))"
[ "$right" -le $((left + 698)) ] || fail "the typed lines run past the right margin"
exit 0
