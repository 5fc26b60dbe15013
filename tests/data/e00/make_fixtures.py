#!/usr/bin/env python3
"""Writes the hand-written E00 sources of the fixtures in this folder and passes them through
avce00 (avcimport, then avcexport), so that the committed files are E00 as another program
writes it. Run from this folder with avce00 and e00compr installed:  python3 make_fixtures.py

  square.e00      single precision: 4 arcs, 3 polygons (one an island), 3 labels, a PRJ, and the
                  INFO tables BND, TIC, AAT and PAT (character, integer, numeric, date items)
  squared.e00     the same coverage in double precision
  texts.e00       arcs and a TX6 annotation subclass with 3 texts (1, 2 and 3 points)
  regions.e00     the square with a region subclass (RPL, RXP) holding the two halves; hand-written
                  (avce00 writes no RPL), kept as written here
  square_full.e00, square_partial.e00   e00conv FULL and PARTIAL copies of square.e00
"""
import math
import os
import shutil
import subprocess
import tempfile


def real(v, dbl, info=False):
    if dbl:
        width, digits = (24, 15) if info else (21, 14)
    else:
        width, digits = 14, 7
    m, e = ("%.*E" % (digits, v)).split("E")
    return ("%s" % (m + "E" + "%+03d" % int(e))).rjust(width)


def item(name, width, offset, out_width, out_dec, typ, index):
    return "%-16s%3d-1%4d4-1%4d%2d%2d0-1  -1  -1-1%16s%4d-" % (
        name, width, offset, out_width, out_dec, typ, "", index)


def table(lines, name, items, rows, reclen):
    lines.append("%-32sXX%4d%4d%4d%10d" % (name, len(items), len(items), reclen, len(rows)))
    lines.extend(items)
    for rec in rows:
        while rec:
            lines.append(rec[:80])
            rec = rec[80:]


ARCS = [
    (1, 1, 1, 2, 2, 3, [(5, 0), (5, 10)]),
    (2, 2, 2, 1, 2, 1, [(5, 10), (0, 10), (0, 0), (5, 0)]),
    (3, 3, 1, 2, 3, 1, [(5, 0), (10, 0), (10, 10), (5, 10)]),
    (4, 4, 3, 3, 3, 4, [(7, 4), (7, 6), (8, 6), (8, 4), (7, 4)]),
]
PALS = [((0, 0, 10, 10), [(2, 2, 2), (3, 1, 3)]),
        ((0, 0, 5, 10), [(-1, 2, 3), (-2, 1, 1)]),
        ((5, 0, 10, 10), [(1, 1, 2), (-3, 2, 1), (0, 0, 0), (-4, 3, 4)]),
        ((7, 4, 8, 6), [(4, 3, 3)])]
LABELS = [(1, 2, 2.5, 5), (2, 3, 9, 5), (3, 4, 7.5, 5)]


def arc_section(lines, dbl, arcs=ARCS):
    lines.append("ARC  %d" % (3 if dbl else 2))
    for a in arcs:
        lines.append("".join("%10d" % x for x in a[:6]) + "%10d" % len(a[6]))
        per = 1 if dbl else 2
        for i in range(0, len(a[6]), per):
            lines.append("".join(real(c, dbl) for p in a[6][i:i + per] for c in p))
    lines.append("%10d" % -1 + "%10d" % 0 * 6)


def polygon_records(lines, dbl, pals):
    for box, triples in pals:
        if dbl:
            lines.append("%10d" % len(triples) + real(box[0], dbl) + real(box[1], dbl))
            lines.append(real(box[2], dbl) + real(box[3], dbl))
        else:
            lines.append("%10d" % len(triples) + "".join(real(v, dbl) for v in box))
        for i in range(0, len(triples), 2):
            lines.append("".join("%10d" % v for t in triples[i:i + 2] for v in t))
    lines.append("%10d" % -1 + "%10d" % 0 * 6)


