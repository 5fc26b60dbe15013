#!/usr/bin/env bash
# Whole-process benchmark: vecconv against the peer (GDAL's ogr2ogr), side by side.
#
# For every dataset (points, lines, polygons), size and conversion pair that both
# tools can do, it runs the peer and, when $VECCONV is set, vecconv in turn
# (peer, vecconv, peer, vecconv, ...), each run writing into a fresh empty temp
# directory, and reports per pair the median wall time, the median peak RSS and
# the ratios vecconv/peer (the median of the run-by-run ratios). As a physical
# limit it times `cat SOURCE-FILES >/dev/null` and `cp SOURCE-FILES DIR/`.
# With two or more sizes it reports time(largest)/time(smallest) per tool.
#
# Usage, from anywhere (vecconv built in the repository's build/ first):
#   bench/run_bench.sh --quick
#   bench/run_bench.sh [options]
#   --scales "0.1 1"     sizes, as gen_data.py --scale (default "0.1 1")
#   --runs N             counted runs per tool below the largest size (default 3)
#   --warmup N           uncounted runs per tool first, below the largest size (default 1)
#   --large-runs N       counted runs per tool at the largest size (default 1)
#   --large-warmup N     uncounted runs per tool at the largest size (default 0; the
#                        cat of the source files has warmed the page cache)
#   --full               --runs 5 --large-runs 3
#   --quick              --scales "0.01 0.1" --runs 3 --large-runs 3 --large-warmup 1
#   --datasets "..."     subset of "points lines polygons"
#   --pairs "..."        subset of "shp:mif mif:shp shp:dxf dxf:shp mif:dxf e00:shp"
#   --no-gen             never generate data; skip what is missing
#   --results FILE       where the per-run table goes (TSV; a .md summary and a
#                        .notes file go beside it); default $BENCH_TMP/vecconv-bench-DATE.tsv
# With one size only, --runs and --warmup apply to it.
# Time: the peer alone needs about 28 s per pass over the 15 pairs at size 0.1 and
# about 275 s at size 1 (GDAL 3.6.2 on one AMD EPYC core; ogr2ogr uses one
# core, so the core count matters little): the default is about 6.5 minutes for
# the peer, plus vecconv's own time; --full about 17 minutes for the peer.
# Data generation, once per size: about 20 s at 0.1, 3.5 minutes at 1.
#
# Environment:
#   VECCONV        path to the vecconv executable (default build/vecconv in the repository;
#                  set it empty for the peer side only)
#   VECCONV_DIR_TARGET  "existing" (default): a shp/mif target is an existing empty
#                  directory; "new": a path inside it that does not exist yet
#   BENCH_DATA     data root (default /tmp/bench-data); size S lives in $BENCH_DATA/sS
#   BENCH_TMP      where run directories go (default ${TMPDIR:-/tmp})
#   PEER_ENCODING  -lco ENCODING for the peer's shp/mif targets, so that it writes
#                  GBK like vecconv (default CP936; set empty to leave it out)
#   BENCH_SYNC     1 (default): `sync` after each run's clean-up, outside the timing
#   OGR2OGR, PYTHON  the peer program (default ogr2ogr) and the Python that has
#                  GDAL's bindings, for gen_data.py (default /usr/bin/python3)
#
# E00: GDAL reads E00 but cannot write it, so gen_data.py makes none. The e00:shp
# pair runs for each dataset whose $BENCH_DATA/sS/<dataset>.e00 exists (for
# example written by `vecconv <dataset>.shp <dataset>.e00 -s shp -t e00` once
# that works, after checking that `ogrinfo -so <dataset>.e00` reads it).
#
# Needs: bash, GNU time at /usr/bin/time, gdal-bin, python3-gdal, python3-ezdxf.
set -u -o pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SCALES="0.1 1"
RUNS=3
LARGE_RUNS=1
WARMUP=1
LARGE_WARMUP=0
DATASETS="points lines polygons"
PAIRS="shp:mif mif:shp shp:dxf dxf:shp mif:dxf e00:shp"
GEN=1
RESULTS=""
BENCH_DATA="${BENCH_DATA:-/tmp/bench-data}"
BENCH_TMP="${BENCH_TMP:-${TMPDIR:-/tmp}}"
PEER_ENCODING="${PEER_ENCODING-CP936}"
BENCH_SYNC="${BENCH_SYNC:-1}"
OGR2OGR="${OGR2OGR:-ogr2ogr}"
PYTHON="${PYTHON:-/usr/bin/python3}"
REPO="$(cd "$HERE/.." && pwd)"
VECCONV="${VECCONV-$REPO/build/vecconv}"
VECCONV_DIR_TARGET="${VECCONV_DIR_TARGET:-existing}"

