#!/bin/sh
# Writes the encoding fixtures with GDAL's ogr2ogr (gdal-bin): one point shapefile and one MIF per source
# encoding, each holding the same names (UTF-8 here) in the encoding its marks declare.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
write() {  # name, column width, values...
  name=$1 width=$2
  shift 2
  printf 'WKT,NAME,CODE\n' >"$tmp/$name.csv"
  n=0
  for v in "$@"; do
    n=$((n + 1))
    printf '"POINT (%d 0)","%s",%d\n' "$n" "$v" "$n" >>"$tmp/$name.csv"
  done
# GDAL 3.6 writes no UTF-8 Charset; MapInfo 15 and later do.
sed -i 's/^Charset "Neutral"/Charset "UTF-8"/' utf8.mif
  printf '"String","String(%d)","Integer(5)"\n' "$width" >"$tmp/$name.csvt"
}
write utf8 12 '城关镇' 'Москва' 'AB""C'
write cp1251 6 'Москва' 'Киев'
write latin1 8 'Zürich' 'Ærø'
for e in utf8:UTF-8 cp1251:CP1251 latin1:ISO-8859-1; do
  name=${e%%:*} enc=${e#*:}
  rm -f "$name".shp "$name".shx "$name".dbf "$name".cpg "$name".prj "$name".mif "$name".mid
  ogr2ogr -q -f "ESRI Shapefile" -lco ENCODING="$enc" "$name.shp" "$tmp/$name.csv" \
    -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nln "$name"
  ogr2ogr -q -f "MapInfo File" -dsco FORMAT=MIF -lco ENCODING="$enc" "$name.mif" \
    "$tmp/$name.csv" -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -nln "$name"
done
# GDAL 3.6 writes no UTF-8 Charset; MapInfo 15 and later do.
sed -i 's/^Charset "Neutral"/Charset "UTF-8"/' utf8.mif
