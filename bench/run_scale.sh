#!/usr/bin/env bash
# Scale benchmark of vecconv alone: every pair it supports (every source tag to every target
# tag, through the hub), on the points, lines and polygons data sets at each size.
#
# Per pair and size it prints the wall time, the throughput in MB/s of source (the bytes of
# every source file: .shp+.shx+.dbf, .mif+.mid, .txt+.CLS, ...), the peak RSS, and with two or
# more sizes t(largest)/t(smallest). With --threads-list each pair runs once per thread count
# (the binary gets `--threads N` only when its --help mentions the option). As the physical
# limit it times `cat SOURCE-FILES >/dev/null` and `cp SOURCE-FILES DIR/` per source.
# Pairs run one at a time, each into a fresh empty directory: wall time is what counts.
#
# Usage, from anywhere (vecconv built in the repository's build/ first):
#   bench/run_scale.sh [options]
#   --scales "1 5"          sizes, as gen_data.py --scale (default "1 5"); $BENCH_DATA/sS must
#                           hold points/lines/polygons as .shp, .mif and .dxf
#   --threads-list "1 15"   thread counts (default: one run without --threads)
#   --runs N                counted runs per pair, the best is kept (default 1)
#   --datasets "..."        subset of "points lines polygons"
#   --sources "..."         subset of "shp mif dxf vct e00 txt nsi"
#   --targets "..."         subset of "shp mif dxf vct e00 txt nsi arc fml"
#   --results FILE          the TSV (a .md table goes beside it); default
#                           $BENCH_TMP/vecconv-scale-DATE.tsv
#
# The sources vecconv reads but the generator does not make (vct, e00, txt, nsi) are made
# once per size from the .shp through the hub (shp -> vct -> e00/txt/nsi) by $VECCONV_BASE
# (default: the binary under test) and cached in $BENCH_DERIVED/sS/derived/.
#
# Time at --scales 1 on the development machine (15 cores, shared) with one thread count: about
# 5.5 minutes for the 189 pairs and the copy limits, the derived sources made the first time
# included; about 40 s at --scales 0.1.
#
# Environment:
#   VECCONV        the executable under test (default build/vecconv in the repository)
#   VECCONV_BASE   the executable that makes the derived sources (default $VECCONV)
#   BENCH_DATA     data root (default /tmp/bench-data); size S lives in $BENCH_DATA/sS
#   BENCH_DERIVED  root of the derived-source cache (default $BENCH_DATA)
#   BENCH_TMP      where run directories go (default ${TMPDIR:-/tmp})
#
# Needs: bash, GNU time at /usr/bin/time, awk.
set -u -o pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
SCALES="1 5"
THREADS_LIST=""
RUNS=1
DATASETS="points lines polygons"
SOURCES="shp mif dxf vct e00 txt nsi"
TARGETS="shp mif dxf vct e00 txt nsi arc fml"
RESULTS=""
VECCONV="${VECCONV:-$REPO/build/vecconv}"
BENCH_DATA="${BENCH_DATA:-/tmp/bench-data}"
BENCH_DERIVED="${BENCH_DERIVED:-$BENCH_DATA}"
BENCH_TMP="${BENCH_TMP:-${TMPDIR:-/tmp}}"

die() { echo "run_scale.sh: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
    case "$1" in
        --scales) SCALES="$2"; shift 2 ;;
        --threads-list) THREADS_LIST="$2"; shift 2 ;;
        --runs) RUNS="$2"; shift 2 ;;
        --datasets) DATASETS="$2"; shift 2 ;;
        --sources) SOURCES="$2"; shift 2 ;;
        --targets) TARGETS="$2"; shift 2 ;;
        --results) RESULTS="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done

[ -x "$VECCONV" ] && [ ! -d "$VECCONV" ] || die "VECCONV=$VECCONV is not an executable file"
VECCONV="$(cd "$(dirname "$VECCONV")" && pwd)/$(basename "$VECCONV")"
VECCONV_BASE="${VECCONV_BASE:-$VECCONV}"
[ -x "$VECCONV_BASE" ] || die "VECCONV_BASE=$VECCONV_BASE is not an executable file"
[ -x /usr/bin/time ] || die "GNU time is needed at /usr/bin/time"
case "$RUNS" in ''|*[!0-9]*|0) die "--runs needs a positive number" ;; esac
HAS_THREADS=0
"$VECCONV" --help 2>&1 | grep -q -- '--threads' && HAS_THREADS=1
if [ -n "$THREADS_LIST" ] && [ "$HAS_THREADS" = 0 ]; then
    echo "run_scale.sh: $VECCONV has no --threads option: one run per pair, the thread column says 'default'" >&2
    THREADS_LIST=""
