#!/bin/sh
# The program starts and closes cleanly without the drawing tools plug-in:
# a copy of the program in a folder that holds everything of the build's
# program folder (as links) except the plug-in library.
#   program_without_plugin_test.sh RUN-SCRIPT PROGRAM-FOLDER OUT
set -u
run=$1
bin=$2
out=$3
rm -rf "$out"
mkdir -p "$out/bin"
for entry in "$bin"/*; do
  name=$(basename "$entry")
  case "$name" in
    libscrivane_drawing_tools.so | scrivane) ;;
    *) ln -s "$entry" "$out/bin/$name" ;;
  esac
done
cp "$bin/scrivane" "$out/bin/scrivane"
[ ! -e "$out/bin/libscrivane_drawing_tools.so" ] || { echo "the plug-in is still there"; exit 1; }
"$run" "$out/bin/scrivane" "$out/run" || { echo "the program failed without the plug-in"; exit 1; }
exit 0
