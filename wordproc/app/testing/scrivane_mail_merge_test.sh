#!/bin/sh
# Mail merge in the program on a private display: a letter holding «Name»
# and «Town» is merged through File > Mail Merge with a data file of three
# records and printed to one PDF of three letters; the toolbar's Insert
# Address button inserts an address from an organiser file our own encoder
# wrote. Screenshots of both dialogs and a picture of page 2 stay in OUT.
#   scrivane_mail_merge_test.sh PROGRAM ORGANISER_FILE OUT
set -u
program=$1
organiser=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out/settings" || exit 1
out=$(cd "$out" && pwd)
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n"Organiser"="%s"\n' \
  "$organiser" >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
printf 'Dear \253Name\273 of \253Town\273,\r\n' >"$out/letter.txt"
printf 'Name\tTown\r\nAnn\tLeeds\r\nBob\tYork\r\nCy\tHull\r\n' >"$out/records.txt"
fail() {
  echo "$1"
  kill -KILL "$pid" 2>/dev/null
  exit 1
}
SCRIVANE_REPORT="$out/report.txt" "$program" "$out/letter.txt" &
pid=$!
tries=0
until grep -q ready "$out/report.txt" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then fail "no document window"; fi
  sleep 0.1
done
sleep 1
# File > Mail Merge..., the data file's name, "Print..."; the print dialog's OK.
xdotool key alt+f
sleep 1
import -window root "$out/file-menu.png"
xdotool key m
sleep 1.5
xdotool type --delay 20 "$out/records.txt"
sleep 0.5
import -window root "$out/mail-merge-dialog.png"
xdotool key Return
sleep 1.5
xdotool key Return
tries=0
until [ -s "$out/letter.pdf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "no letters printed"
  sleep 0.1
done
sleep 1
pages=$(pdfinfo "$out/letter.pdf" | sed -n 's/^Pages: *//p')
text=$(pdftotext "$out/letter.pdf" - | tr -s ' \n\f' ' ')
pdftoppm -png -r 60 -f 2 -l 2 -singlefile "$out/letter.pdf" "$out/page-2"
echo "printed $pages pages: $text"
[ "$pages" = 3 ] || fail "the merge printed $pages pages, not 3"
case "$text" in
  *"Dear Ann of Leeds,"*"Dear Bob of York,"*"Dear Cy of Hull,"*) ;;
  *) fail "the letters do not hold the records' values" ;;
esac
# The toolbar's Insert Address button (the one after Insert...).
xdotool mousemove ${SCRIVANE_ADDRESS_BUTTON:-308 39} click 1
sleep 1.5
import -window root "$out/insert-address-dialog.png"
# Double-click the first name: its address goes in at the caret, the
# document's text line changes.
convert "$out/insert-address-dialog.png" -crop 500x120+280+220 +repage "$out/line-before.png"
xdotool mousemove 60 23 click --repeat 2 --delay 80 1
sleep 1
xdotool mousemove 230 285 click 1
sleep 1
import -window root "$out/after-insert.png"
convert "$out/after-insert.png" -crop 500x120+280+220 +repage "$out/line-after.png"
changed=$(compare -metric AE "$out/line-before.png" "$out/line-after.png" null: 2>&1 | cut -d' ' -f1)
echo "the address changed $changed pixels of the letter"
[ "$changed" -gt 200 ] || fail "no address was inserted"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
exit 0
