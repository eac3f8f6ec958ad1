#!/bin/sh
# Two runs of the program on one settings folder: the first writes the window
# placement and the bar layout on closing, the second starts from them and
# writes them back unchanged. Both end with code 0.
#   scrivane_restart_test.sh RUN-SCRIPT PROGRAM OUT
set -u
run=$1
program=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
KRO_REGISTRY_DIR="$out/settings"
export KRO_REGISTRY_DIR
hive="$KRO_REGISTRY_DIR/HKEY_CURRENT_USER.reg"
"$run" "$program" "$out/first" || { echo "first run failed"; exit 1; }
for key in WindowShowCmd WindowLeft WindowTop WindowWidth WindowHeight; do
  grep -q "\"$key\"=dword:" "$hive" || { echo "no $key after closing"; exit 1; }
done
for bar in 59392 59397 59398; do
  grep -q "Toolbars-Bar$bar" "$hive" || { echo "no layout of bar $bar"; exit 1; }
done
grep -A5 'Scrivane\\Settings]' "$hive" >"$out/first.txt"
"$run" "$program" "$out/second" || { echo "second run failed"; exit 1; }
grep -A5 'Scrivane\\Settings]' "$hive" >"$out/second.txt"
cmp -s "$out/first.txt" "$out/second.txt" || { echo "placement changed across a restart"; diff "$out/first.txt" "$out/second.txt"; exit 1; }
exit 0
