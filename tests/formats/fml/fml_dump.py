#!/usr/bin/env python3
"""Reads an FML document with Python's XML parser and prints its features in a plain form the
tests compare with the hub: one line per feature, coordinate list and attribute value.

  F <collection> <typeName> <identifier>
  G <Point|LineString|outer|inner> x,y x,y ...    (numbers as %.6f)
  A <name> <type> <value>

The output is GB18030 bytes, so that GBK texts compare byte for byte with the hub's."""
import sys
import xml.etree.ElementTree as ET


def one_line_each_side(text):
    # The writer puts the value on a line of its own between the tags.
    text = text or ""
    if text.startswith("\n"):
        text = text[1:]
    if text.endswith("\n"):
        text = text[:-1]
    return text


def coords(element):
    points = []
    for line in (element.text or "").split("\n"):
        line = line.strip()
        if line:
            points.append(",".join("%.6f" % float(v) for v in line.split(",")))
    return " ".join(points)


def main():
    data = open(sys.argv[1], "rb").read()
    # expat decodes no multi-byte encoding itself: decode first, then parse the text.
    head = data[:200].decode("ascii", "replace")
    encoding = head.split('encoding="', 1)[1].split('"', 1)[0]
    root = ET.fromstring(data.decode(encoding))
    assert root.tag == "fml", root.tag
    out = []
    for collection in root:
        assert collection.tag == "FeatureCollection"
        name = collection.get("typeName")
        members = collection.findall("FeatureMembers")
        assert len(members) == 1
        for feature in members[0]:
            out.append("F %s %s %s" % (name, feature.get("typeName"), feature.get("identifier")))
            geometry = feature.find("geometricProperty")
            shape = geometry[0]
            if shape.tag == "Polygon":
                for boundary in shape:
                    kind = "outer" if boundary.tag == "outerBoundaryIs" else "inner"
                    out.append("G %s %s" % (kind, coords(boundary.find("LinearRing/coordinates"))))
            else:
                out.append("G %s %s" % (shape.tag, coords(shape.find("coordinates"))))
            attributes = feature.find("attributeProperty")
            if attributes is not None:
                for a in attributes:
                    out.append("A %s %s %s" % (a.get("typeName"), a.get("type"),
                                               one_line_each_side(a.text)))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("gb18030"))


main()
