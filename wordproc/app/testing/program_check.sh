# Shared steps of the program checks on a private display, sourced by a check
# once it has set `program` (the program to run) and `out` (its output folder).

# Makes OUT afresh (an absolute path from then on) with a settings store in
# which the program starts without EasyStart.
program_check_settings() {
  rm -rf "$out"
  mkdir -p "$out/settings" || exit 1
  out=$(cd "$out" && pwd)
  KRO_REGISTRY_DIR="$out/settings"
  export KRO_REGISTRY_DIR
  printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
    >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
}

pid=
# Says why the check failed, ends the program and the check.
fail() {
  echo "$1"
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
# start [FILE]: starts the program (on FILE) and waits for its document window.
start() {
  rm -f "$out/report.txt"
  SCRIVANE_REPORT="$out/report.txt" "$program" "$@" &
  pid=$!
  tries=0
  until grep -q ready "$out/report.txt" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then fail "no document window${1:+ for $1}"; fi
    sleep 0.1
  done
  sleep 1
}
# Ends the program.
stop() {
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}
# await NAME [gone]: waits, up to half a minute on a loaded machine, until a window titled NAME shows, or with "gone"
# until none is left; `await_flags` may add xdotool search options (such as
# --onlyvisible). A window that does not come leaves a screenshot in OUT.
await() {
  tries=0
  while :; do
    # shellcheck disable=SC2086
    found=$(xdotool search ${await_flags:-} --name "^$1\$" 2>/dev/null | head -1)
    if [ "${2:-}" = gone ]; then [ -z "$found" ] && break; else [ -n "$found" ] && break; fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      import -window root "$out/stuck.png" 2>/dev/null
      fail "the window \"$1\" did not $([ -n "${2:-}" ] && echo go || echo show)"
    fi
    sleep 0.1
  done
  sleep 0.3
}
# at X Y [SECONDS]: clicks the screen at X, Y and gives the program SECONDS
# (default 1) to answer.
at() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-1}"
}
# control WINDOW TEMPLATE ID [DX DY] [SECONDS]: clicks control ID of the
# dialog of template TEMPLATE shown in WINDOW, at the middle of its box (or
# DX, DY from its top left) as the program lays the template out, and gives
# the program SECONDS (default 1) to answer. The layout comes from the
# dialog_layout beside the program, or the one `dialog_layout` names.
control() {
  box=$("${dialog_layout:-$(dirname "$program")/dialog_layout}" "$2" | awk -v id="$3" '$1 == id { print $2, $3, $4, $5; exit }')
  [ -n "$box" ] || fail "template $2 has no control $3"
  # shellcheck disable=SC2086
  set -- "$1" "${4:-}" "${5:-}" "${6:-1}" $box
  if [ -n "$2" ]; then
    cx=$(($5 + $2)) cy=$(($6 + $3))
  else
    cx=$((($5 + $7) / 2)) cy=$((($6 + $8) / 2))
  fi
  xdotool mousemove --window "$1" "$cx" "$cy" click 1
  sleep "$4"
}
# menu_item M I: chooses the item of mnemonic I in the menu of mnemonic M
# (Alt+M opens it), the keyboard given to the program's main window first.
menu_item() {
  main=$(xdotool search --onlyvisible --pid "$pid" --name '^Scrivane' 2>/dev/null | head -1)
  [ -n "$main" ] && xdotool windowfocus "$main" 2>/dev/null
  xdotool key "alt+$1"
  sleep 0.5
  xdotool key "$2"
}
# dialog_window NAME: the id of the visible window named NAME (empty: none).
dialog_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