die() { echo "run_bench.sh: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
    case "$1" in
        --scales) SCALES="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        --large-runs) LARGE_RUNS="$2"; shift 2 ;;
        --warmup) WARMUP="$2"; shift 2 ;;
        --large-warmup) LARGE_WARMUP="$2"; shift 2 ;;
        --full) RUNS=5; LARGE_RUNS=3; shift ;;
        --datasets) DATASETS="$2"; shift 2 ;;
        --pairs) PAIRS="$2"; shift 2 ;;
        --quick) SCALES="0.01 0.1"; RUNS=3; LARGE_RUNS=3; LARGE_WARMUP=1; shift ;;
        --no-gen) GEN=0; shift ;;
        --results) RESULTS="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done

[ -x /usr/bin/time ] || die "GNU time is needed at /usr/bin/time (Debian: apt-get install time)"
command -v "$OGR2OGR" >/dev/null || die "$OGR2OGR not found (Debian: apt-get install gdal-bin)"
if [ -n "$VECCONV" ]; then
    [ -x "$VECCONV" ] && [ ! -d "$VECCONV" ] ||
        die "VECCONV=$VECCONV is not an executable file (build it: cmake -S . -B build && cmake --build build -j3; or VECCONV= for the peer side only)"
    VECCONV="$(cd "$(dirname "$VECCONV")" && pwd)/$(basename "$VECCONV")"
fi
TOOLS="peer"
[ -n "$VECCONV" ] && TOOLS="peer vecconv"

# Sizes in ascending order, written as gen_data.py and the data folders name them.
SCALES="$(for s in $SCALES; do printf '%g\n' "$s"; done | sort -g -u | tr '\n' ' ')"
LARGEST="$(echo $SCALES | awk '{print $NF}')"

WORK="$(mktemp -d "$BENCH_TMP/vecconv-bench-XXXXXX")" || die "cannot create a directory in $BENCH_TMP"
trap 'rm -rf "$WORK"' EXIT
LOGS="$WORK/logs"; mkdir -p "$LOGS"
STAMP="$(date -u +%Y%m%dT%H%M%SZ)"
[ -n "$RESULTS" ] || RESULTS="$BENCH_TMP/vecconv-bench-$STAMP.tsv"
NOTES="${RESULTS%.tsv}.notes"
mkdir -p "$(dirname "$RESULTS")" || die "cannot create the directory of $RESULTS"
printf 'scale\tdataset\tpair\ttool\trun\twall_s\tuser_s\tsys_s\tmaxrss_kb\trc\tout_bytes\tsrc_bytes\tfeatures\n' >"$RESULTS"
: >"$NOTES"

# Source files of dataset $2 in format $1, relative to the data folder.
src_files() {
    case "$1" in
        shp) for e in shp shx dbf prj cpg; do echo "$2.$e"; done ;;
        mif) echo "$2.mif"; echo "$2.mid" ;;
        dxf) echo "$2.dxf" ;;
        e00) echo "$2.e00" ;;
    esac
}

# The peer's command for source $1 (format $2) to target format $3 in directory $4.
peer_cmd() {
    local src="$1" t="$3" out="$4" enc=()
    [ -n "$PEER_ENCODING" ] && enc=(-lco "ENCODING=$PEER_ENCODING")
    case "$t" in
        mif) CMD=("$OGR2OGR" -f "MapInfo File" -dsco FORMAT=MIF "${enc[@]}" "$out" "$src") ;;
        shp) CMD=("$OGR2OGR" -f "ESRI Shapefile" "${enc[@]}" "$out" "$src") ;;
        dxf) CMD=("$OGR2OGR" -f DXF "$out/out.dxf" "$src") ;;
    esac
}

