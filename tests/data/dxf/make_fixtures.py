"""Writes the DXF fixtures of the DXF reader's tests with ezdxf (run with /usr/bin/python3)."""
import math

import ezdxf
from ezdxf.math import ellipse_param_span

# Release 12: every entity the reader converts except LWPOLYLINE and ELLIPSE, which R12 lacks,
# plus an INSERT that it does not convert.
doc = ezdxf.new("R12")
msp = doc.modelspace()
msp.dxf.extmin = (-10, -20, 0)  # saved as $EXTMIN and $EXTMAX
msp.dxf.extmax = (110, 220, 0)
msp.add_point((1.5, 2.5), dxfattribs={"layer": "WELLS"})
msp.add_point((3, 4), dxfattribs={"layer": "WELLS"})
msp.add_line((0, 0), (10, 5), dxfattribs={"layer": "ROADS"})
msp.add_polyline2d([(0, 0), (4, 0), (4, 3), (0, 3)], close=True, dxfattribs={"layer": "ROADS"})
msp.add_polyline2d([(1, 1), (2, 2), (3, 1)], dxfattribs={"layer": "ROADS"})
msp.add_arc((50, 50), 10, 350, 10, dxfattribs={"layer": "CURVES"})
msp.add_circle((20, 30), 5, dxfattribs={"layer": "CURVES"})
msp.add_solid([(0, 0), (6, 0), (6, 6)], dxfattribs={"layer": "LOTS"})
msp.add_solid([(10, 10), (20, 10), (10, 20), (20, 20)], dxfattribs={"layer": "LOTS"})
msp.add_text("Main Street", dxfattribs={"layer": "NAMES", "height": 2.5,
                                        "insert": (5, 6), "rotation": 30})
msp.add_text("Wide", dxfattribs={"layer": "NAMES", "height": 2, "width": 1.5,
                                 "insert": (7, 8)})
blk = doc.blocks.new("MARK")
blk.add_line((0, 0), (1, 1))
msp.add_blockref("MARK", (100, 200), dxfattribs={"layer": "ROADS"})
msp.add_blockref("MARK", (101, 201), dxfattribs={"layer": "ROADS"})
doc.saveas("r12_entities.dxf")

# Release 2000, as current CAD programs write it: LWPOLYLINE, ELLIPSE, and MTEXT and HATCH,
# which the reader does not convert.
doc = ezdxf.new("R2000")
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0), (5, 0), (5, 5)], close=True, dxfattribs={"layer": "PARCELS"})
msp.add_lwpolyline([(1, 2), (3, 4), (5, 6), (7, 8)], dxfattribs={"layer": "PARCELS"})
msp.add_ellipse((10, 10), major_axis=(4, 0), ratio=0.5, dxfattribs={"layer": "SHAPES"})
msp.add_mtext("note", dxfattribs={"layer": "NOTES"})
hatch = msp.add_hatch(dxfattribs={"layer": "PARCELS"})
hatch.paths.add_polyline_path([(0, 0), (1, 0), (1, 1)])
doc.saveas("r2000_lwpolyline.dxf")

# Partial ellipses, with the points ezdxf computes on them: r2000_ellipse.points holds, per
# ellipse of the layer PARTS in file order, the x and y of its points from the start to the end
# parameter, at most 5 degrees of parameter apart, spaced evenly.
doc = ezdxf.new("R2000")
msp = doc.modelspace()
parts = [
    dict(center=(10, 10), major_axis=(4, 2), ratio=0.5, start_param=0.3, end_param=2.0),
    # the end below the start: the part passes through parameter 0
    dict(center=(0, 0), major_axis=(0, 3), ratio=0.25, start_param=5.5, end_param=0.5),
    # seen from below: the parameter runs clockwise in the drawing
    dict(center=(10, 10), major_axis=(4, 2), ratio=0.5, start_param=0.3, end_param=2.0,
         dxfattribs={"extrusion": (0, 0, -1)}),
    # a span of whole steps (18 of 5 degrees), and one shorter than a step
    dict(center=(-5, 7), major_axis=(-2, -2), ratio=0.75, start_param=0, end_param=math.pi / 2),
    dict(center=(1, 1), major_axis=(10, 0), ratio=0.1, start_param=1.0, end_param=1.05),
    # nearly a whole turn: 72 steps
    dict(center=(3, 4), major_axis=(1, 5), ratio=0.2, start_param=0.1,
         end_param=0.1 + 2 * math.pi - 0.01),
]
with open("r2000_ellipse.points", "w") as out:
    for p in parts:
        attribs = dict(p.pop("dxfattribs", {}), layer="PARTS")
        e = msp.add_ellipse(**p, dxfattribs=attribs)
        s, t = e.dxf.start_param, e.dxf.end_param
        span = ellipse_param_span(s, t)
        steps = max(1, math.ceil(span / math.radians(5) - 1e-9))
        params = [s + span * i / steps for i in range(steps)] + [t]
        out.write(" ".join("%.9f %.9f" % (v.x, v.y) for v in e.vertices(params)) + "\n")
# Whole ellipses stay 4 axis ends: start and end a turn apart, or the end written with six
# decimals only.
msp.add_ellipse((0, 0), major_axis=(2, 0), ratio=0.5, start_param=1, end_param=1 + 2 * math.pi,
                dxfattribs={"layer": "WHOLE"})
msp.add_ellipse((0, 0), major_axis=(2, 0), ratio=0.5, start_param=0, end_param=6.283185,
                dxfattribs={"layer": "WHOLE"})
doc.saveas("r2000_ellipse.dxf")

# Texts that are not GBK: release 2010 holds UTF-8; release 12 with the Cyrillic code page
# holds CP1251 bytes; a Latin-1 drawing with letters GBK lacks.
for version, codepage, name, layer, texts in [
        ("R2010", None, "r2010_utf8.dxf", "道路", ["城关镇", "Москва"]),
        ("R12", "cp1251", "r12_cp1251.dxf", "Дороги", ["Москва", "Киев"]),
        ("R12", "cp1252", "r12_cp1252.dxf", "Roads", ["Zürich", "Ærø"])]:
    doc = ezdxf.new(version)
    if codepage:
        doc.encoding = codepage  # written as $DWGCODEPAGE, the texts in its bytes
    msp = doc.modelspace()
    for i, text in enumerate(texts):
        msp.add_text(text, dxfattribs={"layer": layer, "height": 2, "insert": (i, 0)})
    doc.saveas(name)
