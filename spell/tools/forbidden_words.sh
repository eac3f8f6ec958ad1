#!/bin/sh
# forbidden_words.sh <hunspell .dic> <hunspell .aff> <output>
#
# Writes every form of the entries a Hunspell dictionary marks as forbidden
# (its FORBIDDENWORD flag): well-known misspellings such as Standart or
# Wiederstand, with their inflections expanded by unmunch (hunspell-tools).
# Writes an empty file when the dictionary or the tool is missing.
set -e
dic=$1 aff=$2 out=$3
tmp=$out.tmp
: > "$tmp"
if [ -r "$dic" ] && [ -r "$aff" ] && command -v unmunch > /dev/null 2>&1; then
  flag=$(sed -n 's/^FORBIDDENWORD[[:space:]]*\([^[:space:]]*\).*/\1/p' "$aff" | head -n 1)
  if [ -n "$flag" ]; then
    awk -F/ -v f="$flag" 'NR > 1 { split($2, a, /[ \t]/); if (index(a[1], f) > 0) print }' "$dic" > "$tmp.dic"
    { wc -l < "$tmp.dic"; cat "$tmp.dic"; } > "$tmp.in"
    unmunch "$tmp.in" "$aff" 2> /dev/null | sort -u > "$tmp" || :
    rm -f "$tmp.dic" "$tmp.in"
  fi
fi
mv "$tmp" "$out"
