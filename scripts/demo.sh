#!/usr/bin/env bash
# Builds vecconv and converts the bundled sample through the VCT hub into every format this
# build writes, then reads the DXF copy back.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vecconv
# The dialog too, when Qt 6 was found.
if cmake --build build --target help | grep -q vecconv-gui; then
  cmake --build build -j"$(nproc)" --target vecconv-gui
fi
rm -rf out && mkdir -p out
sample=examples/p3l2a1t1.vct
build/vecconv -q "$sample" out/p3l2a1t1.vct
build/vecconv -q "$sample" out/p3l2a1t1.dxf
build/vecconv -q "$sample" out/p3l2a1t1.txt
build/vecconv -q "$sample" out/p3l2a1t1.arc
build/vecconv -q "$sample" out/mif -t mif
build/vecconv -q "$sample" out/shp -t shp
build/vecconv -q out/p3l2a1t1.dxf out/from_dxf.vct
ls -R out
