#!/bin/sh
# Notes in the program on a private display: a note made through Insert >
# Notes prints, with the default placement "End of document (Endnotes)", on
# a page of its own after the main text; after File > Page Setup > Notes >
# "Bottom of each page (Footnotes)" it prints at the foot of the page of its
# reference. Screenshots and pictures of the pages stay in OUT.
#   scrivane_notes_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
printf 'Main text here.\r\n' >"$out/noted.txt"
# Prints to OUT/noted.pdf; PAGES gets its page count.
print() {
  rm -f "$out/noted.pdf"
  xdotool key ctrl+p
  await Print
  xdotool key Return
  tries=0
  until [ -s "$out/noted.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "nothing printed"
    sleep 0.1
  done
  sleep 0.5
  pages=$(pdfinfo "$out/noted.pdf" | sed -n 's/^Pages: *//p')
  pdftoppm -png -r 50 "$out/noted.pdf" "$out/$1"
}
page_text() { pdftotext -f "$1" -l "$1" "$out/noted.pdf" - | tr -s ' \n\f' ' '; }

start "$out/noted.txt"
xdotool key End
at 150 12            # Insert
at 200 87 0          # Notes...
await Notes
notes=$(dialog_window Notes)
control "$notes" 2013 3 "" "" 0.5     # Insert: a new note
control "$notes" 2013 1355 "" "" 0.3  # its text
xdotool type --delay 20 "The note text"
import -window root "$out/notes-dialog.png"
control "$notes" 2013 1 "" "" 0       # OK
await Notes gone

print endnote
echo "endnote: $pages pages: 1: $(page_text 1) 2: $(page_text 2)"
[ "$pages" = 2 ] || fail "the endnote did not print on a page after the text"
case "$(page_text 1)" in *"The note text"*) fail "the endnote printed on the text's page" ;; esac
case "$(page_text 2)" in *"The note text"*) ;; *) fail "the endnote's text is not on the last page" ;; esac

menu_item f u        # File > Page Set&up...
await "Page Setup"
# The sheet's third page by Ctrl+Page Down from the first; its first radio
# button, "Bottom of each page (Footnotes)", by its mnemonic; Return is OK.
xdotool key ctrl+Next
sleep 0.3
xdotool key ctrl+Next
sleep 0.5
xdotool key alt+b
sleep 0.3
import -window root "$out/page-setup-notes.png"
xdotool key Return
await "Page Setup" gone
print footnote
text=$(page_text 1)
echo "footnote: $pages pages: $text"
[ "$pages" = 1 ] || fail "the footnote left $pages pages"
case "$text" in *"Main text here."*"The note text"*) ;; *) fail "the footnote's text is not on the page" ;; esac
# The note stands at the foot of the page: below its middle.
y=$(pdftotext -bbox "$out/noted.pdf" - | sed -n 's/.*yMin="\([0-9.]*\)".*>note<.*/\1/p' | head -1)
height=$(pdfinfo "$out/noted.pdf" | sed -n 's/^Page size: *[0-9.]* x \([0-9.]*\).*/\1/p')
echo "the footnote's top at $y of $height points"
[ -n "$y" ] && awk -v y="$y" -v h="$height" 'BEGIN { exit !(y > h / 2) }' || fail "the footnote is not at the page's foot"
stop
exit 0