fi
[ -n "$THREADS_LIST" ] || THREADS_LIST="default"

STAMP="$(date +%Y%m%d-%H%M%S)"
[ -n "$RESULTS" ] || RESULTS="$BENCH_TMP/vecconv-scale-$STAMP.tsv"
MD="${RESULTS%.tsv}.md"
WORK="$(mktemp -d "$BENCH_TMP/vecconv-scale.XXXXXX")" || die "cannot make a work directory"
trap 'rm -rf "$WORK"' EXIT

# The files of a source, one a line.
source_files() {
    local dir="$1" d="$2" s="$3"
    case "$s" in
        shp) printf '%s\n' "$dir/$d.shp" "$dir/$d.shx" "$dir/$d.dbf" ;;
        mif) printf '%s\n' "$dir/$d.mif" "$dir/$d.mid" ;;
        txt) printf '%s\n' "$dir/$d.txt" "$dir/$d.CLS" ;;
        *) printf '%s\n' "$dir/$d.$s" ;;
    esac
}

# Where the source of tag s for data set d at size S stands (made when missing).
source_path() {
    local S="$1" d="$2" s="$3" dir
    case "$s" in
        shp|mif|dxf) echo "$BENCH_DATA/s$S/$d.$s"; return ;;
    esac
    dir="$BENCH_DERIVED/s$S/derived"
    if [ ! -s "$dir/$d.$s" ]; then
        mkdir -p "$dir" || die "cannot make $dir"
        if [ "$s" != vct ]; then source_path "$S" "$d" vct >/dev/null || return 1; fi
        local from="$BENCH_DATA/s$S/$d.shp" fs=shp
        [ "$s" = vct ] || { from="$dir/$d.vct"; fs=vct; }
        echo "making $dir/$d.$s" >&2
        "$VECCONV_BASE" -q "$from" "$dir/$d.$s" -s "$fs" -t "$s" >/dev/null 2>"$WORK/make.err" ||
            { cat "$WORK/make.err" >&2; die "cannot make $dir/$d.$s"; }
    fi
    echo "$dir/$d.$s"
}

bytes_of() { local total=0 f; for f in "$@"; do total=$((total + $(stat -c %s "$f"))); done; echo "$total"; }

# Runs a command RUNS times in a fresh directory each time; sets BEST_T (s, wall time to the
# millisecond, GNU time's own start included) and BEST_RSS (KiB) from the fastest run, OK=0 when
# any run failed.
measure() {
    local i t rss
    BEST_T="" BEST_RSS="" OK=1
    for ((i = 0; i < RUNS; i++)); do
        rm -rf "$WORK/out" && mkdir "$WORK/out"
        local start end
        start=$(date +%s%N)
        if ! /usr/bin/time -f "%M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err"; then
            OK=0
            tail -n 3 "$WORK/err" >&2
            return
        fi
        end=$(date +%s%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b - a) / 1e9}')
        read -r rss <"$WORK/time"
        if [ -z "$BEST_T" ] || awk -v a="$t" -v b="$BEST_T" 'BEGIN{exit !(a < b)}'; then
            BEST_T="$t" BEST_RSS="$rss"
        fi
    done
    rm -rf "$WORK/out"
}

printf 'scale\tdataset\tsource\ttarget\tthreads\tseconds\tsource_bytes\tMB_per_s\tpeak_rss_KiB\tstatus\n' >"$RESULTS"
echo "vecconv: $VECCONV ($(stat -c '%s bytes, modified %y' "$VECCONV")); $(nproc) cores; results: $RESULTS" >&2

