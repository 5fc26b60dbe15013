#!/usr/bin/env bash
# Builds vecconv and converts the bundled sample through the VCT hub.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vecconv
mkdir -p out
build/vecconv examples/p3l2a1t1.vct out/p3l2a1t1.vct
