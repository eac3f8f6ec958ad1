#!/bin/sh
# A mouse drag over text on a private display selects exactly the dragged
# characters: "Hello world" typed, the mouse dragged over "Hello" and "X"
# typed over the selection must look like "X world" typed directly (the
# caret moved back after the X). The
# screenshots stay in OUT.
#   scrivane_text_drag_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
# The body frame's first line at the program's first placement (a 1280 x
# 1024 screen); "Hello" spans its first 37 pixels.
region=420x30+150+225
line_y=240
text_x=157

run() {
  name=$1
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
  if [ "$name" = dragged ]; then
    xdotool type --delay 40 "Hello world"
    # Generous pauses: a loaded machine (or a sanitizer build) lags behind.
    sleep 1
    xdotool mousemove "$text_x" "$line_y" mousedown 1
    sleep 0.5
    for x in 165 175 185 194; do
      xdotool mousemove "$x" "$line_y"
      sleep 0.25
    done
    xdotool mouseup 1
    sleep 1
    import -window root "$dir/selected.png"
    xdotool type --delay 40 "X"
  else
    xdotool type --delay 40 "X world"
    # The caret goes where the other run leaves it, after the X.
    for key in 1 2 3 4 5 6; do
      xdotool key Left
      sleep 0.1
    done
  fi
  sleep 1
  import -window root "$dir/after.png"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  convert "$dir/after.png" -crop "$region" +repage "$dir/after-line.png"
}

differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

run dragged
run typed
same=$(differ "$out/dragged/after-line.png" "$out/typed/after-line.png")
echo "typing over the dragged selection and typing directly differ in $same pixels"
# A caret of 1 x 18 pixels may blink in one picture and not in the other.
[ "$same" -le 40 ] || { echo "the drag did not select exactly \"Hello\""; exit 1; }
exit 0
