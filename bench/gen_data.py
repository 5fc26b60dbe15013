#!/usr/bin/python3
"""Generate deterministic synthetic 2-D vector datasets for the vecconv benchmark.

Three datasets, each with the attributes NAME (string 20), CODE (integer) and
VALUE (real 12.3), in geographic coordinates (EPSG:4326, a box over China,
coordinates rounded to 6 decimals so every text format carries the same values):

  points    N points                      (default 1,000,000 x scale)
  lines     M polylines, 10-50 vertices   (default   200,000 x scale)
  polygons  K polygons, 8-40 vertices per ring; about 20 % with one or two
            holes, about 5 % with two parts  (default 100,000 x scale)

Each dataset is written as
  <name>.shp/.shx/.dbf/.prj/.cpg  GDAL "ESRI Shapefile" driver, ENCODING=CP936
  <name>.mif/.mid                 GDAL "MapInfo File" driver, FORMAT=MIF,
                                  ENCODING=CP936 (Charset "WindowsSimpChinese"),
                                  translated from the Shapefile by GDAL
  <name>.dxf                      DXF Release 12 ($ACADVER AC1009): POINT and
                                  POLYLINE/VERTEX/SEQEND entities, every polygon
                                  ring a closed POLYLINE; written by ezdxf's
                                  r12writer (Debian package python3-ezdxf),
                                  because GDAL's DXF driver only writes AC1018
                                  files with LWPOLYLINE and HATCH entities,
                                  which an R12 reader skips
  <name>.gdal.dxf                 (with --gdal-dxf) GDAL "DXF" driver output
                                  from the Shapefile, AC1018, for reference

NAME holds GBK-encodable Chinese text in about two thirds of the features
(at most 20 bytes in GBK) and ASCII in the rest; --ascii makes all ASCII.
The same --seed and sizes always give the same features.
A manifest.json in the output folder records what was written.

Usage:
  /usr/bin/python3 bench/gen_data.py OUTDIR [--scale 1.0] [--points N] [--lines M]
        [--polygons K] [--seed 20240601] [--ascii] [--only points,lines,polygons]
        [--gdal-dxf]
  --scale 0.01 is the tiny preset for quick runs.
"""

import argparse
import contextlib
import json
import math
import os
import random
import struct
import sys
import time

try:
    from osgeo import gdal, ogr, osr
except ImportError:
    sys.exit("gen_data.py needs GDAL's Python bindings (Debian: python3-gdal); "
             "run it with /usr/bin/python3")
try:
    from ezdxf.addons import r12writer
except ImportError:
    sys.exit("gen_data.py needs ezdxf for the DXF R12 files "
             "(Debian: apt-get install python3-ezdxf)")

gdal.UseExceptions()
ogr.UseExceptions()

DEFAULTS = {"points": 1_000_000, "lines": 200_000, "polygons": 100_000}
LON0, LON1, LAT0, LAT1 = 73.0, 135.0, 18.0, 53.0
ENCODING = "CP936"

# Common place and feature words, all in GBK.
WORDS = ["北京", "上海", "广州", "深圳", "成都", "武汉", "西安", "南京",
         "杭州", "重庆", "天津", "长沙", "测站", "水井", "桥梁", "道路",
         "河流", "湖泊", "学校", "医院", "公园", "村庄", "山峰", "水库"]
KINDS = ["点", "线", "面", "站", "路", "河", "区", "段"]


def rnd6(v):
    return round(v, 6)


def make_name(rng, i, ascii_only, prefix):
    r = rng.random()
    if ascii_only or r < 1.0 / 3.0:
        name = "%s-%07d" % (prefix, i)
    else:
        w = WORDS[int(rng.random() * len(WORDS))]
        k = KINDS[int(rng.random() * len(KINDS))]
        name = "%s%s%d" % (w, k, i)
    assert len(name.encode("gbk")) <= 20, name
    return name


def attrs(rng, i, ascii_only, prefix):
    name = make_name(rng, i, ascii_only, prefix)
    code = 1000 + int(rng.random() * 9000)
    value = round((rng.random() - 0.5) * 2.0e6, 3)  # fits Real(12.3)
    return name, code, value


def wkb_point(x, y):
    return struct.pack("<BIdd", 1, 1, x, y)


def wkb_ring_body(ring):
    flat = [c for p in ring for c in p]
    return struct.pack("<I%dd" % len(flat), len(ring), *flat)


def wkb_line(pts):
    return struct.pack("<BI", 1, 2) + wkb_ring_body(pts)


def wkb_polygon(rings):
    return struct.pack("<BII", 1, 3, len(rings)) + b"".join(wkb_ring_body(r) for r in rings)


def wkb_multipolygon(polys):
    return struct.pack("<BII", 1, 6, len(polys)) + b"".join(wkb_polygon(p) for p in polys)