# vecconv's command: vecconv SOURCE TARGET -s TAG -t TAG; a shp or mif target is a directory.
vecconv_cmd() {
    local src="$1" s="$2" t="$3" out="$4" target
    case "$t" in
        dxf) target="$out/out.dxf" ;;
        *) if [ "$VECCONV_DIR_TARGET" = new ]; then target="$out/target"; else target="$out"; fi ;;
    esac
    CMD=("$VECCONV" "$src" "$target" -s "$s" -t "$t")
}

# One timed run of CMD; appends a row to $RESULTS. Args: scale dataset pair tool run srcbytes features log
timed_run() {
    local scale="$1" ds="$2" pair="$3" tool="$4" run="$5" srcbytes="$6" feats="$7" log="$8"
    local tf="$WORK/time.$$" t0 t1 rc u s m outb
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$tf" "${CMD[@]}" >"$log" 2>&1
    rc=$?
    t1=$(date +%s%N)
    read -r u s m < <(tail -n 1 "$tf")
    outb=$(du -sb "$OUTDIR" 2>/dev/null | cut -f1)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scale" "$ds" "$pair" "$tool" "$run" \
        "$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.4f", (b-a)/1e9}')" "$u" "$s" "$m" "$rc" "${outb:-0}" \
        "$srcbytes" "$feats" >>"$RESULTS"
    return $rc
}

fresh_outdir() { OUTDIR="$(mktemp -d "$WORK/runXXXXXX")"; }
clean_outdir() { rm -rf "$OUTDIR"; [ "$BENCH_SYNC" = 1 ] && sync; }

# Runs tool $4 (peer|vecconv) once. Args: scale ds pair tool run srcpath s t srcbytes feats
one_run() {
    local scale="$1" ds="$2" pair="$3" tool="$4" run="$5" src="$6" s="$7" t="$8" sb="$9" nf="${10}"
    local log="$LOGS/$scale-$ds-${s}2$t-$tool.$run.log"
    fresh_outdir
    if [ "$tool" = peer ]; then peer_cmd "$src" "$s" "$t" "$OUTDIR"; else vecconv_cmd "$src" "$s" "$t" "$OUTDIR"; fi
    if [ ! -e "$LOGS/cmd.$ds-$pair-$tool" ]; then
        touch "$LOGS/cmd.$ds-$pair-$tool"
        # Written with placeholders: OUT is the fresh run directory, DATA the size's data folder.
        local c; c="$(printf '%q ' "${CMD[@]}")"; c="${c//$OUTDIR/OUT}"; c="${c//$BENCH_DATA\/s$scale/DATA}"
        printf '%s %s %s: %s\n' "$ds" "$pair" "$tool" "$c" >>"$NOTES"
    fi
    if [[ "$run" == w* ]]; then
        # Warm-up: not counted, but its output is kept for the notes.
        /usr/bin/time -f '%U %S %M' -o "$WORK/time.$$" "${CMD[@]}" >"$log" 2>&1
        local rc=$?
    else
        timed_run "$scale" "$ds" "$pair" "$tool" "$run" "$sb" "$nf" "$log"
        local rc=$?
    fi
    # What a tool printed is noted once per dataset, pair and tool; a failure at every size.
    local key="$LOGS/noted.$ds-$pair-$tool"
    [ $rc -ne 0 ] && key="$key.$scale.fail"
    if [ -s "$log" ] || [ $rc -ne 0 ]; then
        if [ ! -e "$key" ]; then
            touch "$key"
            { printf '  %s %s %s %s: exit %d; stderr/stdout (distinct lines, first 8):\n' "$scale" "$ds" "$pair" "$tool" "$rc"
              sort "$log" | uniq -c | sort -rn | head -n 8 | sed 's/^/    /'; } >>"$NOTES"
        fi
    fi
    clean_outdir
}

ensure_data() {  # scale
    local dir="$BENCH_DATA/s$1" ds missing=""
    for ds in $DATASETS; do
        [ -f "$dir/$ds.shp" ] && [ -f "$dir/$ds.mif" ] && [ -f "$dir/$ds.dxf" ] || missing="$missing,$ds"
    done
    [ -z "$missing" ] && return 0
    if [ "$GEN" = 1 ]; then
        echo "== generating ${missing#,} at scale $1 into $dir" >&2
        "$PYTHON" "$HERE/gen_data.py" "$dir" --scale "$1" --only "${missing#,}" >&2 ||
            die "gen_data.py failed"
    fi
}

