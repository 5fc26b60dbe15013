#!/usr/bin/python3
"""Synthetic VCT files for the Shapefile export benchmark, with the same features as
GeoJSON text sequences (.geojsonl) for the peer (ogr2ogr) to convert.

  points.vct    N points                                   (default 1,000,000 x scale)
  lines.vct     M polylines of 10-50 vertices               (default   200,000 x scale)
  polygons.vct  K polygons of 8-40 vertices, about 20 % with one or two holes
                                                            (default   100,000 x scale)
  topo.vct      the same K polygons with Topo 2: every ring is two lines, each polygon
                lists its lines, so the export resolves 2-6 references per polygon

Every feature has NAME (Char 20, GBK text in two thirds of them), CODE (Integer 10) and
VALUE (Float 12.3). Deterministic for one --seed.

Usage: /usr/bin/python3 bench/gen_vct.py OUTDIR [--scale 1.0] [--seed 20240601]
"""

import argparse
import json
import math
import os
import random

WORDS = ["北京", "上海", "广州", "深圳", "成都", "武汉", "西安", "南京",
         "杭州", "重庆", "天津", "长沙", "测站", "水井", "桥梁", "道路"]
X0, X1, Y0, Y1 = 73.0, 135.0, 18.0, 53.0


def head(topo):
    return ("HeadBegin\r\nDataMark: CNSDTF-VCT\r\nVerSion: 1.0\r\nUnit: D\r\nDim: 2\r\n"
            "Topo: %d\r\nMinX: %12.3f\r\nMinY: %12.3f\r\nMaxX: %12.3f\r\nMaxY: %12.3f\r\n"
            "ScaleM: 10000\r\nProjection: \r\nSpheroid: \r\nParameters: \r\nDate: 2024\r\n"
            "Separator: ,\r\nHeadEnd\r\n" % (topo, X0, Y0, X1, Y1))


def attrs(rng, i):
    if rng.random() < 1.0 / 3.0:
        name = "F-%07d" % i
    else:
        name = "%s%d" % (WORDS[int(rng.random() * len(WORDS))], i)
    return name, 1000 + int(rng.random() * 9000), round((rng.random() - 0.5) * 2.0e6, 3)


def structure(code, kind, topo_lines=False):
    s = ("\r\nFeatureCodeBegin\r\n%s,%s,%s,0,%s,0\r\n" % (code, code, kind, code))
    if topo_lines:
        s += "E,E,Line,0,none,0\r\n"
    s += "FeatureCodeEnd\r\n\r\nTableStructureBegin\r\n%s,3\r\nNAME,Char,20\r\n" \
         "CODE,Integer,10\r\nVALUE,Float,12,3\r\n" % code
    return s + "TableStructureEnd\r\n"


def fmt(v):
    return "%.6f" % v


class Out:
    def __init__(self, outdir, name):
        self.vct = open(os.path.join(outdir, name + ".vct"), "w", encoding="gbk", newline="")
        self.rows = open(os.path.join(outdir, name + ".rows.tmp"), "w", encoding="gbk", newline="")
        self.geo = open(os.path.join(outdir, name + ".geojsonl"), "w", encoding="utf-8")

    def feature(self, geometry, a):
        self.geo.write(json.dumps({"type": "Feature", "properties": {
            "NAME": a[0], "CODE": a[1], "VALUE": a[2]}, "geometry": geometry},
            ensure_ascii=False) + "\n")

    def close(self, code):
        self.rows.close()
        self.vct.write("\r\nAttributeBegin\r\n\r\n%s\r\n" % code)
        with open(self.rows.name, encoding="gbk", newline="") as f:
            for chunk in iter(lambda: f.read(1 << 20), ""):
                self.vct.write(chunk)
        os.remove(self.rows.name)
        self.vct.write("TableEnd\r\nAttributeEnd\r\n")
        self.vct.close()
        self.geo.close()


def gen_points(outdir, n, rng):
    o = Out(outdir, "points")
    o.vct.write(head(0) + structure("P", "Point") + "\r\nPointBegin\r\n")
    for i in range(1, n + 1):
        x, y = round(X0 + rng.random() * (X1 - X0), 6), round(Y0 + rng.random() * (Y1 - Y0), 6)
        a = attrs(rng, i)
        o.vct.write("%d\r\nP\r\nP\r\n1\r\n%s,%s\r\n\r\n" % (i, fmt(x), fmt(y)))
        o.rows.write("%d,%s,%d,%.6f\r\n" % (i, a[0], a[1], a[2]))
        o.feature({"type": "Point", "coordinates": [x, y]}, a)
    o.vct.write("PointEnd\r\n\r\nLineBegin\r\nLineEnd\r\n\r\nPolygonBegin\r\nPolygonEnd\r\n")
    o.close("P")


