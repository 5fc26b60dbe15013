#!/usr/bin/env bash
# Builds the libFuzzer targets, seeds their corpora from tests/data and runs each for SECONDS
# (default 60). Findings (crash-*, leak-*, oom-*, timeout-*) land in build-fuzz/findings/<target>/;
# each one becomes a regression test.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: vct_reader dxf_import mif_import
#                                             mge_import shape_import e00_import
#                                             nredis_import (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(vct_reader dxf_import mif_import mge_import shape_import e00_import nredis_import)
B=build-fuzz
CXX=clang++ cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVECCONV_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$B" -j2 --target $(printf '%s_fuzz ' "${TARGETS[@]}") >/dev/null

# A seed per fixture; side files follow the main file after the separator FuzzConversion.h reads.
SEP=$'\n--vecconv-side--\n'
seed() { # TARGET FILE [SIDE...]
  local dir=$B/corpus/$1 out; shift; mkdir -p "$dir"
  out=$dir/$(basename "$1")
  cat "$1" >"$out"
  shift
  for side in "$@"; do printf '%s' "$SEP" >>"$out"; [ -f "$side" ] && cat "$side" >>"$out"; done
}
side() { # FILE EXT: the side file whatever the case of its extension
  local base=${1%.*}
  for c in "$base$2" "$base${2,,}" "$base${2^^}"; do [ -f "$c" ] && { echo "$c"; return; }; done
  echo /nonexistent
}
shopt -s nullglob nocaseglob
for f in tests/data/*/*.dxf examples/*.dxf; do seed dxf_import "$f"; done
for f in tests/data/*/*.mif examples/*.mif; do seed mif_import "$f" "$(side "$f" .mid)"; done
for f in tests/data/*/*.txt examples/*.txt; do seed mge_import "$f" "$(side "$f" .CLS)"; done
for f in tests/data/*/*.shp examples/*.shp; do
  seed shape_import "$f" "$(side "$f" .shx)" "$(side "$f" .dbf)"
done
for f in tests/data/*/*.vct examples/*.vct; do seed vct_reader "$f"; done
for f in tests/data/*/*.e00; do seed e00_import "$f"; done
for f in tests/data/*/*.nsi; do seed nredis_import "$f"; done
shopt -u nocaseglob

status=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$B/corpus/$t" "$B/findings/$t"
  echo "== $t: ${SECONDS_EACH}s"
  if ! "$B/tests/fuzz/${t}_fuzz" -max_total_time="$SECONDS_EACH" -rss_limit_mb=1024 -timeout=10 \
      -max_len=65536 -artifact_prefix="$B/findings/$t/" -print_final_stats=1 \
      "$B/corpus/$t" 2>"$B/findings/$t.log"; then
    status=1
    echo "   FINDING: see $B/findings/$t/ and $B/findings/$t.log"
  fi
  grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$B/findings/$t.log" | tail -n 1
done
exit $status
