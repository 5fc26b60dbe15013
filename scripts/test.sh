#!/usr/bin/env bash
# Builds vecconv with warnings as errors and runs every test (peer-tool tests included when the
# tools can be installed; they skip when a tool is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --peers || scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVECCONV_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