for S in $SCALES; do
    [ -d "$BENCH_DATA/s$S" ] || { echo "run_scale.sh: no $BENCH_DATA/s$S: size $S skipped" >&2; continue; }
    for d in $DATASETS; do
        for s in $SOURCES; do
            src="$(source_path "$S" "$d" "$s")" || continue
            [ -s "$src" ] || { echo "run_scale.sh: no $src: skipped" >&2; continue; }
            mapfile -t files < <(source_files "$(dirname "$src")" "$d" "$s")
            size=$(bytes_of "${files[@]}")
            cat "${files[@]}" >/dev/null  # the page cache holds the source for every run
            measure cat "${files[@]}"
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$S" "$d" "$s" "(cat)" - "$BEST_T" "$size" \
                "$(awk -v b="$size" -v t="$BEST_T" 'BEGIN{printf "%.0f", (t > 0 ? b / 1e6 / t : 0)}')" "$BEST_RSS" ok >>"$RESULTS"
            measure cp "${files[@]}" "$WORK/out/"
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$S" "$d" "$s" "(cp)" - "$BEST_T" "$size" \
                "$(awk -v b="$size" -v t="$BEST_T" 'BEGIN{printf "%.0f", (t > 0 ? b / 1e6 / t : 0)}')" "$BEST_RSS" ok >>"$RESULTS"
            for t in $TARGETS; do
                case "$t" in
                    shp|mif) target="$WORK/out" ;;  # a directory target: the existing empty one
                    *) target="$WORK/out/$d.$t" ;;
                esac
                for n in $THREADS_LIST; do
                    opts=()
                    [ "$n" = default ] || opts=(--threads "$n")
                    measure "$VECCONV" -q "${opts[@]}" "$src" "$target" -s "$s" -t "$t"
                    status=ok
                    [ "$OK" = 1 ] || { status=failed; BEST_T=0 BEST_RSS=0; }
                    mbs=$(awk -v b="$size" -v t="$BEST_T" 'BEGIN{printf "%.0f", (t > 0 ? b / 1e6 / t : 0)}')
                    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$S" "$d" "$s" "$t" "$n" "$BEST_T" \
                        "$size" "$mbs" "$BEST_RSS" "$status" >>"$RESULTS"
                    printf '%-5s %-8s %-3s -> %-3s threads %-7s %7s s %5s MB/s %7s KiB %s\n' "$S" "$d" "$s" "$t" \
                        "$n" "$BEST_T" "$mbs" "$BEST_RSS" "$status" >&2
                done
            done
        done
    done
done

# The Markdown table: one row per pair, data set and thread count; a column per size, and
# t(largest)/t(smallest) when there are two sizes or more.
awk -F'\t' -v scales="$SCALES" -v vecconv="$VECCONV" '
    NR == 1 { next }
    {
        key = $3 "\t" $4 "\t" $2 "\t" $5
        if (!(key in seen)) { seen[key] = 1; order[++n] = key }
        t[key, $1] = $6; mbs[key, $1] = $8; rss[key, $1] = $9; st[key, $1] = $10
        if (!($1 in hasScale)) hasScale[$1] = 1
    }
    END {
        ns = split(scales, all, " "); m = 0
        for (i = 1; i <= ns; i++) if (all[i] in hasScale) sc[++m] = all[i]
        printf "vecconv scale run: %s\n\n", vecconv
        head = "| source | target | dataset | threads |"; rule = "|---|---|---|---|"
        for (i = 1; i <= m; i++) { head = head " s" sc[i] " s | s" sc[i] " MB/s | s" sc[i] " RSS MiB |"; rule = rule "---:|---:|---:|" }
        if (m >= 2) { head = head " t(" sc[m] ")/t(" sc[1] ") |"; rule = rule "---:|" }
        print head; print rule
        for (k = 1; k <= n; k++) {
            split(order[k], f, "\t"); line = "| " f[1] " | " f[2] " | " f[3] " | " f[4] " |"
            for (i = 1; i <= m; i++) {
                key = order[k]
                if ((key, sc[i]) in t && st[key, sc[i]] == "ok")
                    line = line sprintf(" %.3f | %d | %.1f |", t[key, sc[i]], mbs[key, sc[i]], rss[key, sc[i]] / 1024)
                else if ((key, sc[i]) in t) line = line " failed | | |"
                else line = line " | | |"
            }
            if (m >= 2) {
                a = t[order[k], sc[1]]; b = t[order[k], sc[m]]
                line = line (a > 0 && b > 0 ? sprintf(" %.2f |", b / a) : " |")
            }
            print line
        }
    }' "$RESULTS" >"$MD"
cat "$MD"
echo "TSV: $RESULTS  Markdown: $MD" >&2
