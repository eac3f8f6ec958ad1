#!/bin/sh
# A program folder longer than 255 characters stops start-up with a message
# and a non-zero code, before anything else starts.
#   scrivane_long_folder_test.sh PROGRAM OUT
set -u
program=$1
out=$2
long="$out/$(printf 'a%.0s' $(seq 1 130))/$(printf 'b%.0s' $(seq 1 130))"
rm -rf "$out"
mkdir -p "$long" || exit 1
cp "$program" "$long/scrivane" || exit 1
KRO_UI_HEADLESS=1 KRO_REGISTRY_DIR="$out/settings" "$long/scrivane" </dev/null >"$out/log.txt" 2>&1
code=$?
cat "$out/log.txt"
[ "$code" -ne 0 ] || { echo "start-up went on"; exit 1; }
grep -q "longer than 255 characters" "$out/log.txt" || { echo "no message"; exit 1; }
rm -rf "$out"
exit 0
