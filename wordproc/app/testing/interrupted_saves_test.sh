#!/bin/sh
# Native saves killed at random leave no torn document: 100 times a
# 2,000-page document is saved over the last one (sample_document, which
# saves as the program does) and killed with SIGKILL at a random moment
# while it writes its temporary file.
# Each time the document is whole (an IFF FORM as long as its size field
# says, as long as a finished save). The temporaries the killed saves left
# go with the next save, and with the next open (scrivane /p); files the
# program did not make stay.
#   interrupted_saves_test.sh PROGRAM SAMPLE_DOCUMENT OUT [TRIALS]
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
out=$3
trials=${4:-100}
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
rm -rf "$out"
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)
doc="$out/doc.qmd"
pages=2000
fail() {
  echo "$1"
  exit 1
}
# The document is whole: "FORM", its size field + 8 = its length = a
# finished save's length.
whole() {
  [ "$(head -c 4 "$doc")" = FORM ] || return 1
  field=$(od -An -tu1 -j4 -N4 "$doc" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  length=$(stat -c %s "$doc")
  [ $((field + 8)) -eq "$length" ] && [ "$length" -eq "$full" ]
}
# The temporaries beside the document, the three look-alikes among them.
temporaries() { find "$out" -maxdepth 1 -name '.doc.qmd.scrivane-save-*' | wc -l; }

# Files that only look like the program's, and others of the folder.
for name in .doc.qmd.scrivane-save-abc .doc.qmd.scrivane-save-abcdefg .doc.qmd.scrivane-save-ab_cde \
  .other.qmd.scrivane-save-abcdef doc.qmd.bak notes.txt; do
  echo "not the program's" >"$out/$name"
done
"$sample" "$doc" "$pages" || fail "the first save failed"
full=$(stat -c %s "$doc")
# The time a whole save takes, in milliseconds: the kills fall within it.
start=$(date +%s%N)
"$sample" "$doc" "$pages" || fail "a save failed"
span=$((($(date +%s%N) - start) / 1000000 + 1))
echo "a save of $pages pages takes $span ms ($full bytes)"

# kill_saving SEED: starts a save and kills it at a random moment after it
# opened its temporary file (or at once when the save is over first).
kill_saving() {
  "$sample" "$doc" "$pages" 2>/dev/null &
  saver=$!
  tries=0
  while ! ls -l "/proc/$saver/fd" 2>/dev/null | grep -q 'scrivane-save-' &&
    kill -0 "$saver" 2>/dev/null && [ "$tries" -lt 2000 ]; do
    tries=$((tries + 1))
  done
  sleep "$(awk -v seed="$1" -v span="$span" 'BEGIN { srand(seed); printf "%.4f", rand() * span / 20000 }')"
  kill -KILL "$saver" 2>/dev/null
  wait "$saver" 2>/dev/null
}

torn=0
interrupted=0
trial=0
while [ "$trial" -lt "$trials" ]; do
  trial=$((trial + 1))
  kill_saving $((trial * 7919))
  # A save cut short leaves its temporary (the next save removes it).
  [ "$(temporaries)" -gt 3 ] && interrupted=$((interrupted + 1))
  whole || {
    torn=$((torn + 1))
    echo "trial $trial: the document is torn"
  }
done
echo "$trials saves killed at random, $interrupted of them while writing: $torn torn documents"
[ "$torn" -eq 0 ] || fail "torn documents"
[ "$interrupted" -gt 0 ] || fail "no kill fell within a save"

# The next save removes what the killed ones left.
"$sample" "$doc" "$pages" || fail "the save after the kills failed"
whole || fail "the save after the kills is not whole"
[ "$(temporaries)" -eq 3 ] || fail "the next save left $(($(temporaries) - 3)) temporaries"

# Killed saves again; then the next open removes their temporaries.
trial=0
while [ "$(temporaries)" -lt 4 ] && [ "$trial" -lt 100 ]; do
  trial=$((trial + 1))
  kill_saving $((trial * 104729))
done
echo "$(($(temporaries) - 3)) temporaries before the open"
[ "$(temporaries)" -gt 3 ] || echo "no killed save left a temporary this time; the open is checked all the same"
mkdir -p "$out/settings"
(cd "$out" && KRO_REGISTRY_DIR="$out/settings" "$program" /p doc.qmd) >"$out/print.log" 2>&1 ||
  fail "the document did not open and print"
[ "$(temporaries)" -eq 3 ] || fail "the open left $(($(temporaries) - 3)) temporaries"
for name in .doc.qmd.scrivane-save-abc .doc.qmd.scrivane-save-abcdefg .doc.qmd.scrivane-save-ab_cde \
  .other.qmd.scrivane-save-abcdef doc.qmd.bak notes.txt; do
  [ -f "$out/$name" ] || fail "$name, not the program's, was removed"
done
[ "$(pdfinfo "$out/doc.pdf" | awk '/^Pages:/ { print $2 }')" -ge "$pages" ] || fail "the opened document lost pages"
echo "no temporaries after the next save and the next open; the other files stayed"
exit 0
