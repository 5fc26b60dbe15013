"""Writes the DXF fixtures of the DXF reader's tests with ezdxf (run with /usr/bin/python3)."""
import ezdxf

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