features_of() {  # dir dataset
    "$PYTHON" -c 'import json,sys; print(json.load(open(sys.argv[1]))["datasets"][sys.argv[2]]["features"])' \
        "$1/manifest.json" "$2" 2>/dev/null || echo 0
}

for scale in $SCALES; do
    ensure_data "$scale"
    dir="$BENCH_DATA/s$scale"
    if [ "$scale" = "$LARGEST" ] && [ "$SCALES" != "$LARGEST " ]; then
        n=$LARGE_RUNS; nw=$LARGE_WARMUP
    else
        n=$RUNS; nw=$WARMUP
    fi
    for ds in $DATASETS; do
        nf=$(features_of "$dir" "$ds")
        # Physical limits, once per source format present: cat to /dev/null, cp to a fresh dir.
        for fmt in shp mif dxf e00; do
            files=(); for f in $(src_files "$fmt" "$ds"); do [ -f "$dir/$f" ] && files+=("$dir/$f"); done
            [ ${#files[@]} -gt 0 ] || continue
            case " $PAIRS " in *" $fmt:"*) ;; *) continue ;; esac
            sb=$(cat "${files[@]}" | wc -c)
            cat "${files[@]}" >/dev/null  # warm the page cache
            for i in $(seq 1 "$n"); do
                fresh_outdir; CMD=(cat "${files[@]}"); timed_run "$scale" "$ds" "$fmt" cat "$i" "$sb" "$nf" /dev/null; clean_outdir
                fresh_outdir; CMD=(cp "${files[@]}" "$OUTDIR/"); timed_run "$scale" "$ds" "$fmt" cp "$i" "$sb" "$nf" /dev/null; clean_outdir
            done
        done
        for pair in $PAIRS; do
            s="${pair%%:*}"; t="${pair##*:}"
            case "$s" in shp) src="$dir/$ds.shp" ;; mif) src="$dir/$ds.mif" ;; dxf) src="$dir/$ds.dxf" ;; e00) src="$dir/$ds.e00" ;; *) die "bad pair $pair" ;; esac
            [ -f "$src" ] || { [ "$s" = e00 ] || echo "== skip $scale $ds $pair: no $src" >&2; continue; }
            sb=0; for f in $(src_files "$s" "$ds"); do [ -f "$dir/$f" ] && sb=$((sb + $(stat -c %s "$dir/$f"))); done
            echo "== $scale $ds $pair ($n runs per tool: $TOOLS)" >&2
            for w in $(seq 1 "$nw"); do
                for tool in $TOOLS; do one_run "$scale" "$ds" "$pair" "$tool" "w$w" "$src" "$s" "$t" "$sb" "$nf"; done
            done
            for i in $(seq 1 "$n"); do
                for tool in $TOOLS; do one_run "$scale" "$ds" "$pair" "$tool" "$i" "$src" "$s" "$t" "$sb" "$nf"; done
            done
        done
    done
done

