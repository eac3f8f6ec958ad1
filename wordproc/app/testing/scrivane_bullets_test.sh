#!/bin/sh
# Bullets in the program on a private display: Format > Bullet Point makes
# "*" the document's bullet, Format > Bullet Points puts it before the
# caret's paragraph with a tab, and the printed paragraph starts with the
# bullet and its text half an inch further on; a tab typed between two words
# moves the second to the next half-inch stop. Screenshots stay in OUT.
#   scrivane_bullets_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
printf 'Bulleted paragraph\r\n' >"$out/bullets.txt"
# The left edge, in points, of the first printed word WORD.
left_of() {
  pdftotext -bbox "$out/bullets.pdf" - | sed -n "s/.*xMin=\"\([0-9.]*\)\".*>$1<.*/\1/p" | head -1
}

start "$out/bullets.txt"
at 211 12            # Format
at 255 137 0         # Bullet Point...
await "Format Bullet Point"
at 511 417 0.2       # Character
xdotool key ctrl+a
xdotool type "*"
import -window root "$out/bullet-dialog.png"
at 546 482 0         # OK
await "Format Bullet Point" gone
at 211 12            # Format
at 255 161           # Bullet Points
xdotool key ctrl+End Return
xdotool type --delay 30 "one"
xdotool key Tab
xdotool type --delay 30 "two"
sleep 0.5
import -window root "$out/bulleted.png"
xdotool key ctrl+p
await Print
xdotool key Return
tries=0
until [ -s "$out/bullets.pdf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "nothing printed"
  sleep 0.1
done
sleep 0.5
stop
text=$(pdftotext "$out/bullets.pdf" - | tr -s ' \n\f' ' ')
bullet=$(left_of '\*')
word=$(left_of Bulleted)
one=$(left_of one)
two=$(left_of two)
echo "printed: $text; bullet at $bullet, its text at $word; one at $one, two at $two points"
case "$text" in "*"*"Bulleted paragraph"*) ;; *) fail "the paragraph has no bullet" ;; esac
[ -n "$bullet" ] && [ -n "$word" ] && awk -v a="$bullet" -v b="$word" 'BEGIN { exit !(b - a > 30) }' ||
  fail "the bullet's text does not stand at the next tab stop"
[ -n "$one" ] && [ -n "$two" ] && awk -v a="$one" -v b="$two" 'BEGIN { exit !(b - a >= 30) }' ||
  fail "the typed tab does not reach a tab stop"
exit 0
