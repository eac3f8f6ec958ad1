#!/bin/sh
# Page numbers as they print: a five-page RTF whose footer holds "Page" and
# a page number field, printed with the program's print command line (/p);
# pdftotext reads every page back. "Show on first page" is off by default,
# so page 1 has no footer and pages 2 to 5 show their own numbers.
#   scrivane_page_numbers_test.sh PROGRAM RTF OUT
set -u
program=$1
rtf=$2
out=$3
rm -rf "$out"
mkdir -p "$out/settings" || exit 1
out=$(cd "$out" && pwd)
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
printf '[Software\\Tarrow International\\Scrivane\\Settings]\n"ShowEasyStart"=dword:00000000\n' \
  >"$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
cp "$rtf" "$out/pages.rtf" || exit 1
xvfb-run -a "$program" /p "$out/pages.rtf" || { echo "printing failed"; exit 1; }
[ -s "$out/pages.pdf" ] || { echo "no $out/pages.pdf"; exit 1; }
pages=$(pdfinfo "$out/pages.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" = 5 ] || { echo "the PDF has $pages pages, not 5"; exit 1; }
status=0
for n in 1 2 3 4 5; do
  text=$(pdftotext -f "$n" -l "$n" -layout "$out/pages.pdf" - | tr -s ' \n' '  ')
  echo "page $n: $text"
  case "$text" in
    *"Page 0"*) echo "page $n prints page number 0"; status=1 ;;
  esac
  if [ "$n" = 1 ]; then
    case "$text" in *Page*) echo "page 1 shows its footer"; status=1 ;; esac
  else
    case "$text" in *"Page $n"*) ;; *) echo "page $n does not print \"Page $n\""; status=1 ;; esac
  fi
done
exit $status
