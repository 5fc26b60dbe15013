// The Shapefile export read back by peers: pyshp for record counts, parts, ring orientation
// and attribute values; GDAL's ogrinfo for geometries, polygon areas and GBK text.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"

namespace vecconv {
namespace {

using test::RunCommand;
using test::RunVecconv;
using test::ScratchDir;
using test::WriteFile;

// GBK bytes of the texts: 北京站 上海站 主路 弧线 圆 组合 东湖 西湖 地块.
#define BJZ "\xB1\xB1\xBE\xA9\xD5\xBE"
// These are macros because adjacent string literals are joined by the compiler, which lets the
// fixtures below set the bytes in the middle of a text.
#define SHZ "\xC9\xCF\xBA\xA3\xD5\xBE"
#define ZHULU "\xD6\xF7\xC2\xB7"
#define HUXIAN "\xBB\xA1\xCF\xDF"
#define YUAN "\xD4\xB2"
#define ZUHE "\xD7\xE9\xBA\xCF"
#define DONGHU "\xB6\xAB\xBA\xFE"
#define XIHU "\xCE\xF7\xBA\xFE"
#define DIKUAI "\xB5\xD8\xBF\xE9"

const char kHead[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: %TOPO%\n"
    "MinX: 0\nMinY: 0\nMaxX: 40\nMaxY: 40\nScaleM: 10000\nSeparator: ,\nHeadEnd\n\n";

// The 6 is the length of the %TOPO% mark, which gives way to the number.
std::string Head(int topo) {
  std::string head = kHead;
  return head.replace(head.find("%TOPO%"), 6, std::to_string(topo));
}

// Points, lines of types 1, 2, 3 and 100, and polygons with their own rings (one with a hole,
// one given counter-clockwise and unclosed), with Char, Integer, Float and Date attributes.
std::string PlainVct() {
  return Head(0) +
         "FeatureCodeBegin\nPT,stations,Point,0,PT,0\nLN,roads,Line,0,LN,0\n"
         "PG,lakes,Polygon,0,PG,0\nFeatureCodeEnd\n\n"
         "TableStructureBegin\nPT,4\nNAME,Char,20\nPOP,Integer,10\nHEIGHT,Float,12,3\n"
         "SURVEYED,Date\nLN,2\nNAME,Char,20\nLENGTH,Float,12,2\nPG,2\nNAME,Char,20\n"
         "AREA,Float,14,2\nTableStructureEnd\n\n"
         "PointBegin\n1\nPT\nstations\n1\n10.5,20.25\n\n2\nPT\nstations\n1\n30,40\n\nPointEnd\n\n"
         "LineBegin\n"
         "11\nLN\nroads\n1\n3\n0,0\n10,0\n10,10\n\n"
         "12\nLN\nroads\n2\n3\n10,0\n7.0710678118654755,7.0710678118654755\n0,10\n\n"
         "13\nLN\nroads\n3\n3\n0,10\n10,0\n0,-10\n\n"
         "14\nLN\nroads\n100\n2\n11,-12\n\n"
         "LineEnd\n\n"
         "PolygonBegin\n"
         "21\nPG\nlakes\n1,1\n5\n0,0\n0,10\n10,10\n10,0\n0,0\n4\n2,2\n2,4\n4,4\n4,2\n0\n\n"
         "22\nPG\nlakes\n25,5\n4\n20,0\n30,0\n30,10\n20,10\n0\n\n"
         "PolygonEnd\n\n"
         "AttributeBegin\n\nPT\n1," BJZ ",12000,45.5,20200501\n2," SHZ
         ",830,38.25,20211130\n"
         "TableEnd\n\nLN\n11," ZHULU ",20\n12," HUXIAN ",15.71\n13," YUAN ",62.83\n14," ZUHE
         ",35.71\nTableEnd\n\nPG\n21," DONGHU ",96\n22," XIHU ",100\nTableEnd\nAttributeEnd\n";
}

// Topology: a square of two lines with a hole of one line, referenced as 1, 2, 0, 3.
std::string TopoVct() {
  return Head(2) +
         "FeatureCodeBegin\nPC,parcels,Polygon,0,PC,0\nED,edges,Line,0,ED,0\nFeatureCodeEnd\n\n"
         "TableStructureBegin\nPC,1\nNAME,Char,10\nED,1\nKIND,Integer,4\nTableStructureEnd\n\n"
         "LineBegin\n"
         "1\nED\nedges\n1\n3\n0,0\n10,0\n10,10\n1\n2\n0\n31\n\n"
         "2\nED\nedges\n1\n3\n10,10\n0,10\n0,0\n2\n1\n0\n31\n\n"
         "3\nED\nedges\n1\n5\n2,2\n2,4\n4,4\n4,2\n2,2\n3\n3\n31\n0\n\n"
         "LineEnd\n\n"
         "PolygonBegin\n31\nPC\nparcels\n1,1\n4\n1,2,0,3\n\nPolygonEnd\n\n"
         "AttributeBegin\n\nPC\n31," DIKUAI
         "\nTableEnd\n\nED\n1,1\n2,1\n3,2\nTableEnd\n"
         "AttributeEnd\n";
}

// Runs the built program through the command line, unlike the tests that call the export directly.
// The file names are fixed, so a test that needs two exports takes two scratch directories. A
// failed run is reported with its output but does not stop the test, and the checks that follow
// then fail as well.
std::string Export(const ScratchDir& dir, const std::string& vct) {
  WriteFile(dir.File("in.vct"), vct);
  test::CommandResult r =
      RunVecconv("'" + dir.File("in.vct") + "' '" + dir.File("out") + "' -t shp");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return dir.File("out");
}

// Prints one line per layer, then one per record: the shape type, the rings or parts with their
// point counts, and the attribute values. Adding the number of points to the part starts gives the
// last part its end. A negative signed area is printed as cw, and an unclosed ring gets the word
// open. The files are sorted so that the output does not depend on directory order.
const char kPyshpDump[] = R"(
import glob, os, sys, shapefile
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.shp"))):
    r = shapefile.Reader(path, encoding="gbk")
    print("layer", os.path.basename(path)[:-4], r.shapeType, len(r))
    for sr in r.iterShapeRecords():
        s = sr.shape
        ends = list(s.parts) + [len(s.points)]
        rings = []
        for a, b in zip(ends, ends[1:]):
            pts = s.points[a:b]
            if s.shapeType == 5:
                closed = "" if pts[0] == pts[-1] else "open"
                rings.append(("cw" if shapefile.signed_area(pts) < 0 else "ccw") + closed + ":" + str(len(pts)))
            else:
                rings.append(str(len(pts)))
        print(" ", s.shapeType, " ".join(rings), "|", "|".join(str(v) for v in sr.record))
)";

// Asks the same interpreter that PyshpDump runs, so a module installed for another Python does not
// count.
bool HavePyshp() {
  return RunCommand("/usr/bin/python3 -c 'import shapefile'").exitCode == 0;
}

std::string PyshpDump(const ScratchDir& dir, const std::string& out) {
  WriteFile(dir.File("dump.py"), kPyshpDump);
  test::CommandResult r =
      RunCommand("/usr/bin/python3 '" + dir.File("dump.py") + "' '" + out + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// Layers come in name order, not in the order of the feature codes. The unclosed rings of four
// points show up with five. The circle's 73 points make 72 segments, so the quarter arc has 18
// segments and 19 points, and the composite line has parts of 3 and 19 points.
TEST(Vct2ShapePeer, PyshpReadsPointsLinesPolygonsAndAttributes) {
  if (!HavePyshp()) GTEST_SKIP() << "python3-pyshp is not installed";
  ScratchDir dir;
  std::string out = Export(dir, PlainVct());
  EXPECT_EQ(PyshpDump(dir, out),
            "layer lakes 5 2\n"
            "  5 cw:5 ccw:5 | 东湖|96.0\n"
            "  5 cw:5 | 西湖|100.0\n"
            "layer roads 3 4\n"
            "  3 3 | 主路|20.0\n"
            "  3 19 | 弧线|15.71\n"
            "  3 73 | 圆|62.83\n"
            "  3 3 19 | 组合|35.71\n"
            "layer stations 1 2\n"
            "  1  | 北京站|12000|45.5|2020-05-01\n"
            "  1  | 上海站|830|38.25|2021-11-30\n");
}

// Each outer line has three points, yet the outer ring has five, not six or seven, because the
// points where the lines meet are written once.
TEST(Vct2ShapePeer, PyshpReadsTopologicalPolygons) {
  if (!HavePyshp()) GTEST_SKIP() << "python3-pyshp is not installed";
  ScratchDir dir;
  std::string out = Export(dir, TopoVct());
  EXPECT_EQ(PyshpDump(dir, out),
            "layer edges 3 3\n"
            "  3 3 | 1\n"
            "  3 3 | 1\n"
            "  3 5 | 2\n"
            "layer parcels 5 1\n"
            "  5 cw:5 ccw:5 | 地块\n");
}

// The arguments go to the shell as they are, so callers quote paths and SQL themselves.
std::string OgrInfo(const std::string& args) {
  test::CommandResult r = RunCommand(
      "ogrinfo -ro -q " + args);  // the .cpg and the language driver tell GDAL the code page
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

TEST(Vct2ShapePeer, OgrinfoSeesTheGeometriesHolesAndGbkText) {
  if (!test::HaveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin is not installed";
  ScratchDir plain, topo;
  std::string a = Export(plain, PlainVct());
  std::string b = Export(topo, TopoVct());
  std::string all = OgrInfo("-al '" + a + "'");
  for (const char* expected :
       {"NAME (String) = 北京站", "POP (Integer64) = 12000", "HEIGHT (Real) = 45.500",
        "SURVEYED (Date) = 2020/05/01", "POINT (10.5 20.25)", "LINESTRING (0 0,10 0,10 10)",
        "MULTILINESTRING ((0 0,10 0,10 10),(0 10,",
        "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))",
        "POLYGON ((20 0,20 10,30 10,30 0,20 0))", "NAME (String) = 西湖"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
  }
  // GDAL assembles the polygons as we meant them: the hole is cut out of the area.
  EXPECT_NE(
      OgrInfo("-sql 'SELECT OGR_GEOM_AREA AS a FROM lakes' '" + a + "'").find("a (Real) = 96"),
      std::string::npos);
  // Here too 96 is 100 less the hole of 4, this time with rings put together from referenced
  // lines.
  std::string parcels = OgrInfo("-sql 'SELECT OGR_GEOM_AREA AS a, NAME FROM parcels' '" + b + "'");
  EXPECT_NE(parcels.find("a (Real) = 96"), std::string::npos) << parcels;
  EXPECT_NE(parcels.find("NAME (String) = 地块"), std::string::npos) << parcels;
}

}  // namespace
}  // namespace vecconv
