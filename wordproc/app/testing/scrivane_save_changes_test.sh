#!/bin/sh
# Nothing typed is lost without being asked: a new document with a word in it
# asks "Save changes to Untitled1?" on File > Exit, File > Close and a close
# request from outside (SIGTERM, as a desktop logout). No ends the program
# with code 0 and no file; Yes shows the Save As dialog and saves; Cancel
# keeps the document open with its text. A document just opened, or just
# saved with File > Save, ends without a question. The saved files are
# printed with /p and read back with pdftotext. Screenshots stay in OUT.
#   scrivane_save_changes_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
pid=
dir=
fail() {
  echo "$1" >&2
  import -window root "$dir/failed.png" 2>/dev/null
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
# The visible windows named exactly $1, other than the main window (named
# "Scrivane" too for a moment while it closes). xdotool's search ignores case,
# and the open menu's window is named "scrivane".
named() {
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    [ "$id" != "${main:-}" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && echo "$id"
  done
}
# Starts the program in its own folder NAME with fresh settings, on the
# document given after NAME (or a new one), and waits for its window.
start() {
  dir="$out/$1"
  main=
  shift
  mkdir -p "$dir/settings"
  KRO_REGISTRY_DIR="$dir/settings"
  export KRO_REGISTRY_DIR
  printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
    >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
  SCRIVANE_REPORT="$dir/report.txt" "$program" "$@" >"$dir/log.txt" 2>&1 &
  pid=$!
  tries=0
  until grep -q ready "$dir/report.txt" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 600 ] && fail "$dir: no document window"
    kill -0 "$pid" 2>/dev/null || fail "$dir: the program ended"
    sleep 0.1
  done
  main=$(wait_window '^Scrivane - ') || fail "$dir: no main window"
}
# Waits until the open menu (a window of the program's class name) shows, or
# with "gone" until none is left.
menu() {
  tries=0
  while :; do
    found=$(named scrivane | head -1)
    if [ "${1:-}" = gone ]; then [ -z "$found" ] && return 0; else [ -n "$found" ] && return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$dir: the program ended"
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && fail "$dir: the File menu did not ${1:+go}${1:-show}"
    sleep 0.1
  done
}
# Opens the File menu and closes it again: the program takes input in order,
# so once its menu has shown it has taken every key typed before.
settled() {
  xdotool mousemove 19 12 click 1
  menu
  xdotool key Escape
  menu gone
}
# The File menu's items, by their mnemonics: Alt+F opens the menu, the
# item's letter chooses it.
file_item() {
  menu gone
  xdotool key alt+f
  menu
  xdotool key "$1"
}
file_exit() { file_item x; }
file_close() { file_item c; }
file_save() { file_item s; }
# Waits until a window named exactly $1 (not the main window) shows. A modal
# window takes the program's keys from when it shows, so keys sent then reach it.
dialog() {
  tries=0
  until [ -n "$(named "$1")" ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    tries=$((tries + 1))
    [ "$tries" -gt 300 ] && return 1
    sleep 0.1
  done
}
# Waits for the question, saves its picture as $1.png and answers with key $2.
answer() {
  dialog Scrivane || fail "$dir: no question about the changes"
  import -window root "$dir/$1.png"
  xdotool key "$2"
}
# Expects the program gone with code 0 within 10 seconds.
ended() {
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "$dir: the program did not end"
    sleep 0.1
  done
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] || fail "$dir: the program ended with code $code"
  pid=
}
# Expects no question for a while and the program still running.
no_question() {
  tries=0
  while [ "$tries" -lt 15 ]; do
    [ -n "$(named Scrivane)" ] && fail "$dir: $1"
    tries=$((tries + 1))
    sleep 0.1
  done
}
# The text of a saved document, printed with /p.
printed() {
  rm -f "${1%.qmd}.pdf"
  "$program" /p "$1" >"$1.print.log" 2>&1 || fail "$1 did not print"
  pdftotext "${1%.qmd}.pdf" - 2>/dev/null
}

# Exit, No: the changes go, nothing is written.
start exit_no
xdotool type --delay 40 "Hello"
file_exit
answer question Escape
no_question "Cancel did not end the question"
kill -0 "$pid" 2>/dev/null || fail "exit_no: Cancel ended the program"
file_exit
answer question alt+n
ended
[ -z "$(find "$dir" -name '*.qmd')" ] || fail "exit_no: No wrote a file"
grep -q closed "$dir/report.txt" || fail "exit_no: the main window did not close"

# Exit, Yes: the Save As dialog, then the file; opened again it is the same
# text and asks nothing on Exit.
start exit_yes
xdotool type --delay 40 "Hello kept words"
file_exit
answer question alt+y
dialog 'Save As' || fail "exit_yes: no Save As dialog"
import -window root "$dir/save-as.png"
xdotool key ctrl+a
xdotool type --delay 20 "$dir/kept.qmd"
xdotool key Return
ended
[ -s "$dir/kept.qmd" ] || fail "exit_yes: nothing saved"
printed "$dir/kept.qmd" | grep -q "Hello kept words" || fail "exit_yes: the saved file lacks the text"
cp "$dir/kept.qmd" "$dir/kept-before.qmd"
start exit_yes/again "$dir/kept.qmd"
file_exit
no_question "a document just opened asked about changes"
ended
cmp -s "$dir/../kept.qmd" "$dir/../kept-before.qmd" || fail "exit_yes: opening and closing changed the file"

# Close, Cancel: the document stays with its text; File > Save then keeps
# it and Exit asks nothing more.
cp "$out/exit_yes/kept.qmd" "$out/edited.qmd"
start close_cancel "$out/edited.qmd"
xdotool type --delay 40 " and more"
file_close
answer question Escape
no_question "Cancel did not end the question"
wait_window '^Scrivane - edited' >/dev/null || fail "close_cancel: the document closed"
import -window root "$dir/kept-open.png"
file_save
file_exit
no_question "a saved document asked about changes"
ended
printed "$out/edited.qmd" >"$dir/edited.txt"
grep -q "Hello kept words" "$dir/edited.txt" && grep -q "and more" "$dir/edited.txt" ||
  fail "close_cancel: the text did not survive"

# A close request from outside (a logout) asks too; Cancel keeps running,
# No ends.
start logout
xdotool type --delay 40 "Typed"
settled
kill -TERM "$pid"
answer question Escape
no_question "Cancel did not end the question"
kill -0 "$pid" 2>/dev/null || fail "logout: Cancel ended the program"
kill -TERM "$pid"
answer question alt+n
ended
echo "Exit, Close and a logout asked about the changes; No, Yes and Cancel did what they say"
exit 0
