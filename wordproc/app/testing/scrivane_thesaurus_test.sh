#!/bin/sh
# Tools > Thesaurus in the program on a private display. On "lazy" the
# dialog lists the word's meanings with their glosses and each synonym of a
# meaning once (screenshot lazy.png); on "oven" it shows the one meaning,
# whose synonym is the phrase "kitchen appliance": chosen in the Synonyms
# list and put in the text by Replace, it is what the printed page reads.
# Screenshots stay in OUT.
#   scrivane_thesaurus_test.sh PROGRAM OUT
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings

# thesaurus NAME: Tools > Thesaurus on the word at the caret, the dialog
# focused and its screenshot in OUT/NAME.png; its window id in $thesaurus.
thesaurus() {
  menu_item t t
  await Thesaurus
  thesaurus=$(dialog_window Thesaurus)
  [ -n "$thesaurus" ] || fail "no Thesaurus dialog"
  xdotool windowfocus --sync "$thesaurus" 2>/dev/null
  sleep 0.5
  import -window "$thesaurus" "$out/$1.png"
}
# print NAME: prints the open document NAME.txt and gives its printed text.
print() {
  rm -f "$out/$1.pdf"
  xdotool key ctrl+p
  await Print
  xdotool key Return
  tries=0
  until [ -s "$out/$1.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "nothing printed"
    sleep 0.1
  done
  sleep 0.5
  pdftotext "$out/$1.pdf" - | tr -s ' \n\f' ' '
}

printf 'lazy\r\n' >"$out/lazy.txt"
start "$out/lazy.txt"
thesaurus lazy
# The second meaning and its synonyms.
control "$thesaurus" 202 1284 40 26
import -window "$thesaurus" "$out/lazy-2.png"
xdotool key Escape
await Thesaurus gone
stop

printf 'oven\r\n' >"$out/oven.txt"
start "$out/oven.txt"
thesaurus oven
# A click on the Synonyms list's first entry makes it the word; Replace puts
# it in place of "oven".
control "$thesaurus" 202 1286 20 8
import -window "$thesaurus" "$out/oven-chosen.png"
control "$thesaurus" 202 1
await Thesaurus gone
text=$(print oven)
echo "printed: $text"
case "$text" in
  *"kitchen appliance"*) ;;
  *) fail "Replace did not put oven's synonym \"kitchen appliance\" in the text" ;;
esac
stop
exit 0
