#!/bin/sh
# Mail merge from comma-separated values in the program on a private display:
# a letter holding «Name», «City» and «Amount» merged through File > Mail
# Merge with a CSV file whose first record names the fields, and a letter
# holding «FIELD1» to «FIELD3» merged with the same records without a header
# (the header check box cleared): each prints three pages holding the
# records' values. Screenshots of the dialogs stay in OUT.
#   scrivane_merge_csv_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
printf 'Dear \253Name\273 of \253City\273 owes \253Amount\273.\r\n' >"$out/named.txt"
printf 'Dear \253FIELD1\273 of \253FIELD2\273 owes \253FIELD3\273.\r\n' >"$out/numbered.txt"
printf 'Name,City,Amount\r\nAnn,Leeds,10\r\nBob,York,20\r\nCy,Hull,30\r\n' >"$out/header.csv"
printf 'Ann,Leeds,10\r\nBob,York,20\r\nCy,Hull,30\r\n' >"$out/plain.csv"
# merge LETTER DATA [noheader]: File > Mail Merge with DATA as CSV, printed.
merge() {
  start "$out/$1.txt"
  menu_item f m  # File > Mail Merge...
  await "Mail Merge ASCII Data File"
  merge=$(dialog_window "Mail Merge ASCII Data File")
  xdotool type --delay 20 "$out/$2.csv"
  [ "${3:-}" = noheader ] && control "$merge" 146 1035 "" "" 0.3  # File includes header record
  # File format: its list opens on "Scrivane"; two down is "Comma Separated
  # Values (CSV)".
  control "$merge" 146 1036
  xdotool key Down Down Return
  sleep 0.5
  import -window root "$out/$1-dialog.png"
  control "$merge" 146 1 "" "" 0  # Print...
  await Print
  xdotool key Return
  tries=0
  until [ -s "$out/$1.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "no letters printed from $2.csv"
    sleep 0.1
  done
  sleep 1
  stop
  pages=$(pdfinfo "$out/$1.pdf" | sed -n 's/^Pages: *//p')
  text=$(pdftotext "$out/$1.pdf" - | tr -s ' \n\f' ' ')
  echo "$1 with $2.csv: $pages pages: $text"
  [ "$pages" = 3 ] || fail "the merge of $2.csv printed $pages pages, not 3"
  case "$text" in
    *"Dear Ann of Leeds owes 10."*"Dear Bob of York owes 20."*"Dear Cy of Hull owes 30."*) ;;
    *) fail "the letters merged with $2.csv do not hold the records' values" ;;
  esac
}
merge named header
merge numbered plain noheader
exit 0
