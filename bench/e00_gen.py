#!/usr/bin/env python3
"""Writes a single-precision E00 coverage for the E00 import benchmark: a grid of NX x NY square
polygons (default 400 x 250 = 100,000 polygons, 200,650 arcs), every arc a grid edge with its
nodes and polygons, one label per polygon, and the BND, AAT and PAT tables.

  e00_gen.py OUT.e00 [--nx 400] [--ny 250]
"""
import argparse


def real(v):
    m, e = ("%.7E" % v).split("E")
    return (m + "E" + "%+03d" % int(e)).rjust(14)


def item(name, width, offset, out_width, out_dec, typ, index):
    return "%-16s%3d-1%4d4-1%4d%2d%2d0-1  -1  -1-1%16s%4d-" % (
        name, width, offset, out_width, out_dec, typ, "", index)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--nx", type=int, default=400)
    ap.add_argument("--ny", type=int, default=250)
    a = ap.parse_args()
    nx, ny = a.nx, a.ny
    cell = lambda i, j: 2 + j * nx + i
    node = lambda i, j: 1 + j * (nx + 1) + i
    h = lambda i, j: 1 + j * nx + i
    v = lambda i, j: 1 + (ny + 1) * nx + j * (nx + 1) + i
    out = open(a.out, "w")
    w = out.write
    w("EXP  0 /BENCH/GRID.E00\nARC  2\n")
    aat = []
    for j in range(ny + 1):
        for i in range(nx):
            left = cell(i, j) if j < ny else 1
            right = cell(i, j - 1) if j > 0 else 1
            w("%10d%10d%10d%10d%10d%10d%10d\n" % (h(i, j), h(i, j), node(i, j), node(i + 1, j),
                                               left, right, 2))
            w(real(i) + real(j) + real(i + 1) + real(j) + "\n")
            aat.append((node(i, j), node(i + 1, j), left, right, h(i, j)))
    for j in range(ny):
        for i in range(nx + 1):
            left = cell(i - 1, j) if i > 0 else 1
            right = cell(i, j) if i < nx else 1
            w("%10d%10d%10d%10d%10d%10d%10d\n" % (v(i, j), v(i, j), node(i, j), node(i, j + 1),
                                               left, right, 2))
            w(real(i) + real(j) + real(i) + real(j + 1) + "\n")
            aat.append((node(i, j), node(i, j + 1), left, right, v(i, j)))
    w("%10d" % -1 + "%10d" % 0 * 6 + "\n")
    w("LAB  2\n")
    for j in range(ny):
        for i in range(nx):
            x, y = real(i + 0.5), real(j + 0.5)
            w("%10d%10d" % (cell(i, j) - 1, cell(i, j)) + x + y + "\n" + (x + y) * 2 + "\n")
    w("%10d%10d" % (-1, 0) + real(0) + real(0) + "\n")
    w("PAL  2\n")

    def pal(box, entries):
        w("%10d" % len(entries) + "".join(real(c) for c in box) + "\n")
        for k in range(0, len(entries), 2):
            w("".join("%10d%10d%10d" % t for t in entries[k:k + 2]) + "\n")

    universe = [(h(i, 0), node(i, 0), cell(i, 0)) for i in range(nx)]
    universe += [(v(nx, j), node(nx, j), cell(nx - 1, j)) for j in range(ny)]
    universe += [(-h(i, ny), node(i + 1, ny), cell(i, ny - 1)) for i in reversed(range(nx))]
    universe += [(-v(0, j), node(0, j + 1), cell(0, j)) for j in reversed(range(ny))]
    pal((0, 0, nx, ny), universe)
    for j in range(ny):
        for i in range(nx):
            pal((i, j, i + 1, j + 1),
                [(-h(i, j), node(i + 1, j), cell(i, j - 1) if j > 0 else 1),
                 (v(i, j), node(i, j), cell(i - 1, j) if i > 0 else 1),
                 (h(i, j + 1), node(i, j + 1), cell(i, j + 1) if j + 1 < ny else 1),
                 (-v(i + 1, j), node(i + 1, j + 1), cell(i + 1, j) if i + 1 < nx else 1)])
    w("%10d" % -1 + "%10d" % 0 * 6 + "\n")
    w("IFO  2\n")
    w("%-32sXX%4d%4d%4d%10d\n" % ("GRID.BND", 4, 4, 16, 1))
    for k, n in enumerate(["XMIN", "YMIN", "XMAX", "YMAX"]):
        w(item(n, 4, 1 + 4 * k, 12, 3, 6, k + 1) + "\n")
    w(real(0) + real(0) + real(nx) + real(ny) + "\n")
    w("%-32sXX%4d%4d%4d%10d\n" % ("GRID.AAT", 7, 7, 28, len(aat)))
    for k, n in enumerate(["FNODE#", "TNODE#", "LPOLY#", "RPOLY#", "LENGTH", "GRID#", "GRID-ID"]):
        w(item(n, 4, 1 + 4 * k, 12 if n == "LENGTH" else 5, 3 if n == "LENGTH" else -1,
               6 if n == "LENGTH" else 5, k + 1) + "\n")
    for f, t, l, r, n in aat:
        w("%11d%11d%11d%11d" % (f, t, l, r) + real(1) + "%11d%11d\n" % (n, n))
    w("%-32sXX%4d%4d%4d%10d\n" % ("GRID.PAT", 6, 6, 29, nx * ny + 1))
    for k, (n, width, typ, ow, od) in enumerate([("AREA", 4, 6, 12, 3), ("PERIMETER", 4, 6, 12, 3),
                                                 ("GRID#", 4, 5, 5, -1), ("GRID-ID", 4, 5, 5, -1),
                                                 ("NAME", 8, 2, 8, -1), ("CODE", 5, 3, 5, -1)]):
        w(item(n, width, 1 + sum([4, 4, 4, 4, 8][:k]), ow, od, typ, k + 1) + "\n")
    w(real(-nx * ny) + real(2 * (nx + ny)) + "%11d%11d" % (1, 0) + " " * 8 + "%5d" % 0 + "\n")
    for c in range(nx * ny):
        w(real(1) + real(4) + "%11d%11d" % (c + 2, c + 1) + ("C%07d" % c) + "%5d" % (c % 1000) + "\n")
    w("EOI\nEOS\n")


main()