def gen_lines(outdir, n, rng):
    o = Out(outdir, "lines")
    o.vct.write(head(0) + structure("L", "Line") + "\r\nPointBegin\r\nPointEnd\r\n\r\nLineBegin\r\n")
    for i in range(1, n + 1):
        k = 10 + int(rng.random() * 41)
        x = X0 + rng.random() * (X1 - X0 - 1)
        y = Y0 + rng.random() * (Y1 - Y0 - 1)
        h = rng.random() * 2 * math.pi
        pts = []
        for _ in range(k):
            pts.append((round(x, 6), round(y, 6)))
            h += (rng.random() - 0.5) * 1.2
            s = 0.0005 + rng.random() * 0.005
            x += s * math.cos(h)
            y += s * math.sin(h)
        a = attrs(rng, i)
        o.vct.write("%d\r\nL\r\nL\r\n1\r\n%d\r\n" % (i, k) +
                    "".join("%s,%s\r\n" % (fmt(p[0]), fmt(p[1])) for p in pts) + "\r\n")
        o.rows.write("%d,%s,%d,%.6f\r\n" % (i, a[0], a[1], a[2]))
        o.feature({"type": "LineString", "coordinates": pts}, a)
    o.vct.write("LineEnd\r\n\r\nPolygonBegin\r\nPolygonEnd\r\n")
    o.close("L")


def ring(rng, cx, cy, r, clockwise):
    k = 8 + int(rng.random() * 33)
    pts = []
    for j in range(k):
        t = 2 * math.pi * j / k
        rr = r * (0.6 + 0.4 * rng.random())
        pts.append((round(cx + rr * math.cos(t), 6), round(cy + rr * math.sin(t), 6)))
    if clockwise:
        pts.reverse()
    return pts + [pts[0]]


def polygon(rng):
    r = 0.002 + rng.random() * 0.018
    cx = X0 + r + rng.random() * (X1 - X0 - 2 * r)
    cy = Y0 + r + rng.random() * (Y1 - Y0 - 2 * r)
    rings = [ring(rng, cx, cy, r, True)]
    holes = 0 if rng.random() >= 0.2 else (1 if rng.random() < 0.7 else 2)
    for h in range(holes):
        off = (h * 2 - (holes - 1)) * 0.25 * r
        rings.append(ring(rng, cx + off, cy, 0.15 * r, False))
    return rings


def gen_polygons(outdir, n, rng):
    o = Out(outdir, "polygons")
    t = Out(outdir, "topo")
    o.vct.write(head(0) + structure("A", "Polygon") +
                "\r\nPointBegin\r\nPointEnd\r\n\r\nLineBegin\r\nLineEnd\r\n\r\nPolygonBegin\r\n")
    t.vct.write(head(2) + structure("A", "Polygon", True) + "\r\nPointBegin\r\nPointEnd\r\n\r\nLineBegin\r\n")
    topo_polys = []
    line_id = 0
    for i in range(1, n + 1):
        rings = polygon(rng)
        a = attrs(rng, i)
        o.vct.write("%d\r\nA\r\nA\r\n%s,%s\r\n" % (i, fmt(rings[0][0][0]), fmt(rings[0][0][1])))
        for rg in rings:
            o.vct.write("%d\r\n" % len(rg) + "".join("%s,%s\r\n" % (fmt(p[0]), fmt(p[1])) for p in rg))
        o.vct.write("0\r\n\r\n")
        o.rows.write("%d,%s,%d,%.6f\r\n" % (i, a[0], a[1], a[2]))
        o.feature({"type": "Polygon", "coordinates": rings}, a)
        refs = []
        for rg in rings:
            half = len(rg) // 2
            for part in (rg[:half + 1], rg[half:]):
                line_id += 1
                t.vct.write("%d\r\nE\r\nE\r\n1\r\n%d\r\n" % (line_id, len(part)) +
                            "".join("%s,%s\r\n" % (fmt(p[0]), fmt(p[1])) for p in part) +
                            "0\r\n0\r\n0\r\n0\r\n\r\n")
                refs.append(line_id)
            refs.append(0)
        topo_polys.append((i, refs[:-1], rings[0][0]))
        t.rows.write("%d,%s,%d,%.6f\r\n" % (i, a[0], a[1], a[2]))
    t.vct.write("LineEnd\r\n\r\nPolygonBegin\r\n")
    for i, refs, label in topo_polys:
        t.vct.write("%d\r\nA\r\nA\r\n%s,%s\r\n%d\r\n" % (i, fmt(label[0]), fmt(label[1]), len(refs)))
        for k in range(0, len(refs), 8):
            t.vct.write(",".join(str(r) for r in refs[k:k + 8]) + "\r\n")
        t.vct.write("\r\n")
    o.vct.write("PolygonEnd\r\n")
    t.vct.write("PolygonEnd\r\n")
    o.close("A")
    t.geo.close()
    os.remove(t.geo.name)
    t.close("A")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=20240601)
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    gen_points(args.outdir, int(1_000_000 * args.scale), random.Random(args.seed))
    gen_lines(args.outdir, int(200_000 * args.scale), random.Random(args.seed + 1))
    gen_polygons(args.outdir, int(100_000 * args.scale), random.Random(args.seed + 2))


if __name__ == "__main__":
    main()
