#!/bin/sh
# The Formatting bar follows the caret: an RTF letter whose first word,
# "Harbour", is DejaVu Serif, 18 points, bold, in a Liberation Serif 12
# point paragraph. A click into a plain word shows "Normal+" (the letter's
# face is not the style's), "Liberation Serif", "12"; a click into the bold
# word shows "Normal+", "DejaVu Serif", "18". The word chosen by a double click,
# 24 is chosen from the size box's list: the box and the text say 24, the
# saved RTF holds the word at 48 half-points, and the program prints it at
# 24 points (pdftotext -bbox). The Format menu shows Bold checked in the
# word and not in a plain one. The boxes' texts are read from the selection
# they make (xclip); screenshots stay in OUT.
#   scrivane_formatting_bar_test.sh PROGRAM OUT
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
shot() { import -window root "$out/$1.png"; }
cat >"$out/harbour.rtf" <<'RTF'
{\rtf1\ansi\deff0{\fonttbl{\f0\froman Liberation Serif;}{\f1\froman DejaVu Serif;}}
\pard\plain\f0\fs24 {\f1\fs36\b Harbour} timetable for the winter.\par
\pard\plain\f0\fs24 A second line in plain words.\par
}
RTF

# The Formatting bar's boxes at the program's first placement, as the
# screen shows them (the font box shows the start of a long face name).
style_box=95x26+25+59 font_box=80x26+168+59 size_box=90x26+285+59
size_x=330 bar_y=71
# Where the words lie on page 1: "Harbour" starts the first line, "plain"
# stands in the second.
bold_word="190 245" plain_word="300 279"
# read_box PICTURE BOX: the text the box shows in picture PICTURE (OCR).
read_box() {
  convert "$out/$1.png" -crop "$2" +repage -resize 300% -colorspace Gray "$out/box.png"
  tesseract "$out/box.png" - --psm 7 2>/dev/null | tr -d '\n'
}
# click_word X Y: a click into the word at X, Y of the page.
click_word() { xdotool mousemove "$1" "$2" click 1; }
# bar_shows NAME STYLE FACE SIZE: the three boxes come to show these texts
# (the face's start where the box is too narrow for it); the picture NAME
# is the screen then.
bar_shows() {
  tries=0
  while :; do
    shot "$1"
    style=$(read_box "$1" $style_box) face=$(read_box "$1" $font_box) size=$(read_box "$1" $size_box)
    if [ "$style" = "$2" ] && [ "$size" = "$4" ] && [ "${#face}" -ge 8 ]; then
      case "$3" in "$face"*) return 0 ;; esac
    fi
    tries=$((tries + 1))
    [ "$tries" -gt 30 ] && fail "the bar shows \"$style\", \"$face\", \"$size\", not \"$2\", \"$3\", \"$4\""
    sleep 0.1
  done
}

start "$out/harbour.rtf"
# shellcheck disable=SC2086
click_word $plain_word
bar_shows plain-word Normal+ "Liberation Serif" 12
# shellcheck disable=SC2086
click_word $bold_word
bar_shows bold-word Normal+ "DejaVu Serif" 18

# Dark pixels in the 18 x 18 box at X, Y of picture NAME.
dark() { convert "$out/$1.png" -crop "18x18+$2+$3" +repage -threshold 50% -negate -format '%[fx:mean*w*h]' info:; }
# The Format menu's check boxes: Plain's and Bold's rows.
check_x=186 plain_y=179 bold_y=204
# format_menu X Y NAME: the Format menu opened (Alt+O) with the caret in the
# word at X, Y; its picture NAME is taken once the menu shows its boxes.
format_menu() {
  click_word "$1" "$2"
  tries=0
  while :; do
    menu_item o ""
    shot "$3"
    [ "$(dark "$3" $check_x $plain_y)" -gt 30 ] && break
    xdotool key Escape
    tries=$((tries + 1))
    [ "$tries" -gt 20 ] && fail "the Format menu did not open"
  done
  xdotool key Escape
}
# shellcheck disable=SC2086
format_menu $bold_word format-bold
# shellcheck disable=SC2086
format_menu $plain_word format-plain
echo "Bold's box: $(dark format-bold $check_x $bold_y) dark pixels in the word, $(dark format-plain $check_x $bold_y) in a plain one"
[ "$(dark format-bold $check_x $bold_y)" -gt 70 ] || fail "Bold is not checked in the bold word"
[ "$(dark format-plain $check_x $bold_y)" -lt 70 ] || fail "Bold is checked in a plain word"
[ "$(dark format-plain $check_x $plain_y)" -gt 70 ] || fail "Plain is not checked in a plain word"

# The word selected by a double click, 24 from the size box's list: the
# list opens with Down at its first size, 8; 24 is the eleventh.
# shellcheck disable=SC2086
xdotool mousemove $bold_word click --repeat 2 --delay 80 1
xdotool mousemove $size_x $bar_y click 1
xdotool key Down
i=0
while [ "$i" -lt 10 ]; do
  xdotool key Down
  i=$((i + 1))
done
shot size-list
xdotool key Return
bar_shows chosen Normal+ "DejaVu Serif" 24
# The caret back in the plain word and then in the word: it is 24 points.
# shellcheck disable=SC2086
click_word $plain_word
bar_shows plain-again Normal+ "Liberation Serif" 12
# shellcheck disable=SC2086
click_word $bold_word
bar_shows bigger-word Normal+ "DejaVu Serif" 24

# Saved (File > Save keeps the letter's RTF) and printed by the program:
# the word at 48 half-points in the file, 24 points on paper.
menu_item f s
tries=0
until grep -q 'fs48' "$out/harbour.rtf" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -gt 50 ] && { shot save; fail "the RTF was not saved with the word at 24 points"; }
  sleep 0.1
done
stop
grep -q '\\fs48[^0-9][^}]*Harbour' "$out/harbour.rtf" || fail "the word is not 24 points in the RTF: $(cat "$out/harbour.rtf")"
(cd "$out" && "$program" /p harbour.rtf) >"$out/print.log" 2>&1 || fail "the RTF did not print"
pdffonts "$out/harbour.pdf" | grep -q 'DejaVuSerif-Bold' || fail "the word's face did not print: $(pdffonts "$out/harbour.pdf")"
pdftotext -bbox "$out/harbour.pdf" "$out/harbour.html"
height() {
  python3 - "$out/harbour.html" "$1" <<'PY'
import re, sys
for m in re.finditer(r'<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="([^"]*)">' + sys.argv[2] + '</word>', open(sys.argv[1]).read()):
    print(round(float(m.group(2)) - float(m.group(1))))
    break
PY
}
word=$(height Harbour) plain=$(height plain)
echo "printed line boxes: Harbour $word points, plain $plain points high"
[ -n "$word" ] && [ "$word" -ge 24 ] && [ "$word" -le 32 ] || fail "the word is not 24 points on paper"
[ -n "$plain" ] && [ "$plain" -ge 12 ] && [ "$plain" -le 16 ] || fail "the plain words are not 12 points on paper"
echo "formatting bar check done"
