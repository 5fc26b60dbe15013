"""Writes the DXF-reader and DXF-writer benchmark inputs (run with /usr/bin/python3):

  OUTDIR/layers50.dxf     500,000 entities on 50 layers, interleaved (R12, ezdxf's r12writer):
                          points, lines, 5-vertex polylines, circles, arcs and texts
  OUTDIR/points1m.vct     a VCT file of 1,000,000 points on one layer

Usage: dxf_gen.py OUTDIR [--entities N] [--points N]
Time it with, for example:
  time vecconv OUTDIR/layers50.dxf OUTDIR/out.vct
  time ogr2ogr -f CSV -lco GEOMETRY=AS_WKT OUTDIR/out.csv OUTDIR/layers50.dxf
  time vecconv OUTDIR/points1m.vct OUTDIR/out.dxf
"""
import argparse
import os
import random

from ezdxf.addons import r12writer

ap = argparse.ArgumentParser()
ap.add_argument("outdir")
ap.add_argument("--entities", type=int, default=500_000)
ap.add_argument("--points", type=int, default=1_000_000)
args = ap.parse_args()
os.makedirs(args.outdir, exist_ok=True)
rng = random.Random(7)

with r12writer(os.path.join(args.outdir, "layers50.dxf"), fixed_tables=True) as dxf:
    for i in range(args.entities):
        layer = "LAYER%02d" % (i % 50)
        x, y = rng.uniform(0, 100000), rng.uniform(0, 100000)
        kind = i % 6
        if kind == 0:
            dxf.add_point((x, y), layer=layer)
        elif kind == 1:
            dxf.add_line((x, y), (x + 10, y + 5), layer=layer)
        elif kind == 2:
            dxf.add_polyline_2d([(x + k, y + (k * k) % 7) for k in range(5)], layer=layer)
        elif kind == 3:
            dxf.add_circle((x, y), 5, layer=layer)
        elif kind == 4:
            dxf.add_arc((x, y), 5, 30, 120, layer=layer)
        else:
            dxf.add_text("T%d" % i, (x, y), height=2.5, rotation=15, layer=layer)

with open(os.path.join(args.outdir, "points1m.vct"), "w", newline="\r\n") as f:
    f.write("HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\n"
            "MinX: 0.000\nMinY: 0.000\nMaxX: 100000.000\nMaxY: 100000.000\nScaleM: 10000\n"
            "Projection:  \nSpheroid:  \nParameters:  \nDate: 2026\nSeparator: ,\nHeadEnd\n\n"
            "FeatureCodeBegin\nPT,PT,Point,0,PT,0\nFeatureCodeEnd\n\n"
            "TableStructureBegin\nPT,0\nTableStructureEnd\n\nPointBegin\n")
    for i in range(args.points):
        f.write("%d\nPT\nPT\n1\n%.6f,%.6f\n\n" % (i + 1, rng.uniform(0, 100000),
                                                  rng.uniform(0, 100000)))
    f.write("PointEnd\n\nLineBegin\nLineEnd\n\nPolygonBegin\nPolygonEnd\n\n"
            "AnnotationBegin\nAnnotationEnd\n\nAttributeBegin\nAttributeEnd\n")
