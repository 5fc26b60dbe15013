#!/usr/bin/env bash
# Times the Shapefile export (vecconv VCT -> shp) next to ogr2ogr writing shapefiles from the
# same features (GeoJSON text sequences, and shapefile to shapefile), and the import (shp -> VCT)
# next to ogr2ogr reading the same shapefile, on data from gen_vct.py.
#
# Usage: VECCONV=build/vecconv bench/shape_export.sh DATADIR [RUNS]
#   DATADIR  written by: /usr/bin/python3 bench/gen_vct.py DATADIR --scale 1
# Prints one line per run: dataset, tool, wall seconds, peak RSS in MiB.
set -u -o pipefail
DATA="${1:?data directory}"
RUNS="${2:-3}"
VECCONV="${VECCONV:?set VECCONV to the vecconv program}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/shape-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

run() {  # label command...
    local label="$1"; shift
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { echo "$label FAILED"; cat "$WORK/err"; }
    read -r wall rss <"$WORK/time"
    printf '%-10s %-22s %7.2f s %7.1f MiB\n' "$ds" "$label" "$wall" "$(awk -v k="$rss" 'BEGIN{print k/1024}')"
}

for ds in points lines polygons topo; do
    [ -f "$DATA/$ds.vct" ] || continue
    # A shapefile copy of the same features, for the peer's shp -> shp run.
    if [ -f "$DATA/$ds.geojsonl" ] && [ ! -f "$DATA/$ds.shp" ]; then
        ogr2ogr -f "ESRI Shapefile" -lco ENCODING=CP936 "$DATA/$ds.shp" "$DATA/$ds.geojsonl" >/dev/null 2>&1
    fi
    cat "$DATA/$ds".* >/dev/null
    for i in $(seq 1 "$RUNS"); do
        run "vecconv vct->shp" "$VECCONV" -q "$DATA/$ds.vct" "$WORK/out" -t shp
        [ -f "$DATA/$ds.geojsonl" ] &&
            run "ogr2ogr geojsonl->shp" ogr2ogr -f "ESRI Shapefile" -lco ENCODING=CP936 "$WORK/out" "$DATA/$ds.geojsonl"
        [ -f "$DATA/$ds.shp" ] &&
            run "ogr2ogr shp->shp" ogr2ogr -f "ESRI Shapefile" -lco ENCODING=CP936 "$WORK/out" "$DATA/$ds.shp"
        # The import direction: the same shapefile into VCT, next to ogr2ogr reading it into
        # GeoJSON text sequences.
        [ -f "$DATA/$ds.shp" ] &&
            run "vecconv shp->vct" "$VECCONV" -q "$DATA/$ds.shp" "$WORK/out/$ds.vct"
        [ -f "$DATA/$ds.shp" ] &&
            run "ogr2ogr shp->geojsonl" ogr2ogr -f GeoJSONSeq "$WORK/out/$ds.geojsonl" "$DATA/$ds.shp"
    done
done
