#!/bin/sh
# A styled heading saved as RTF keeps its face and size: "Annual Report" is
# typed and set in DejaVu Sans, 20 points, bold through the Formatting bar,
# a body line in Liberation Serif at 12 points follows, and File > Save As
# with the "Rich Text Format" type writes the file. pandoc reads it back:
# the heading bold, the body plain, nothing after the body (no page break
# and so no empty last page). The RTF names both faces and the heading's
# size, and the program prints it again on one page with the heading's face
# at 20 points (pdffonts, pdftotext -bbox). The new file has the permissions
# the umask gives. Screenshots stay in OUT.
#   scrivane_rtf_heading_test.sh PROGRAM OUT
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
# A new file gets what the umask leaves of rw-rw-rw-.
umask 027
shot() { import -window root "$out/$1.png"; }
# The Formatting bar's boxes and the bold button.
font_box() { xdotool mousemove 205 71 click 1; }
size_box() { xdotool mousemove 330 71 click 1; }
bold() { xdotool mousemove 436 71 click 1; }
# set_box BOX VALUE: replaces what the box shows and applies it.
set_box() {
  "$1"
  sleep 0.3
  xdotool key End
  i=0
  while [ "$i" -lt 24 ]; do
    xdotool key BackSpace
    i=$((i + 1))
  done
  xdotool type --delay 20 "$2"
  xdotool key Return
  sleep 0.5
}

start
xdotool type --delay 30 "Annual Report"
xdotool key shift+Home
set_box font_box "DejaVu Sans"
set_box size_box 20
bold
sleep 0.5
xdotool key End Return
set_box font_box "Liberation Serif"
set_box size_box 12
bold
xdotool type --delay 30 "Plain words follow."
sleep 0.5
shot typed

# File > Save As, the type "Rich Text Format" from the dialog's type list.
xdotool key ctrl+s
await_flags=--onlyvisible await "Save As"
xdotool mousemove 940 752 click 1
sleep 0.8
xdotool mousemove 880 784 click 1
sleep 0.5
shot save-as
xdotool mousemove 500 26 click 1
xdotool key ctrl+a
xdotool type --delay 20 "$out/heading.rtf"
xdotool key Return
tries=0
until [ -s "$out/heading.rtf" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "nothing saved"
  sleep 0.1
done
stop

rtf="$out/heading.rtf"
[ "$(stat -c %a "$rtf")" = 640 ] || fail "the new file's permissions are $(stat -c %a "$rtf"), not 640 as the umask gives"
head -c 5 "$rtf" | grep -q '{\\rtf' || fail "the saved file is not RTF"
grep -q 'DejaVu Sans;' "$rtf" || fail "the font table lacks DejaVu Sans"
grep -q 'Liberation Serif;' "$rtf" || fail "the font table lacks Liberation Serif"
# The heading's paragraph names its size (40 half-points) and its face.
grep -q '\\fs40 \\f[0-9]* \\b Annual Report' "$rtf" || fail "the heading's size or face is not written: $(cat "$rtf")"
grep -q '\\page' "$rtf" && fail "the file holds a page break"
pandoc -f rtf -t json "$rtf" >"$out/pandoc.json" || fail "pandoc cannot read the file"
python3 - "$out/pandoc.json" <<'EOF' || fail "pandoc read the file otherwise"
import json, sys
blocks = json.load(open(sys.argv[1]))["blocks"]
def text(inlines):
    out = ""
    for i in inlines:
        if i["t"] == "Str": out += i["c"]
        elif i["t"] == "Space": out += " "
        elif i["t"] in ("Strong", "Emph", "Span"): out += text(i["c"] if i["t"] != "Span" else i["c"][1])
    return out
paras = [b for b in blocks if b["t"] in ("Para", "Plain")]
assert len(blocks) == 2 and len(paras) == 2, blocks
assert paras[0]["c"][0]["t"] == "Strong" and text(paras[0]["c"]) == "Annual Report", paras[0]
assert paras[1]["c"][0]["t"] != "Strong" and text(paras[1]["c"]) == "Plain words follow.", paras[1]
EOF

# The program reads its RTF back: one page, the heading in DejaVu Sans Bold
# at 20 points.
(cd "$out" && "$program" /p heading.rtf) >"$out/print.log" 2>&1 || fail "the RTF did not print"
[ "$(pdfinfo "$out/heading.pdf" | awk '/^Pages:/ { print $2 }')" = 1 ] || fail "the printed RTF is not one page"
pdffonts "$out/heading.pdf" | grep -q 'DejaVuSans-Bold' || fail "the heading's face did not come back: $(pdffonts "$out/heading.pdf")"
pdffonts "$out/heading.pdf" | grep -q 'LiberationSerif' || fail "the body's face did not come back"
pdftotext -bbox "$out/heading.pdf" "$out/heading.html"
height=$(python3 - "$out/heading.html" <<'EOF'
import re, sys
for m in re.finditer(r'<word xMin="[^"]*" yMin="([^"]*)" xMax="[^"]*" yMax="([^"]*)">Annual</word>', open(sys.argv[1]).read()):
    print(round(float(m.group(2)) - float(m.group(1))))
    break
EOF
)
echo "the heading's line box is $height points high"
[ -n "$height" ] && [ "$height" -ge 19 ] && [ "$height" -le 26 ] || fail "the heading is not 20 points"
exit 0
