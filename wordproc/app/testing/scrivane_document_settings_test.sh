#!/bin/sh
# Document settings in the program on a private display: File > Page Setup
# turns an A4 text document to landscape with two columns, and the printed
# PDF has 842 x 595 point pages with text in both columns; Tools >
# Statistics shows the counts; a password set with Tools > Set Password and
# saved with File > Save is asked for when the document opens again.
# Screenshots of the sheets and the password dialogs stay in OUT.
#   scrivane_document_settings_test.sh PROGRAM SAMPLE_QMD OUT
set -u
program=$1
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
i=1
: >"$out/columns.txt"
while [ "$i" -le 70 ]; do
  printf 'Line %d of the columns text runs on with plain words.\r\n' "$i" >>"$out/columns.txt"
  i=$((i + 1))
done

start "$out/columns.txt"
# File > Page Setup...: Landscape, two columns; the other pages looked at; OK.
xdotool mousemove 19 12 click 1
sleep 1
xdotool mousemove 73 163 click 1
sleep 1.5
import -window root "$out/page-setup-page.png"
xdotool key alt+c
sleep 0.3
# The Columns number field, by its label's mnemonic.
xdotool key alt+n
sleep 0.2
xdotool key ctrl+a
xdotool type --delay 40 "2"
sleep 0.3
import -window root "$out/page-setup-landscape.png"
# The Options and Notes pages (Ctrl+Page Down), then OK (Return).
xdotool key ctrl+Next
sleep 0.8
import -window root "$out/page-setup-options.png"
xdotool key ctrl+Next
sleep 0.8
import -window root "$out/page-setup-notes.png"
xdotool key Return
sleep 1.5
import -window root "$out/landscape-view.png"
# File > Print...: the print dialog's OK writes the PDF.
xdotool key ctrl+p
sleep 1.5
import -window root "$out/print-dialog.png"
xdotool key Return
tries=0
until [ -s "$out/columns.pdf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "nothing printed"
  sleep 0.1
done
sleep 1
size=$(pdfinfo "$out/columns.pdf" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p')
set -- $size
width=$(printf '%.0f' "${1:-0}")
height=$(printf '%.0f' "${2:-0}")
echo "page size $width x $height points"
[ "$width" = 842 ] && [ "$height" = 595 ] || fail "the page is $width x $height, not 842 x 595"
pdftoppm -png -r 50 -f 1 -l 1 -singlefile "$out/columns.pdf" "$out/landscape-page-1"
# Words of page 1 left and right of the page's middle.
pdftotext -f 1 -l 1 -bbox "$out/columns.pdf" "$out/words.html"
left=$(sed -n 's/.*word xMin="\([0-9.]*\)".*/\1/p' "$out/words.html" | awk '$1 < 400' | wc -l)
right=$(sed -n 's/.*word xMin="\([0-9.]*\)".*/\1/p' "$out/words.html" | awk '$1 > 440' | wc -l)
echo "words in the left column: $left, in the right column: $right"
[ "$left" -gt 20 ] && [ "$right" -gt 20 ] || fail "the text does not stand in two columns"

# Tools > Statistics...
xdotool mousemove 324 12 click 1
sleep 1
import -window root "$out/tools-menu.png"
xdotool mousemove 360 ${SCRIVANE_STATISTICS_ITEM:-113} click 1
sleep 1.5
import -window root "$out/statistics.png"
# The More page.
xdotool key ctrl+Next
sleep 0.8
import -window root "$out/statistics-more.png"
xdotool key Escape
sleep 0.5
stop

# Tools > Set Password... on a native document shows the masked field; OK
# sets the password, File > Save writes it, File > Close and File > Exit
# end the program normally.
cp "$sample" "$out/locked.qmd" || fail "no sample document"
chmod u+w "$out/locked.qmd"
cp "$out/locked.qmd" "$out/unlocked.qmd"
start "$out/locked.qmd"
xdotool mousemove 324 12 click 1
sleep 1
xdotool mousemove 380 ${SCRIVANE_PASSWORD_ITEM:-265} click 1
sleep 1.5
xdotool type --delay 40 "Secret7"
sleep 0.3
import -window root "$out/set-password.png"
xdotool key Return
sleep 0.5
xdotool mousemove 19 12 click 1
sleep 1
import -window root "$out/file-menu.png"
xdotool mousemove 45 112 click 1
sleep 1.5
cmp -s "$out/locked.qmd" "$out/unlocked.qmd" && fail "File > Save did not write the document"
xdotool mousemove 19 12 click 1
sleep 1
xdotool mousemove 45 87 click 1
sleep 1
# File > Exit by the menu's mnemonics.
xdotool key alt+f
sleep 0.5
xdotool key x
tries=0
while kill -0 "$pid" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "File > Exit did not end the program"
  sleep 0.1
done
wait "$pid"
code=$?
pid=
[ "$code" = 0 ] || fail "the program ended with code $code"
grep -q closed "$out/report.txt" || fail "the main window did not close"

# Opened again, the saved document asks for its password first; the exact
# text opens it.
rm -f "$out/report.txt"
SCRIVANE_REPORT="$out/report.txt" "$program" "$out/locked.qmd" &
pid=$!
xdotool search --sync --onlyvisible --name '^Password$' >/dev/null 2>&1 &
search=$!
tries=0
while kill -0 "$search" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ]; then
    kill "$search" 2>/dev/null
    fail "no password dialog on opening the saved document"
  fi
  sleep 0.1
done
grep -q ready "$out/report.txt" 2>/dev/null && fail "the document opened without its password"
sleep 1
import -window root "$out/enter-password.png"
xdotool type --delay 40 "Secret7"
xdotool key Return
tries=0
until grep -q ready "$out/report.txt" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then fail "the right password did not open the document"; fi
  sleep 0.1
done
sleep 1
import -window root "$out/unlocked-view.png"
stop
echo "landscape two-column page, statistics, and a password saved, asked for and accepted on open"
exit 0
