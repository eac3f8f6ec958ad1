#!/bin/sh
# A long document opens and prints whole: 2,000 generated pages written by
# the native writer, printed with /p, give a PDF of at least 2,000 pages
# whose last page holds text.
#   scrivane_long_document_test.sh PROGRAM SAMPLE_DOCUMENT OUT
set -u
program=$1
sample=$2
out=$3
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec "$(dirname "$0")/../../../scripts/with-xvfb" "$0" "$@"
fi
. "$(dirname "$0")/program_check.sh"
program_check_settings
"$sample" "$out/long.qmd" 2000 || fail "the sample document was not written"
"$program" /p "$out/long.qmd" >"$out/print.log" 2>&1 || fail "printing ended with an error: $(tail -3 "$out/print.log")"
[ -s "$out/long.pdf" ] || fail "nothing printed"
pages=$(pdfinfo "$out/long.pdf" | sed -n 's/^Pages: *//p')
echo "printed $pages pages"
[ "${pages:-0}" -ge 2000 ] || fail "the PDF has $pages pages, not 2000"
[ -n "$(pdftotext -f "$pages" -l "$pages" "$out/long.pdf" - | tr -d '[:space:]')" ] || fail "the last page is empty"
exit 0
