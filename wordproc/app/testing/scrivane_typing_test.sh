#!/bin/sh
# Typing into a new document on a private display: text typed with xdotool
# shows on page 1, and Backspace and the arrow keys edit it. Two runs end
# in the same text and caret: "Hello world", two Backspaces, two Lefts and
# a Backspace; and "Hello or" with two Lefts. Their text lines must look the
# same (up to the caret's blink), and differ from the page before typing.
# The screenshots stay in OUT.
#   scrivane_typing_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
# The text line of page 1 at the program's first placement (a 1280 x 1024
# screen): the body frame's first line.
region=420x30+150+225

run() {
  name=$1
  shift
  dir="$out/$name"
  mkdir -p "$dir/settings"
  KRO_REGISTRY_DIR="$dir/settings"
  export KRO_REGISTRY_DIR
  printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
    >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
  SCRIVANE_REPORT="$dir/report.txt" "$program" &
  pid=$!
  tries=0
  until grep -q ready "$dir/report.txt" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "no document window"
      kill "$pid" 2>/dev/null
      exit 1
    fi
    sleep 0.1
  done
  sleep 1
  import -window root "$dir/before.png"
  xdotool type --delay 40 "$1"
  shift
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.2
  done
  sleep 1
  import -window root "$dir/after.png"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  convert "$dir/before.png" -crop "$region" +repage "$dir/before-line.png"
  convert "$dir/after.png" -crop "$region" +repage "$dir/after-line.png"
}

differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

run edited "Hello world" BackSpace BackSpace Left Left BackSpace
run direct "Hello or" Left Left
run typed "Hello wor"

typed=$(differ "$out/typed/before-line.png" "$out/typed/after-line.png")
same=$(differ "$out/edited/after-line.png" "$out/direct/after-line.png")
other=$(differ "$out/edited/after-line.png" "$out/typed/after-line.png")
echo "typing changed $typed pixels; the two edits differ in $same, an edit and other text in $other"
# A caret of 1 x 18 pixels may blink in one picture and not in the other.
[ "$typed" -gt 200 ] || { echo "the typed text does not show on page 1"; exit 1; }
[ "$same" -le 40 ] || { echo "Backspace and the arrows did not give the same text"; exit 1; }
[ "$other" -gt 40 ] || { echo "the edit did not change the text"; exit 1; }
exit 0
