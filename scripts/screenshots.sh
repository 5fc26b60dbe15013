#!/usr/bin/env bash
# Runs the desktop program under a virtual X server (Xvfb) through a conversion of a large MIF
# file, a failing conversion and a refused OK, and writes a PNG of every window on the way into
# out/screenshots/ (the dialog in each state, the file dialogs, the folder chooser, the about
# box, the progress window, the completion, failure and validation boxes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --peers
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target gui_screenshots vecconv-gui

shots="$PWD/out/screenshots"
rm -rf "$shots" && mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings of their own, so that no remembered folder of the user's shows up.
export XDG_CONFIG_HOME="$work/config"

# 500000 lines of five points (about 60 MB): long enough to see the bar move.
awk 'BEGIN {
  print "Version 300\nDelimiter \",\"\nCoordSys Nonearth\nUnits \"m\""
  print "Bounds (0,0) (100000,100000)\nColumns 2\nNAME Char(20)\nLENGTH Decimal(12,2)\nData"
  for (i = 0; i < 500000; i++) {
    print "Pline 5"
    for (j = 0; j < 5; j++) printf "%.3f %.3f\n", (i % 1000) * 100 + j * 7.5, int(i / 1000) * 100 + j * 3.25
    print "    Pen(1,2,0)"
  }
}' >"$work/roads.mif"
awk 'BEGIN { for (i = 0; i < 500000; i++) printf "\"road%d\",%d.50\n", i, i % 5000 }' >"$work/roads.mid"
printf 'HeadBegin\nDataMark: CNSDTF-VCT\n' >"$work/broken.vct"

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  build/tests/gui/gui_screenshots "$shots" "$work/roads.mif" "$work/broken.vct"
rm -rf "$shots/shape-target-folder"
echo "screenshots in $shots"