def gen_line(rng):
    n = 10 + int(rng.random() * 41)  # 10..50 vertices
    x = LON0 + rng.random() * (LON1 - LON0 - 1.0)
    y = LAT0 + rng.random() * (LAT1 - LAT0 - 1.0)
    heading = rng.random() * 2.0 * math.pi
    pts = []
    for _ in range(n):
        pts.append((rnd6(x), rnd6(y)))
        heading += (rng.random() - 0.5) * 1.2
        step = 0.0005 + rng.random() * 0.005
        x += step * math.cos(heading)
        y += step * math.sin(heading)
    return pts


def star_ring(rng, cx, cy, r, clockwise):
    """A simple (star-shaped) closed ring around (cx, cy), radius in [0.6r, r]."""
    n = 8 + int(rng.random() * 33)  # 8..40 distinct vertices
    pts = []
    for k in range(n):
        a = 2.0 * math.pi * k / n
        rr = r * (0.6 + 0.4 * rng.random())
        pts.append((rnd6(cx + rr * math.cos(a)), rnd6(cy + rr * math.sin(a))))
    if clockwise:
        pts.reverse()
    pts.append(pts[0])
    return pts


def gen_polygon(rng):
    """A list of parts; each part is a list of rings (outer first, CCW; holes CW)."""
    r = 0.002 + rng.random() * 0.018
    cx = LON0 + 0.1 + rng.random() * (LON1 - LON0 - 0.3)
    cy = LAT0 + 0.1 + rng.random() * (LAT1 - LAT0 - 0.3)
    u = rng.random()
    nparts = 2 if u < 0.05 else 1
    parts = []
    for p in range(nparts):
        px = cx + p * 3.0 * r
        rings = [star_ring(rng, px, cy, r, clockwise=False)]
        if rng.random() < 0.20:
            nholes = 1 + int(rng.random() * 2)
            if nholes == 1:
                rings.append(star_ring(rng, px, cy, 0.3 * r, clockwise=True))
            else:  # two holes side by side, both well inside the 0.6r core
                rings.append(star_ring(rng, px - 0.3 * r, cy, 0.2 * r, clockwise=True))
                rings.append(star_ring(rng, px + 0.3 * r, cy, 0.2 * r, clockwise=True))
        parts.append(rings)
    return parts


def create_shp_layer(path, name, geom_type):
    drv = ogr.GetDriverByName("ESRI Shapefile")
    if os.path.exists(path):
        drv.DeleteDataSource(path)
    ds = drv.CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    lyr = ds.CreateLayer(name, srs, geom_type, options=["ENCODING=" + ENCODING])
    f = ogr.FieldDefn("NAME", ogr.OFTString)
    f.SetWidth(20)
    lyr.CreateField(f)
    f = ogr.FieldDefn("CODE", ogr.OFTInteger)
    f.SetWidth(9)
    lyr.CreateField(f)
    f = ogr.FieldDefn("VALUE", ogr.OFTReal)
    f.SetWidth(12)
    f.SetPrecision(3)
    lyr.CreateField(f)
    return ds, lyr


def write_dataset(kind, count, out, seed, ascii_only):
    """Write <kind>.shp and <kind>.dxf in one pass over the features."""
    rng = random.Random("%s:%d" % (kind, seed))
    shp_path = os.path.join(out, kind + ".shp")
    dxf_path = os.path.join(out, kind + ".dxf")
    geom_type = {"points": ogr.wkbPoint, "lines": ogr.wkbLineString,
                 "polygons": ogr.wkbPolygon}[kind]
    prefix = {"points": "PT", "lines": "LN", "polygons": "PG"}[kind]
    layer_name = kind.upper()
    ds, lyr = create_shp_layer(shp_path, kind, geom_type)
    defn = lyr.GetLayerDefn()
    i_name, i_code, i_value = (defn.GetFieldIndex(n) for n in ("NAME", "CODE", "VALUE"))
    vertices = 0
    rings_total = 0
    holes = 0
    multi = 0
    with r12writer(dxf_path, fixed_tables=True) as dxf:
        lyr.StartTransaction()
        for i in range(1, count + 1):
            name, code, value = attrs(rng, i, ascii_only, prefix)
            if kind == "points":
                x = rnd6(LON0 + rng.random() * (LON1 - LON0))
                y = rnd6(LAT0 + rng.random() * (LAT1 - LAT0))
                wkb = wkb_point(x, y)
                dxf.add_point((x, y), layer=layer_name)
                vertices += 1
            elif kind == "lines":
                pts = gen_line(rng)
                wkb = wkb_line(pts)
                dxf.add_polyline_2d(pts, layer=layer_name)
                vertices += len(pts)
            else:
                parts = gen_polygon(rng)
                if len(parts) == 1:
                    wkb = wkb_polygon(parts[0])
                else:
                    wkb = wkb_multipolygon(parts)
                    multi += 1
                for rings in parts:
                    holes += len(rings) - 1
                    for ring in rings:
                        # DXF R12 has no polygon: each ring is a closed polyline.
                        dxf.add_polyline_2d(ring[:-1], closed=True, layer=layer_name)
                        vertices += len(ring)
                        rings_total += 1
            feat = ogr.Feature(defn)
            feat.SetField(i_name, name)
            feat.SetField(i_code, code)
            feat.SetField(i_value, value)
            feat.SetGeometryDirectly(ogr.CreateGeometryFromWkb(wkb))
            lyr.CreateFeature(feat)
        lyr.CommitTransaction()
    del ds
    info = {"features": count, "vertices": vertices}
    if kind == "polygons":
        info.update({"rings": rings_total, "holes": holes, "multipart": multi})
    return info


