#!/usr/bin/python3
"""Topo 2 hub files for the E00 export benchmark.

  grid.vct   an N x N grid of adjacent square polygons (default N = 317, about 100,000),
             every edge one line shared by its two cells, every fifth cell with a square
             hole; each polygon has NAME (Char 20), CODE (Integer 10), VALUE (Float 12.3)
  lines.vct  M lines of 10-50 vertices with their own nodes (default 200,000), same fields

Usage: /usr/bin/python3 bench/gen_e00_vct.py OUTDIR [--scale 1.0] [--seed 20240601]
"""

import argparse
import math
import os
import random


def head(minx, miny, maxx, maxy):
    return ("HeadBegin\r\nDataMark: CNSDTF-VCT\r\nVerSion: 1.0\r\nUnit: M\r\nDim: 2\r\n"
            "Topo: 2\r\nMinX: %.3f\r\nMinY: %.3f\r\nMaxX: %.3f\r\nMaxY: %.3f\r\n"
            "ScaleM: 10000\r\nSeparator: ,\r\nHeadEnd\r\n\r\n" % (minx, miny, maxx, maxy))


def line(out, lid, code, layer, pts, fnode, tnode, left, right):
    out.write("%d\r\n%s\r\n%s\r\n1\r\n%d\r\n" % (lid, code, layer, len(pts)))
    for x, y in pts:
        out.write("%.3f,%.3f\r\n" % (x, y))
    out.write("%d\r\n%d\r\n%d\r\n%d\r\n\r\n" % (fnode, tnode, left, right))


def grid(path, n, rnd):
    x0, y0, step = 500000.0, 4200000.0, 100.0
    node = lambda i, j: j * (n + 1) + i + 1
    cell = lambda i, j: 10_000_000 + j * n + i + 1 if 0 <= i < n and 0 <= j < n else 0
    with open(path, "w", encoding="gbk", newline="") as out:
        out.write(head(x0, y0, x0 + n * step, y0 + n * step))
        out.write("FeatureCodeBegin\r\nBD,edges,Line,0,,0\r\nPG,cells,Polygon,0,PG,1\r\n"
                  "FeatureCodeEnd\r\n\r\nTableStructureBegin\r\nPG,3\r\nNAME,Char,20\r\n"
                  "CODE,Integer,10\r\nVALUE,Float,12,3\r\nTableStructureEnd\r\n\r\nLineBegin\r\n")
        # Horizontal edge (i, j): from node (i, j) east; the cell above is on its left.
        hid = lambda i, j: 1 + j * n + i
        vid = lambda i, j: 1 + (n + 1) * n + j * (n + 1) + i
        for j in range(n + 1):
            for i in range(n):
                p = (x0 + i * step, y0 + j * step)
                line(out, hid(i, j), "BD", "edges", [p, (p[0] + step, p[1])],
                     node(i, j), node(i + 1, j), cell(i, j), cell(i, j - 1))
        # Vertical edge (i, j): from node (i, j) north; the cell to the west is on its left.
        for j in range(n):
            for i in range(n + 1):
                p = (x0 + i * step, y0 + j * step)
                line(out, vid(i, j), "BD", "edges", [p, (p[0], p[1] + step)],
                     node(i, j), node(i, j + 1), cell(i - 1, j), cell(i, j))
        holes = {}
        hole_id = 1 + (n + 1) * n * 2 + n
        hole_node = (n + 1) * (n + 1) + 1
        for j in range(n):
            for i in range(n):
                if (j * n + i) % 5:
                    continue
                ax, ay = x0 + i * step + 30, y0 + j * step + 30
                # Counter-clockwise: the cell on its right, the hole (outside) on its left.
                ring = [(ax, ay), (ax + 40, ay), (ax + 40, ay + 40), (ax, ay + 40), (ax, ay)]
                line(out, hole_id, "BD", "edges", ring, hole_node, hole_node, 0, cell(i, j))
                holes[(i, j)] = hole_id
                hole_id += 1
                hole_node += 1
        out.write("LineEnd\r\n\r\nPolygonBegin\r\n")
        for j in range(n):
            for i in range(n):
                # Clockwise with the cell on the right: west edge north, top east, east edge
                # south, bottom west.
                ids = [vid(i, j), hid(i, j + 1), -vid(i + 1, j), -hid(i, j)]
                if (i, j) in holes:
                    ids += [0, holes[(i, j)]]
                out.write("%d\r\nPG\r\ncells\r\n%.3f,%.3f\r\n%d\r\n" % (
                    cell(i, j), x0 + i * step + 10, y0 + j * step + 10, len(ids)))
                for k in range(0, len(ids), 8):
                    out.write(",".join(str(v) for v in ids[k:k + 8]) + "\r\n")
                out.write("\r\n")
        out.write("PolygonEnd\r\n\r\nAttributeBegin\r\nPG\r\n")
        for j in range(n):
            for i in range(n):
                out.write("%d,%s,%d,%.3f\r\n" % (cell(i, j), "格网%d" % (j * n + i),
                                                 rnd.randint(0, 10**9), rnd.random() * 1000))
        out.write("TableEnd\r\nAttributeEnd\r\n")


def lines(path, m, rnd):
    x0, y0 = 500000.0, 4200000.0
    with open(path, "w", encoding="gbk", newline="") as out:
        out.write(head(x0, y0, x0 + 100000, y0 + 100000))
        out.write("FeatureCodeBegin\r\nLN,roads,Line,0,LN,0\r\nFeatureCodeEnd\r\n\r\n"
                  "TableStructureBegin\r\nLN,3\r\nNAME,Char,20\r\nCODE,Integer,10\r\n"
                  "VALUE,Float,12,3\r\nTableStructureEnd\r\n\r\nLineBegin\r\n")
        for k in range(m):
            x, y = x0 + rnd.random() * 99000, y0 + rnd.random() * 99000
            pts = []
            for _ in range(rnd.randint(10, 50)):
                x += rnd.uniform(-10, 10)
                y += rnd.uniform(-10, 10)
                pts.append((x, y))
            line(out, k + 1, "LN", "roads", pts, 2 * k + 1, 2 * k + 2, 0, 0)
        out.write("LineEnd\r\n\r\nAttributeBegin\r\nLN\r\n")
        for k in range(m):
            out.write("%d,%s,%d,%.3f\r\n" % (k + 1, "道路%d" % k, rnd.randint(0, 10**9),
                                             rnd.random() * 1000))
        out.write("TableEnd\r\nAttributeEnd\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--seed", type=int, default=20240601)
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    rnd = random.Random(a.seed)
    grid(os.path.join(a.outdir, "grid.vct"), max(2, int(round(317 * math.sqrt(a.scale)))), rnd)
    lines(os.path.join(a.outdir, "lines.vct"), max(1, int(200000 * a.scale)), rnd)


if __name__ == "__main__":
    main()