# ---- summary ----------------------------------------------------------------
{
echo "# vecconv benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "- machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')), $(free -g | awk '/^Mem:/{print $2}') GiB RAM, kernel $(uname -r)"
echo "- peer: $("$OGR2OGR" --version)"
if [ -n "$VECCONV" ]; then echo "- vecconv: $VECCONV (commit $(git -C "$REPO" describe --always --dirty 2>/dev/null || echo unknown); $(stat -c '%s bytes, modified %y' "$VECCONV"), sha256 $(sha256sum "$VECCONV" | cut -c1-12))"; else echo "- vecconv: not set (peer side only)"; fi
echo "- sizes: $SCALES; per tool: $RUNS counted runs after $WARMUP warm-up (largest size: $LARGE_RUNS after $LARGE_WARMUP); PEER_ENCODING=${PEER_ENCODING:-none}"
echo "- per-run table: $RESULTS"
echo
"$PYTHON" - "$RESULTS" <<'PY'
import csv, statistics as st, sys
from collections import defaultdict

rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
g = defaultdict(list)
for r in rows:
    g[(r["scale"], r["dataset"], r["pair"], r["tool"])].append(r)
scales = sorted({r["scale"] for r in rows}, key=float)
order = {"points": 0, "lines": 1, "polygons": 2}
pair_order = ["shp:mif", "mif:shp", "shp:dxf", "dxf:shp", "mif:dxf", "e00:shp"]

def med(rs, k):
    return st.median(float(r[k]) for r in rs)

def mib(kb):
    return kb / 1024.0

def fails(rs):
    bad = [r["rc"] for r in rs if r["rc"] != "0"]
    return " FAIL(rc %s)" % ",".join(sorted(set(bad))) if bad else ""

keys = sorted({(r["scale"], r["dataset"], r["pair"]) for r in rows if r["tool"] in ("peer", "vecconv")},
              key=lambda k: (float(k[0]), order.get(k[1], 9), pair_order.index(k[2]) if k[2] in pair_order else 9))
print("## Conversions (median of counted runs; ratio = median of run-by-run vecconv/peer)")
print()
print("| size | dataset | pair | features | source MB | runs | peer s | peer peak MiB | peer out MB | vecconv s | vecconv peak MiB | vecconv out MB | time v/p | RSS v/p |")
print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for k in keys:
    p = g.get(k + ("peer",), [])
    v = g.get(k + ("vecconv",), [])
    if not p:
        continue
    line = "| %s | %s | %s | %s | %.1f | %d | %.3f%s | %.1f | %.1f |" % (
        k[0], k[1], k[2].replace(":", "→"), p[0]["features"], int(p[0]["src_bytes"]) / 1e6, len(p),
        med(p, "wall_s"), fails(p), mib(med(p, "maxrss_kb")), med(p, "out_bytes") / 1e6)
    if v:
        pv = {r["run"]: r for r in p}
        tr = [float(r["wall_s"]) / float(pv[r["run"]]["wall_s"]) for r in v if r["run"] in pv]
        mr = [float(r["maxrss_kb"]) / float(pv[r["run"]]["maxrss_kb"]) for r in v if r["run"] in pv]
        line += " %.3f%s | %.1f | %.1f | %.2f | %.2f |" % (
            med(v, "wall_s"), fails(v), mib(med(v, "maxrss_kb")), med(v, "out_bytes") / 1e6,
            st.median(tr), st.median(mr))
    else:
        line += " – | – | – | – | – |"
    print(line)

print()
print("## Physical limit: the source files read (cat >/dev/null) and copied (cp), warm page cache")
print()
print("| size | dataset | source | MB | cat s | cp s | cp MB/s |")
print("|---|---|---|---:|---:|---:|---:|")
lk = sorted({(r["scale"], r["dataset"], r["pair"]) for r in rows if r["tool"] == "cat"},
            key=lambda k: (float(k[0]), order.get(k[1], 9), k[2]))
for k in lk:
    c = g[k + ("cat",)]
    p = g[k + ("cp",)]
    mb = int(c[0]["src_bytes"]) / 1e6
    print("| %s | %s | %s | %.1f | %.4f | %.4f | %.0f |" % (k[0], k[1], k[2], mb, med(c, "wall_s"),
                                                          med(p, "wall_s"), mb / max(med(p, "wall_s"), 1e-9)))

if len(scales) >= 2:
    lo, hi = scales[0], scales[-1]
    print()
    print("## Scaling: median time at size %s / median time at size %s (linear = the feature ratio)" % (hi, lo))
    print()
    print("| dataset | pair | features %s→%s | feature ratio | peer t(L)/t(S) | vecconv t(L)/t(S) | peer RSS(L)/RSS(S) | vecconv RSS(L)/RSS(S) |" % (lo, hi))
    print("|---|---|---|---:|---:|---:|---:|---:|")
    for (sc, ds, pr) in keys:
        if sc != hi:
            continue
        a = g.get((lo, ds, pr, "peer"))
        b = g.get((hi, ds, pr, "peer"))
        if not (a and b):
            continue
        row = []
        for k in ("wall_s", "maxrss_kb"):
            for tool in ("peer", "vecconv"):
                ta, tb = g.get((lo, ds, pr, tool)), g.get((hi, ds, pr, tool))
                row.append("%.1f" % (med(tb, k) / med(ta, k)) if ta and tb else "–")
        fa, fb = int(a[0]["features"]), int(b[0]["features"])
        print("| %s | %s | %d→%d | %.1f | %s | %s | %s | %s |" % (
            ds, pr.replace(":", "→"), fa, fb, fb / max(fa, 1), *row))
PY
echo
echo "## Commands and messages"
echo
echo '```'
cat "$NOTES"
echo '```'
} | tee "${RESULTS%.tsv}.md"
