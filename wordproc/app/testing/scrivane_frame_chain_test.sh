#!/bin/sh
# Text flowing through three chained free text frames survives saving: a
# document whose numbered lines run through three frames (sample_document
# --frames) is opened, a line "First" is typed at the top of the first
# frame (the rest flows on through the chain), File > Save keeps it and
# File > Exit ends without a question. Opened again the page looks as it
# did before the save, and the saved file prints with every line in order,
# frame after frame, each frame holding its share. Screenshots and the PDF
# stay in OUT.
#   scrivane_frame_chain_test.sh PROGRAM SAMPLE_DOCUMENT OUT
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$2
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
shot() { import -window root "$out/$1.png"; }
region=640x480+150+220
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

"$sample" --frames "$out/chain.qmd" || fail "no chained document"
start "$out/chain.qmd"
shot opened
# Into the first frame's text, at its start.
xdotool mousemove 175 246 click 1
sleep 0.6
xdotool mousemove 175 246 click 1
sleep 0.6
xdotool key Home
xdotool type --delay 30 "First"
xdotool key Return
sleep 1
# Away from the text: no caret, no selection marks in the picture.
xdotool key Escape
xdotool mousemove 900 300 click 1
sleep 1
shot edited
saved_before=$(stat -c %Y "$out/chain.qmd")
size_before=$(stat -c %s "$out/chain.qmd")
xdotool key ctrl+s
tries=0
while [ "$(stat -c %Y.%s "$out/chain.qmd")" = "$saved_before.$size_before" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "File > Save wrote nothing"
  sleep 0.1
done
# File > Exit: saved, so no question.
# By the File menu's mnemonics (Alt+F, then E&xit's letter).
xdotool key alt+f
sleep 0.5
xdotool key x
tries=0
while kill -0 "$pid" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && fail "File > Exit did not end the program"
  sleep 0.1
done
pid=
[ -z "$(find "$out" -name '.chain.qmd.scrivane-save-*')" ] || fail "a temporary file stayed"

start "$out/chain.qmd"
xdotool mousemove 900 300 click 1
sleep 1
shot reopened
stop
convert "$out/edited.png" -crop "$region" +repage "$out/edited-area.png"
convert "$out/reopened.png" -crop "$region" +repage "$out/reopened-area.png"
changed=$(differ "$out/edited-area.png" "$out/reopened-area.png")
echo "the reopened page differs from the saved one in $changed pixels"
[ "$changed" -lt 600 ] || fail "the reopened frames do not show what was saved"

# Printed: every line once, in order, through the three frames.
(cd "$out" && "$program" /p chain.qmd) >"$out/print.log" 2>&1 || fail "the document did not print"
pdftotext -bbox "$out/chain.pdf" "$out/chain.html"
python3 - "$out/chain.html" <<'EOF' || fail "the printed frames do not hold the flowing text"
import re, sys
# Frames (left, top) in points, 216 x 144 points each.
frames = [(72, 72), (324, 252), (72, 432)]
lines = {}
for m in re.finditer(r'<word xMin="([^"]*)" yMin="([^"]*)" xMax="[^"]*" yMax="[^"]*">([^<]*)</word>',
                     open(sys.argv[1]).read()):
    x, y, word = float(m.group(1)), float(m.group(2)), m.group(3)
    inside = [i for i, (l, t) in enumerate(frames) if l - 12 <= x <= l + 216 and t - 12 <= y <= t + 144]
    assert inside, "a word outside the frames: %s at %.0f, %.0f" % (word, x, y)
    lines.setdefault((inside[0], round(y)), []).append((x, word))
order = [" ".join(w for _, w in sorted(ws)) for _, ws in sorted(lines.items())]
share = [sum(1 for f, _ in lines if f == i) for i in range(3)]
print("lines per frame:", share)
expected = ["First"] + ["Line %02d of the chained story" % i for i in range(1, len(order))]
assert order == expected, order
assert all(n >= 6 for n in share), share
EOF
exit 0
