#!/usr/bin/env bash
# Times the E00 export (vecconv VCT -> e00) on the Topo 2 hubs of gen_e00_vct.py and checks
# that GDAL opens the result. Prints per run: dataset, wall seconds, MB/s of hub text, peak RSS.
#
# Usage: VECCONV=build/vecconv bench/e00_export.sh DATADIR [RUNS]
#   DATADIR  written by: /usr/bin/python3 bench/gen_e00_vct.py DATADIR --scale 1
set -u -o pipefail
DATA="${1:?data directory}"
RUNS="${2:-3}"
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e00-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for ds in grid lines; do
    [ -f "$DATA/$ds.vct" ] || continue
    cat "$DATA/$ds.vct" >/dev/null
    size=$(stat -c %s "$DATA/$ds.vct")
    for i in $(seq 1 "$RUNS"); do
        rm -f "$WORK/out.e00"
        /usr/bin/time -f '%e %M' -o "$WORK/time" "$VECCONV" -q "$DATA/$ds.vct" "$WORK/out.e00" \
            -t e00 >/dev/null 2>"$WORK/err" || { echo "$ds FAILED"; cat "$WORK/err"; continue; }
        read -r wall rss <"$WORK/time"
        awk -v d="$ds" -v w="$wall" -v s="$size" -v r="$rss" 'BEGIN {
            printf "%-6s %7.2f s %8.1f MB/s %8.1f MiB (hub %.0f MB)\n", d, w, s / 1e6 / w, r / 1024, s / 1e6 }'
    done
    if command -v ogrinfo >/dev/null; then
        ogrinfo -ro -so "$WORK/out.e00" >/dev/null 2>&1 || echo "$ds: ogrinfo cannot open the result"
    fi
done
