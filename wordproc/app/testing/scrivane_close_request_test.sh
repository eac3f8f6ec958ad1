#!/bin/sh
# A termination signal while a modal dialog shows: the dialog ends as Cancel,
# then the main window closes and the program ends with code 0 within a few
# seconds. Once with EasyStart at start, once with Help, About open. Logs and
# a screenshot of a failure stay in OUT.
#   scrivane_close_request_test.sh WITH-XVFB PROGRAM OUT
set -u
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$1" "$0" "$@"
fi
program=$2
out=$3
rm -rf "$out"
mkdir -p "$out" || exit 1
pid=
fail() {
  echo "$1" >&2
  import -window root "$out/failed.png" 2>/dev/null
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
# Waits until a visible window's name matches; prints its id.
wait_window() {
  tries=0
  while :; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && return 1
    sleep 0.1
  done
}
# Starts the program with fresh settings (EasyStart shown when $2 is 1).
start() {
  KRO_REGISTRY_DIR="$out/$1/settings"
  export KRO_REGISTRY_DIR
  mkdir -p "$KRO_REGISTRY_DIR" || exit 1
  printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:0000000%s\n' "$2" \
    >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
  SCRIVANE_REPORT="$out/$1/report.txt" "$program" >"$out/$1/log.txt" 2>&1 &
  pid=$!
}
# Sends SIGTERM and expects the program gone with code 0 within 10 seconds.
terminate() {
  kill -TERM "$pid"
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "$1: the program did not end after SIGTERM"
    sleep 0.1
  done
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || fail "$1: the program ended with code $code"
  pid=
}

start easy_start 1
wait_window '^EasyStart$' >/dev/null || fail "easy_start: no EasyStart window"
sleep 0.5
terminate easy_start

start about 0
tries=0
until grep -q ready "$out/about/report.txt" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || fail "about: the program ended"
  tries=$((tries + 1))
  [ "$tries" -gt 300 ] && fail "about: no main window"
  sleep 0.1
done
sleep 1
# Help, About: the menu's last item.
xdotool mousemove 440 12 click 1
sleep 0.5
xdotool mousemove 500 88 click 1
wait_window '^About Scrivane$' >/dev/null || fail "about: no About box"
sleep 0.5
terminate about
