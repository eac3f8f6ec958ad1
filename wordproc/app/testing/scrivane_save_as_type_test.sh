#!/bin/sh
# Save As names the file after the type picked: a new document with a word in
# it, File > Save As shows the proposed name, "Rich Text Format (*.rtf)" is
# picked from the dialog's type list and the name is kept; the file saved is
# "Untitled1.rtf" and it is RTF. Screenshots stay in OUT.
#   scrivane_save_as_type_test.sh PROGRAM OUT
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
# The first file dialog opens in the Documents folder.
mkdir -p "$out/docs"
printf '"Documents"="%s"\n' "$out/docs" >>"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
shot() { import -window root "$out/$1.png"; }

start
xdotool type --delay 30 "Kept as RTF"
# A new document's Save goes to Save As.
xdotool key ctrl+s
await_flags=--onlyvisible await "Save As"
shot proposed
# The dialog's type list, then its second entry.
xdotool mousemove 940 752 click 1
sleep 0.8
xdotool mousemove 880 784 click 1
sleep 0.5
shot picked
# Save with the name as the dialog now shows it.
xdotool key Return
tries=0
until [ -s "$out/docs/Untitled1.rtf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && { shot stuck; fail "no Untitled1.rtf saved: $(ls "$out/docs")"; }
  sleep 0.1
done
stop
[ -z "$(find "$out/docs" -name '*.qmd')" ] || fail "a .qmd file was saved: $(ls "$out/docs")"
head -c 5 "$out/docs/Untitled1.rtf" | grep -q '{\\rtf' || fail "Untitled1.rtf is not RTF"
grep -q 'Kept as RTF' "$out/docs/Untitled1.rtf" || fail "Untitled1.rtf lacks the text"
echo "the picked type named the file Untitled1.rtf and it is RTF"
exit 0