def translate(src, dst, fmt, dsco=(), lco=()):
    gdal.VectorTranslate(dst, src, format=fmt, datasetCreationOptions=list(dsco),
                         layerCreationOptions=list(lco))


@contextlib.contextmanager
def stderr_silenced():
    sys.stderr.flush()
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        yield
    finally:
        os.dup2(saved, 2)
        os.close(null)
        os.close(saved)


def count_features(path):
    ds = gdal.OpenEx(path, gdal.OF_VECTOR)
    n = sum(ds.GetLayer(i).GetFeatureCount() for i in range(ds.GetLayerCount()))
    ds = None
    return n


def file_sizes(out, kind):
    sizes = {}
    for fn in sorted(os.listdir(out)):
        if fn.split(".")[0] == kind:
            sizes[fn] = os.path.getsize(os.path.join(out, fn))
    return sizes


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiplies the default sizes (0.01 = tiny preset)")
    ap.add_argument("--points", type=int, help="number of points (overrides scale)")
    ap.add_argument("--lines", type=int, help="number of polylines (overrides scale)")
    ap.add_argument("--polygons", type=int, help="number of polygons (overrides scale)")
    ap.add_argument("--seed", type=int, default=20240601)
    ap.add_argument("--ascii", action="store_true", help="ASCII-only NAME values")
    ap.add_argument("--only", default="points,lines,polygons",
                    help="comma-separated subset of points,lines,polygons")
    ap.add_argument("--gdal-dxf", action="store_true",
                    help="also write <name>.gdal.dxf with GDAL's DXF driver (AC1018)")
    a = ap.parse_args()

    kinds = [k for k in a.only.split(",") if k]
    for k in kinds:
        if k not in DEFAULTS:
            ap.error("unknown dataset %r" % k)
    os.makedirs(a.outdir, exist_ok=True)
    manifest = {"generator": "gen_data.py", "gdal": gdal.__version__, "seed": a.seed,
                "scale": a.scale, "ascii": a.ascii, "encoding": ENCODING,
                "srs": "EPSG:4326", "datasets": {}}
    for kind in kinds:
        count = getattr(a, kind)
        if count is None:
            count = max(1, int(round(DEFAULTS[kind] * a.scale)))
        t0 = time.time()
        info = write_dataset(kind, count, a.outdir, a.seed, a.ascii)
        shp = os.path.join(a.outdir, kind + ".shp")
        mif = os.path.join(a.outdir, kind + ".mif")
        for stale in (mif, os.path.join(a.outdir, kind + ".mid")):
            if os.path.exists(stale):
                os.remove(stale)
        translate(shp, mif, "MapInfo File", dsco=["FORMAT=MIF"], lco=["ENCODING=" + ENCODING])
        if a.gdal_dxf:
            # The DXF driver logs "does not support arbitrary field creation" for
            # each attribute; that is expected here, so keep it off the terminal.
            with stderr_silenced():
                translate(shp, os.path.join(a.outdir, kind + ".gdal.dxf"), "DXF")
        # Every file must read back with the expected number of features.
        checks = {"shp": count_features(shp), "mif": count_features(mif),
                  "dxf": count_features(os.path.join(a.outdir, kind + ".dxf"))}
        expect_dxf = info.get("rings", count)
        if checks["shp"] != count or checks["mif"] != count or checks["dxf"] != expect_dxf:
            sys.exit("%s: feature counts read back %s, expected %d (dxf %d)"
                     % (kind, checks, count, expect_dxf))
        info["read_back"] = checks
        info["files"] = file_sizes(a.outdir, kind)
        info["seconds"] = round(time.time() - t0, 1)
        manifest["datasets"][kind] = info
        print("%-8s %9d features %10d vertices  %.1f s" % (kind, count, info["vertices"],
                                                           info["seconds"]), flush=True)
    path = os.path.join(a.outdir, "manifest.json")
    old = {}
    if os.path.exists(path):
        with open(path) as fh:
            old = json.load(fh).get("datasets", {})
    old.update(manifest["datasets"])
    manifest["datasets"] = old
    with open(path, "w") as fh:
        json.dump(manifest, fh, indent=1, ensure_ascii=False)
        fh.write("\n")


if __name__ == "__main__":
    main()
