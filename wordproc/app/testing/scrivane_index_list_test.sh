#!/bin/sh
# The writing tools of the Insert menu in the program on a private display:
# three words marked through Insert > Index Entry and Tools > Create Index
# print an index of the three with their page; two others marked through
# Insert > List Entry and Tools > Create List print a table of contents; a word marked
# through Insert > Bookmark is listed when the Insert Bookmark dialog opens
# again; Insert > Symbol puts a symbol of its grid at the caret; Tools >
# Tables and Calculate are disabled, there being no table type. Screenshots stay in OUT.
#   scrivane_index_list_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
printf 'Apple banana cherry date elder fig\r\n' >"$out/words.txt"
shot() { import -window root "$out/$1.png"; }
# Waits until a window of that title shows (or goes, with "gone").
# The word of the first line at x, selected by a double click.
word() {
  xdotool mousemove "$1" 241 click --repeat 2 --delay 80 1
  sleep 0.5
}
# A menu of the menu bar at x and its item at y, then the dialog of a title.
menu() {
  xdotool mousemove "$1" 12 click 1
  sleep 0.8
  xdotool mousemove "$(($1 + 50))" "$2" click 1
  await "$3"
}
insert_menu() { menu 154 "$1" "$2"; }
tools_menu() { menu 324 "$1" "$2"; }
confirm() {
  xdotool key Return
  await "$1" gone
}
# Prints the document to OUT/NAME.pdf and gives its text.
print_text() {
  rm -f "$out/words.pdf"
  xdotool key ctrl+p
  await Print
  xdotool key Return
  tries=0
  until [ -s "$out/words.pdf" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "nothing printed"
    sleep 0.1
  done
  sleep 0.5
  pdftotext "$out/words.pdf" - | tr -s ' \n\f' ' '
}

# The darkest grey level (0 black) of a part of a screenshot.
darkest() { convert "$out/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:int(minima*255)]' info:; }

start "$out/words.txt"
# Apple, banana and cherry into the index, date and elder into the table of
# contents (each word one mark: a mark between an index mark and its word
# makes the index's tidying drop that entry). Everything is marked first:
# what Create puts in goes at the end, and the view follows it there.
for x in 175 230 282; do
  word "$x"
  insert_menu 162 "Insert Index Entry"
  [ "$x" = 230 ] && shot index-entry-dialog
  confirm "Insert Index Entry"
done
for x in 320 356; do
  word "$x"
  insert_menu 137 "Insert List Entry"
  confirm "Insert List Entry"
done

# A bookmark on fig: the Insert Bookmark dialog lists it next time (the
# list's top rows, where the layout puts the list, on the screen).
insert_menu 112 "Insert Bookmark"
eval "$(xdotool getwindowgeometry --shell "$(dialog_window "Insert Bookmark")")"
set -- $("$(dirname "$program")/dialog_layout" 2011 | awk '$1 == 1352 { print $2, $3, $4, $5; exit }')
list=$(($3 - $1))x70+$((X + $1))+$((Y + $2))
shot bookmarks-before
xdotool key Escape
await "Insert Bookmark" gone
word 387
insert_menu 112 "Insert Bookmark"
confirm "Insert Bookmark"
insert_menu 112 "Insert Bookmark"
shot bookmarks-after
xdotool key Escape
await "Insert Bookmark" gone
convert "$out/bookmarks-before.png" -crop "$list" +repage "$out/list-before.png"
convert "$out/bookmarks-after.png" -crop "$list" +repage "$out/list-after.png"
changed=$(compare -metric AE "$out/list-before.png" "$out/list-after.png" null: 2>&1 | cut -d' ' -f1)
echo "the bookmark changed $changed pixels of the name list"
[ "$changed" -gt 50 ] || fail "the bookmark is not listed"

tools_menu 239 "Create Index"
shot create-index-dialog
confirm "Create Index"
text=$(print_text)
echo "after Create Index: $text"
case "$text" in
  *"Index A Apple, 1 B banana, 1 C cherry, 1"*) ;;
  *) fail "the index does not list the three words with their page" ;;
esac
tools_menu 214 "Create List"
shot create-list-dialog
confirm "Create List"
text=$(print_text)
echo "after Create List: $text"
case "$text" in
  *"Index"*"Table of Contents date"*elder*1*) ;;
  *) fail "the list does not hold the two entries" ;;
esac

# Insert > Symbol: the grid's section sign goes in at the caret, after the
# table of contents.
insert_menu 187 "Insert Symbol"
symbol=$(dialog_window "Insert Symbol")
# The grid's button of the section sign: column 7, row 4, below the gap, as
# the dialog places its grid from its client origin.
xdotool mousemove --window "$symbol" $((7 * 24 + 22)) $((44 + 4 * 24 + 8 + 11)) click 1
sleep 0.5
shot insert-symbol-dialog
# Insert, the default button, by Return from the Text field.
control "$symbol" 2020 1419 "" "" 0.3
xdotool key Return
await "Insert Symbol" gone
text=$(print_text)
echo "after Insert Symbol: $text"
case "$text" in
  *"Table of Contents"*"§"*) ;;
  *) fail "the symbol did not go in at the caret" ;;
esac
# Without a table type, Tools > Tables... and Calculate... are greyed out
# while Create Index... is not.
xdotool mousemove 324 12 click 1
sleep 0.8
import -window root "$out/tools-menu.png"
xdotool key Escape
sleep 0.3
tables=$(darkest tools-menu 110x16+330+155)
calculate=$(darkest tools-menu 110x16+330+180)
create=$(darkest tools-menu 110x16+330+231)
echo "darkest grey of Tables $tables, Calculate $calculate, Create Index $create"
[ "$tables" -gt 80 ] && [ "$calculate" -gt 80 ] || fail "Tables and Calculate are enabled without a table type"
[ "$create" -lt 60 ] || fail "Create Index is not enabled"
stop
exit 0
