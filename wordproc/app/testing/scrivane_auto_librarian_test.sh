#!/bin/sh
# AutoCorrect in the program on a private display, run from a program folder
# of its own in OUT (the list file "Librarian.txt" lives beside the
# program): the pair "teh" -> "the" added in Tools > Auto Librarian is saved
# in that file on OK and corrects the next typed word, day and month names
# come out capitalised, and after a restart the file's pair still corrects.
#   scrivane_auto_librarian_test.sh PROGRAM OUT
set -u
built=$(cd "$(dirname "$1")" && pwd)
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
# The program (a hard link, or a copy on another file system) beside links to
# its libraries and its spelling folder.
mkdir -p "$out/program" || exit 1
for f in "$built"/*.so "$built/Spell"; do ln -s "$f" "$out/program/"; done
ln "$built/scrivane" "$out/program/scrivane" 2>/dev/null || cp "$built/scrivane" "$out/program/scrivane" || exit 1
program=$out/program/scrivane
dialog_layout=$built/dialog_layout
list=$out/program/Librarian.txt
printf 'Corrected:\r\n' >"$out/typed.txt"
# Types a line at the end of the text, prints and gives the printed text.
type_and_print() {
  xdotool key ctrl+End Return
  xdotool type --delay 40 "$1"
  sleep 0.5
  rm -f "$out/typed.pdf"
  xdotool key ctrl+p
  await Print
  xdotool key Return
  tries=0
  until [ -s "$out/typed.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "nothing printed"
    sleep 0.1
  done
  sleep 0.5
  pdftotext "$out/typed.pdf" - | tr -s ' \n\f' ' '
}

start "$out/typed.txt"
xdotool mousemove 324 12 click 1  # Tools
sleep 0.8
xdotool mousemove 380 62 click 1  # Auto Librarian...
await "Auto Librarian"
# The dialog gets the keyboard (there is no window manager to give it), so
# that Tab moves the focus and leaving With stores the pair.
librarian=$(xdotool search --name '^Auto Librarian$' | head -1)
xdotool windowfocus --sync "$librarian"
sleep 0.3
control "$librarian" 171 1080 "" "" 0  # Replace
sleep 0.2
xdotool type --delay 30 "teh"
xdotool key Tab
xdotool type --delay 30 "the"
xdotool key Tab  # leaving With stores the pair
sleep 0.5
import -window root "$out/librarian-dialog.png"
control "$librarian" 171 1 "" "" 0  # OK
await "Auto Librarian" gone
echo "Librarian.txt: $(tr '\r\n' '  ' <"$list" 2>/dev/null)"
[ "$(tr -d '\r' <"$list" 2>/dev/null | tr '\n' ' ')" = "teh the " ] || fail "the pair is not in Librarian.txt"
text=$(type_and_print "teh cat came on monday in june ")
echo "typed: $text"
case "$text" in
  *"the cat came on Monday in June"*) ;;
  *) fail "the typed words were not corrected" ;;
esac
stop

start "$out/typed.txt"
text=$(type_and_print "teh end ")
echo "after a restart: $text"
case "$text" in
  *"the end"*) ;;
  *) fail "the saved pair did not correct after a restart" ;;
esac
stop
exit 0
