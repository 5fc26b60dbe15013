#!/bin/sh
# Rewrites the shapefile fixtures from the GeoJSON sources with GDAL's ogr2ogr. deleted.dbf is
# points.dbf with its third row marked deleted (GDAL repacks deleted rows away on close).
set -e
cd "$(dirname "$0")"
for name in points lines polygons; do
  rm -f $name.shp $name.shx $name.dbf $name.cpg $name.prj
  ogr2ogr -f "ESRI Shapefile" -lco ENCODING=CP936 $name.shp $name.geojson
  rm -f $name.prj
done
for ext in shp shx dbf cpg; do cp points.$ext deleted.$ext; done
/usr/bin/python3 - <<'PY'
import struct
with open("deleted.dbf", "r+b") as f:
    header_length, record_length = struct.unpack("<HH", f.read(12)[8:12])
    f.seek(header_length + 2 * record_length)
    f.write(b"*")
PY
# A logical (L) field between two others, written with pyshp (GDAL writes booleans as N(1,0)).
/usr/bin/python3 - <<'PY'
import shapefile
with shapefile.Writer("logical", shapeType=shapefile.POINT) as w:
    w.field("NAME", "C", 8)
    w.field("FLAG", "L")
    w.field("N", "N", 5, 0)
    w.field("AFTER", "C", 4)
    for i, (name, flag, n, after) in enumerate([("a", True, 1, "x"), ("b", None, 2, "y"),
                                                 ("c", False, 3, "z")]):
        w.point(i, -i)
        w.record(name, flag, n, after)
PY