def square(dbl, regions=False, cover="SQUARE"):
    p = 3 if dbl else 2
    L = ["EXP  0 /TMP/%s.E00" % cover]
    arc_section(L, dbl)
    L.append("LAB  %d" % p)
    for lab in LABELS:
        pts = [(lab[2], lab[3])] * 3
        if dbl:
            L.append("%10d%10d" % lab[:2] + real(pts[0][0], dbl) + real(pts[0][1], dbl))
            L.append(real(pts[1][0], dbl) + real(pts[1][1], dbl))
            L.append(real(pts[2][0], dbl) + real(pts[2][1], dbl))
        else:
            L.append("%10d%10d" % lab[:2] + real(lab[2], dbl) + real(lab[3], dbl))
            L.append("".join(real(c, dbl) for pt in pts[1:] for c in pt))
    L.append("%10d%10d" % (-1, 0) + real(0, dbl) + real(0, dbl))
    L.append("PAL  %d" % p)
    polygon_records(L, dbl, PALS)
    if regions:
        L.append("RXP  2")
        L.append("HALVES")
        L += ["%10d%10d" % (1, 2), "%10d%10d" % (2, 3), "%10d%10d" % (2, 4), "%10d%10d" % (-1, 0)]
        L.append("JABBERWOCKY")
        L.append("RPL  %d" % p)
        L.append("HALVES")
        polygon_records(L, dbl, [((0, 0, 5, 10), [(-1, 2, 0), (-2, 1, 0)]),
                                 ((5, 0, 10, 10), [(1, 1, 0), (-3, 2, 0)])])
        L.append("JABBERWOCKY")
    L += ["PRJ  2", "Projection    UTM", "Zone          50", "Units         METERS",
          "Spheroid      KRASOVSKY", "Parameters    ", "~", "EOP"]
    L.append("IFO  %d" % p)
    w, fw, fd, fe = (8, 18, 5, 24) if dbl else (4, 12, 3, 14)
    table(L, cover + ".BND", [item(n, w, 1 + w * i, fw, fd, 6, i + 1)
                            for i, n in enumerate(["XMIN", "YMIN", "XMAX", "YMAX"])],
          ["".join(real(v, dbl, True) for v in (0, 0, 10, 10))], 4 * w)
    table(L, cover + ".TIC", [item("IDTIC", 4, 1, 5, -1, 5, 1), item("XTIC", w, 5, fw, fd, 6, 2),
                            item("YTIC", w, 5 + w, fw, fd, 6, 3)],
          ["%11d" % 1 + real(0, dbl, True) * 2, "%11d" % 2 + real(10, dbl, True) * 2], 4 + 2 * w)
    aat_items = []
    off = 1
    for i, n in enumerate(["FNODE#", "TNODE#", "LPOLY#", "RPOLY#", "LENGTH", cover + "#", cover + "-ID"]):
        if n == "LENGTH":
            aat_items.append(item(n, w, off, fw, fd, 6, i + 1))
            off += w
        else:
            aat_items.append(item(n, 4, off, 5, -1, 5, i + 1))
            off += 4
    rows = []
    for a in ARCS:
        pts = a[6]
        length = sum(math.hypot(pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1])
                     for i in range(len(pts) - 1))
        rows.append("%11d%11d%11d%11d" % (a[2], a[3], a[4], a[5]) + real(length, dbl, True) +
                    "%11d%11d" % (a[0], a[1]))
    table(L, cover + ".AAT", aat_items, rows, off - 1)
    pat_items = [item("AREA", w, 1, fw, fd, 6, 1), item("PERIMETER", w, 1 + w, fw, fd, 6, 2),
                 item(cover + "#", 4, 1 + 2 * w, 5, -1, 5, 3),
                 item(cover + "-ID", 4, 5 + 2 * w, 5, -1, 5, 4)]
    off = 9 + 2 * w
    for n, width, typ, ow, od in [("NAME", 10, 2, 10, -1), ("2ND-CODE", 5, 3, 5, -1),
                                  ("VALUE", 8, 4, 12, 3), ("WHEN", 8, 1, 8, -1)]:
        pat_items.append(item(n, width, off, ow, od, typ, len(pat_items) + 1))
        off += width
    pats = [(-100, 40, 1, 0, "", 0, 0, "        "), (50, 30, 2, 1, "West", 12, 12.5, "19990131"),
            (49, 34, 3, 2, "East", -7, -3.25, "20010704"),
            (1, 6, 4, 3, "Island", 0, 1000, "20200229")]
    rows = [real(r[0], dbl, True) + real(r[1], dbl, True) + "%11d%11d" % (r[2], r[3]) +
            "%-10s" % r[4] + "%5d" % r[5] + real(r[6], False) + r[7] for r in pats]
    table(L, cover + ".PAT", pat_items, rows, off - 1)
    if regions:
        items = [item("AREA", 4, 1, 12, 3, 6, 1), item("PERIMETER", 4, 5, 12, 3, 6, 2),
                 item("HALVES#", 4, 9, 5, -1, 5, 3), item("HALVES-ID", 4, 13, 5, -1, 5, 4),
                 item("SIDE", 6, 17, 6, -1, 2, 5)]
        rows = [real(50, False) + real(30, False) + "%11d%11d" % (k, 10 + k) + side
                for k, side in ((1, "WEST  "), (2, "EAST  "))]
        table(L, cover + ".PATHALVES", items, rows, 22)
    L += ["EOI", "EOS"]
    return L


def texts():
    L = ["EXP  0 /TMP/TEXTS.E00"]
    arc_section(L, False, [(1, 1, 1, 2, 0, 0, [(0, 0), (10, 10)])])
    L += ["TX6  2", "ANNO.NAMES"]
    for uid, pts, text in [(1, [(1, 1)], "Main St"), (2, [(0, 0), (2, 3)], "Two points"),
                           (3, [(0, 0), (1, 1), (1, 2)], "North Road")]:
        L.append("%10d%10d%10d%10d%10d%10d%10d" % (uid, 1, len(pts), 0, 1, 0, len(text)))
        for chunk in (7, 7, 6, 7, 7, 6):
            L.append("%10d" % 0 * chunk)
        L.append(real(-100, False))
        L.append(real(2.5, False) + real(0, False) * 2)
        for pt in pts:
            L.append(real(pt[0], False) + real(pt[1], False))
        L.append(text)
    L += ["%10d" % -1 + "%10d" % 0 * 6, "JABBERWOCKY", "EOS"]
    return L


def through_avce00(lines, name, out):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, name + "_in.e00")
        with open(src, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["avcimport", src, name], cwd=d, check=True)
        subprocess.run(["avcexport", name, os.path.abspath(out)], cwd=d, check=True)
    # The head line names the export's own path; keep it short and fixed.
    with open(out) as f:
        body = f.read().split("\n", 1)[1]
    with open(out, "w") as f:
        f.write("EXP  0 /TMP/%s.E00\n" % name.upper() + body)


through_avce00(square(False), "square", "square.e00")
through_avce00(square(True), "squared", "squared.e00")
through_avce00(texts(), "texts", "texts.e00")
with open("regions.e00", "w") as f:
    f.write("\n".join(square(False, regions=True, cover="REGIONS")) + "\n")
for level in ("FULL", "PARTIAL"):
    subprocess.run(["e00conv", "square.e00", "square_%s.e00" % level.lower(), level],
                   check=True, stdout=subprocess.DEVNULL)
