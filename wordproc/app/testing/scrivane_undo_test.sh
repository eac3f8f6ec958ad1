#!/bin/sh
# Undo takes a step back whole: two typed paragraphs, Select All, Copy, a
# paste at the end and Ctrl+Z leave the text once; Select All, Delete and
# Ctrl+Z bring the whole text back. After each, File > Save writes the
# document, which is printed with /p and read back with pdftotext.
# Screenshots stay in OUT.
#   scrivane_undo_test.sh PROGRAM OUT
set -u
program=$1
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out/settings" || exit 1
out=$(cd "$out" && pwd)
pid=
fail() {
  echo "$1" >&2
  import -window root "$out/failed.png" 2>/dev/null
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
  >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
SCRIVANE_REPORT="$out/report.txt" "$program" >"$out/log.txt" 2>&1 &
pid=$!
tries=0
until grep -q ready "$out/report.txt" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -gt 600 ] && fail "no document window"
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  sleep 0.1
done
sleep 1
key() {
  xdotool key "$1"
  sleep 0.4
}
# Saves (the first time through the Save As dialog), prints the saved file
# and keeps its text as $1.txt.
saved_text() {
  before=$(stat -c %Y.%s "$out/undo.qmd" 2>/dev/null)
  key ctrl+s
  if [ -z "$before" ]; then
    tries=0
    until xdotool search --onlyvisible --name '^Save As$' >/dev/null 2>&1; do
      tries=$((tries + 1))
      [ "$tries" -gt 100 ] && fail "no Save As dialog"
      sleep 0.1
    done
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 20 "$out/undo.qmd"
    xdotool key Return
  fi
  tries=0
  while [ "$(stat -c %Y.%s "$out/undo.qmd" 2>/dev/null)" = "$before" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && fail "$1: File > Save wrote nothing"
    sleep 0.1
  done
  sleep 0.5
  rm -f "$out/undo.pdf"
  "$program" /p "$out/undo.qmd" >"$out/print.log" 2>&1 || fail "$1: the saved file did not print"
  pdftotext "$out/undo.pdf" "$out/$1.txt" || fail "$1: no text in the print"
}
count() { grep -o "$1" "$2" | wc -l; }

xdotool type --delay 40 "Alpha sentence one."
key Return
xdotool type --delay 40 "Beta sentence two."
key ctrl+a
key ctrl+c
key ctrl+End
key End
key ctrl+v
import -window root "$out/pasted.png"
key ctrl+z
import -window root "$out/paste-undone.png"
saved_text paste
[ "$(count Alpha "$out/paste.txt")" -eq 1 ] && [ "$(count Beta "$out/paste.txt")" -eq 1 ] ||
  fail "after a paste and Ctrl+Z the text is not there once: $(tr '\n' ' ' <"$out/paste.txt")"

key ctrl+a
key Delete
import -window root "$out/deleted.png"
key ctrl+z
import -window root "$out/delete-undone.png"
saved_text delete
grep -q "Alpha sentence one." "$out/delete.txt" && grep -q "Beta sentence two." "$out/delete.txt" ||
  fail "Select All, Delete and Ctrl+Z did not bring the text back: $(tr '\n' ' ' <"$out/delete.txt")"
[ "$(count Alpha "$out/delete.txt")" -eq 1 ] || fail "the text came back twice"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
echo "a paste and a deletion of the whole text were taken back by Ctrl+Z"
exit 0
