#!/usr/bin/python3
"""Writes ogr_objects.mif/.mid with GDAL's "MapInfo File" driver (run with /usr/bin/python3).

One object of each kind GDAL writes: Point, Line, Pline, Pline Multiple, Region with a hole
and Text, with GBK attributes."""
import os
from osgeo import gdal, ogr

gdal.UseExceptions()
here = os.path.dirname(os.path.abspath(__file__))
path = os.path.join(here, "ogr_objects.mif")
drv = ogr.GetDriverByName("MapInfo File")
if os.path.exists(path):
    drv.DeleteDataSource(path)
ds = drv.CreateDataSource(path, options=["FORMAT=MIF"])
lyr = ds.CreateLayer("ogr_objects", None, ogr.wkbUnknown, options=["ENCODING=CP936"])
name = ogr.FieldDefn("NAME", ogr.OFTString)
name.SetWidth(20)
lyr.CreateField(name)
lyr.CreateField(ogr.FieldDefn("CODE", ogr.OFTInteger))
val = ogr.FieldDefn("VAL", ogr.OFTReal)
val.SetWidth(12)
val.SetPrecision(3)
lyr.CreateField(val)

objects = [
    ("城关镇", 1, 1.5, "POINT (500100.123456 4200100.654321)", None),
    ("say \"hi\"", 2, -2.25, "LINESTRING (500000 4200000,500600 4200300)", None),
    ("人民路", 3, 3, "LINESTRING (500000 4200000,500600 4200300,501000 4200200)", None),
    ("两段", 4, 4, "MULTILINESTRING ((0 0,1 1,2 0),(5 5,6 6,7 5,8 8))", None),
    ("东湖", 5, 190000, "POLYGON ((500200 4200400,500700 4200400,500700 4200800,"
     "500200 4200800,500200 4200400),(500400 4200550,500400 4200650,500500 4200650,"
     "500500 4200550,500400 4200550))", None),
    ("标注", 6, 6, "POINT (500450 4200600)", 'LABEL(t:"East  Lake",a:30,s:20g)'),
]
for n, code, v, wkt, style in objects:
    f = ogr.Feature(lyr.GetLayerDefn())
    f.SetField("NAME", n)
    f.SetField("CODE", code)
    f.SetField("VAL", v)
    f.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
    if style:
        f.SetStyleString(style)
    lyr.CreateFeature(f)
ds = None
