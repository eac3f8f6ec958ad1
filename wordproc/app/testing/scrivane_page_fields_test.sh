#!/bin/sh
# Page fields as a user puts them in, on a private display: a five-page
# document (the build's sample_document) at Fit Whole Page, a click at the
# end of page 2's header, " - page ", Insert > Insert... Page Number, " of ",
# Page Count, Ctrl+S; then the program's print command line (/p) prints it
# and pdftotext reads each page: pages 2 to 5 say "page N of 5" and page 1
# (headers off the first page by default) has no header. Screenshots stay
# in OUT.
#   scrivane_page_fields_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
"$(dirname "$program")/sample_document" "$out/five.qmd" 5 || fail "no sample document"
shot() { import -window root "$out/$1.png"; }
# Insert > Insert..., the entry DOWN rows below the list's first (Page
# Break), chosen by a click on the first and the Down key, then its Insert
# button.
insert_entry() {
  at 153 12 0.8
  at 183 37 1.5
  insert=$(dialog_window Insert)
  [ -n "$insert" ] || fail "Insert did not open"
  # The dialog gets the keyboard (there is no window manager to give it).
  xdotool windowfocus --sync "$insert"
  control "$insert" 149 1040 30 10 0.5
  i=0
  while [ "$i" -lt "$1" ]; do
    xdotool key Down
    i=$((i + 1))
  done
  sleep 0.5
  shot "insert-$2"
  control "$insert" 149 1 "" "" 1.5
}

start "$out/five.qmd"
at 102 12 0.8
at 160 339 1.5  # View > Fit Whole Page
xdotool key Next
sleep 1
at 520 402 0.5  # the end of page 2's header
xdotool key End
xdotool type --delay 30 " - page "
insert_entry 2 number
xdotool type --delay 30 " of "
insert_entry 3 count
shot fields
xdotool key ctrl+s
sleep 2
stop

rm -f "$out/five.pdf"
"$program" /p "$out/five.qmd" || fail "printing failed"
[ -s "$out/five.pdf" ] || fail "no $out/five.pdf"
status=0
for n in 1 2 3 4 5; do
  text=$(pdftotext -f "$n" -l "$n" "$out/five.pdf" - | tr -s ' \n' '  ')
  case "$text" in
    *"printed by scrivane - page $n of 5"*) echo "page $n: page $n of 5" ;;
    *"printed by scrivane"*)
      if [ "$n" = 1 ]; then echo "page 1 shows its header"; else echo "page $n: not \"page $n of 5\""; fi
      status=1 ;;
    *) if [ "$n" = 1 ]; then echo "page 1: no header"; else echo "page $n has no header"; status=1; fi ;;
  esac
done
exit $status
