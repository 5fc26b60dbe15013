// VCT to Shapefile export: framing, layers, geometry of every line and polygon form, tables,
// file names and failures, checked on the bytes written.
#include "formats/shape/Vct2Shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ShapeTestUtil.h"
#include "formats/shape/ShapeGeometry.h"
#include "platform/Error.h"
#include "vct/Geometry.h"

namespace vecconv {
namespace {

using test::ReadDbf;
using test::ReadShp;
using test::ReadShxOffsets;
using test::ScratchDir;
using test::WriteFile;
namespace fs = std::filesystem;

// A VCT file: the head with the given Topo, then the sections as given.
std::string Vct(int topo, const std::string& codes, const std::string& tables,
                const std::string& features, const std::string& attributes = "") {
  // The head always gives the bounds 0 to 10, although some tests place features outside them. The
  // boxes those tests expect can therefore only come from the coordinates written. Without
  // attributes the section is still there, but empty.
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: " +
         std::to_string(topo) +
         "\nMinX: 0\nMinY: 0\nMaxX: 10\nMaxY: 10\nSeparator: ,\nHeadEnd\n\nFeatureCodeBegin\n" +
         codes + "FeatureCodeEnd\n\nTableStructureBegin\n" + tables + "TableStructureEnd\n\n" +
         features + "\nAttributeBegin\n" + attributes + "AttributeEnd\n";
}

// Runs the export of vct into dir/out and returns the target directory.
std::string Export(const ScratchDir& dir, const std::string& vct) {
  // Calls the export in this process and expects success. A FatalError thrown by the export passes
  // through here and fails the test, so tests that expect one call Vct2Shape themselves. The
  // strings in and out must outlive the call, as argv only points into them.
  WriteFile(dir.File("in.vct"), vct);
  std::string in = dir.File("in.vct"), out = dir.File("out");
  const char* argv[] = {"VCT2SHAPE", in.c_str(), out.c_str(), nullptr};
  EXPECT_EQ(Vct2Shape(3, argv), 0);
  return out;
}

// The code is written on the layer name line as well. Tests whose layer has another name, such as
// A for wells, thus show that a feature finds its layer by code.
std::string Point(long id, const std::string& code, double x, double y) {
  return std::to_string(id) + "\n" + code + "\n" + code + "\n1\n" + std::to_string(x) + "," +
         std::to_string(y) + "\n\n";
}

// Counts the direct entries, subdirectories included, and gives 0 for a directory that does not
// exist. A test for no output thus passes whether the target was never made or is empty.
std::size_t CountFiles(const std::string& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

using Points = std::vector<std::pair<double, double>>;

// The numbers follow from the record size. A point has 4 + 8 + 8 = 20 bytes of content, or 10
// words, and with its 8-byte header takes 28 bytes. Three of them after the 100-byte file header
// make 184 bytes, or 92 words.
TEST(Vct2Shape, PointLayerFramingAndIndex) {
  ScratchDir dir;
  std::string out =
      Export(dir, Vct(0, "roads,roads,Point,0,roads\n", "roads,1\nNAME,Char,8\n",
                      "PointBegin\n" + Point(1, "roads", 1, 2) + Point(2, "roads", 3, -4) +
                          Point(3, "roads", -5, 6) + "PointEnd\n",
                      "roads\n1,a\n2,b\n3,c\nTableEnd\n"));
  test::ShpFile shp = ReadShp(out + "/roads.shp");
  EXPECT_EQ(shp.fileCode, 9994);
  EXPECT_EQ(shp.version, 1000);
  EXPECT_EQ(shp.type, 1);
  EXPECT_EQ(shp.lengthWords, 92);
  EXPECT_EQ(shp.bytes, 184u);
  ASSERT_EQ(shp.records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shp.records[i].number, i + 1);
    EXPECT_EQ(shp.records[i].contentWords, 10);
  }
  EXPECT_EQ(shp.records[1].points, (Points{{3, -4}}));
  EXPECT_EQ((std::vector<double>(shp.box, shp.box + 4)), (std::vector<double>{-5, -4, 3, 6}));
  int shxLength = 0;
  // Offsets count 16-bit words from the start of the .shp: the first record follows the header at
  // 50, and each next one lies 14 words further on. The index itself has 100 + 3 * 8 = 124 bytes,
  // or 62 words.
  EXPECT_EQ(ReadShxOffsets(out + "/roads.shx", &shxLength), (std::vector<int>{50, 64, 78}));
  EXPECT_EQ(shxLength, 62);
  test::DbfFile dbf = ReadDbf(out + "/roads.dbf");
  EXPECT_EQ(dbf.recordCount, 3u);
  EXPECT_EQ(dbf.rows[2][0], "c       ");
}

// The features alternate between two layers, so records, box and table of each must be kept apart.
// Towers lie far from wells, and a box that took in a wrong point would start at 0 instead of 100
// and 50.
TEST(Vct2Shape, InterleavedLayersGetOnlyTheirOwnFeatures) {
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "A,wells,Point,0,none\nB,towers,Point,0,none\n", "",
                                    "PointBegin\n" + Point(1, "A", 0, 0) + Point(2, "B", 100, 100) +
                                        Point(3, "A", 1, 1) + Point(4, "B", 200, 50) +
                                        Point(5, "A", 2, 0) + "PointEnd\n"));
  test::ShpFile wells = ReadShp(out + "/wells.shp");
  test::ShpFile towers = ReadShp(out + "/towers.shp");
  ASSERT_EQ(wells.records.size(), 3u);
  ASSERT_EQ(towers.records.size(), 2u);
  EXPECT_EQ(wells.records[2].points, (Points{{2, 0}}));
  EXPECT_EQ((std::vector<double>(towers.box, towers.box + 4)),
            (std::vector<double>{100, 50, 200, 100}));
  // Without an attribute table each layer still gets its table: the feature identifiers.
  test::DbfFile dbf = ReadDbf(out + "/towers.dbf");
  EXPECT_EQ(dbf.fieldNames, (std::vector<std::string>{"ID"}));
  EXPECT_EQ(dbf.types, (std::vector<char>{'N'}));
  ASSERT_EQ(dbf.rows.size(), 2u);
  // Only the first character is compared, which leaves the width of the ID column open. The second
  // tower is feature 4, so the rows hold the identifiers of the file and not a running number.
  EXPECT_EQ(dbf.rows[1][0].substr(0, 1), "4");
}

// The direction of a ring depends on how deeply it is nested, not on its place in the list or on
// how it was given: depth 0 clockwise, depth 1 counter-clockwise, depth 2 clockwise again.
TEST(Vct2Shape, PolygonRingsAreClosedAndOriented) {
  // Outer ring counter-clockwise and closed (5 points), hole clockwise and unclosed (4), an
  // island inside the hole, and a second outer ring beside them, unclosed too.
  std::string polygon =
      "PolygonBegin\n7\nP\nlakes\n5,5\n"
      "5\n0,0\n10,0\n10,10\n0,10\n0,0\n"
      "4\n2,2\n2,8\n8,8\n8,2\n"
      "4\n4,4\n6,4\n6,6\n4,6\n"
      "3\n20,0\n21,0\n20,1\n"
      "0\n\nPolygonEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "P,lakes,Polygon,0,none\n", "", polygon));
  test::ShpFile shp = ReadShp(out + "/lakes.shp");
  ASSERT_EQ(shp.records.size(), 1u);
  const test::ShpRecord& r = shp.records[0];
  EXPECT_EQ(r.type, 5);
  // The first ring already has its closing point and keeps 5; the next two grow from 4 to 5, and
  // the last from 3 to 4. That makes 5 + 5 + 5 + 4 = 19 points.
  EXPECT_EQ(r.parts, (std::vector<int>{0, 5, 10, 15}));
  ASSERT_EQ(r.points.size(), 19u);
  // Takes the points from one part start to the next, or to the end for the last part, checks that
  // the ring is closed and returns its signed area from RingArea2, which is negative for a
  // clockwise ring.
  auto ringArea = [&](std::size_t part) {
    std::size_t end = part + 1 < r.parts.size() ? r.parts[part + 1] : r.points.size();
    std::vector<double> xy;
    for (std::size_t i = r.parts[part]; i < end; ++i) {
      xy.push_back(r.points[i].first);
      xy.push_back(r.points[i].second);
    }
    EXPECT_EQ(xy[0], xy[xy.size() - 2]) << "ring " << part << " not closed";
    EXPECT_EQ(xy[1], xy[xy.size() - 1]) << "ring " << part << " not closed";
    return RingArea2(xy);
  };
  EXPECT_LT(ringArea(0), 0) << "outer ring must run clockwise";
  EXPECT_GT(ringArea(1), 0) << "hole must run counter-clockwise";
  EXPECT_LT(ringArea(2), 0) << "island in a hole is an outer ring";
  EXPECT_LT(ringArea(3), 0);
  // Reversing a closed ring keeps its first point, since the first and the last are the same.
  EXPECT_EQ(r.points[0], (std::pair<double, double>{0, 0}));
  EXPECT_EQ((std::vector<double>(shp.box, shp.box + 4)), (std::vector<double>{0, 0, 21, 10}));
}

const char kTopoLines[] =
    "LineBegin\n"
    "1\nL\nedges\n1\n2\n0,0\n10,0\n0\n0\n0\n0\n\n"
    "2\nL\nedges\n1\n3\n10,0\n10,10\n0,0\n0\n0\n0\n0\n\n"
    "3\nL\nedges\n1\n4\n2,2\n4,2\n4,4\n2,2\n0\n0\n0\n0\n\n"
    "LineEnd\n";

// Covers one ring made of two lines, and the same ring with a hole that names its line with a
// minus sign. A 0 in the list of lines ends one ring and begins the next.
TEST(Vct2Shape, TopologicalPolygonsResolveTheirLines) {
  std::string polygons =
      "PolygonBegin\n"
      "21\nP\nparcels\n5,5\n2\n1,2\n\n"
      "22\nP\nparcels\n5,5\n4\n1,2,0,-3\n\n"
      "PolygonEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(2, "P,parcels,Polygon,0,none\nL,edges,Line,0,none\n", "",
                                    std::string(kTopoLines) + polygons));
  test::ShpFile shp = ReadShp(out + "/parcels.shp");
  ASSERT_EQ(shp.records.size(), 2u);
  // The junction (10,0) is written once; the ring (counter-clockwise as referenced) is turned
  // clockwise.
  EXPECT_EQ(shp.records[0].parts, (std::vector<int>{0}));
  EXPECT_EQ(shp.records[0].points, (Points{{0, 0}, {10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ((std::vector<double>(shp.box, shp.box + 4)), (std::vector<double>{0, 0, 10, 10}));
  // The hole is line 3 reversed (clockwise), turned back to run counter-clockwise.
  EXPECT_EQ(shp.records[1].parts, (std::vector<int>{0, 4}));
  // The hole starts at point 4, as the second entry of parts says.
  Points hole(shp.records[1].points.begin() + 4, shp.records[1].points.end());
  EXPECT_EQ(hole, (Points{{2, 2}, {4, 2}, {4, 4}, {2, 2}}));
  // The lines layer of the same file is written with its node lines passed over.
  EXPECT_EQ(ReadShp(out + "/edges.shp").records.size(), 3u);
}

// A negative number takes the line backwards: -5 turns 5,5 2,1 into 2,1 5,5. The point 2,1 where
// the lines meet appears twice, because each line stays a part of its own; only polygon rings join
// their lines and drop the repeated point. The referenced lines belong to another layer than the
// composite.
TEST(Vct2Shape, CompositeLineTakesEveryReferencedLineAsAPart) {
  std::string lines =
      "LineBegin\n"
      "4\nL\nbase\n1\n3\n0,0\n1,0\n2,1\n\n"
      "5\nL\nbase\n1\n2\n5,5\n2,1\n\n"
      "9\nC\nroutes\n100\n2\n4,-5\n\n"
      "LineEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "L,base,Line,0,none\nC,routes,Line,0,none\n", "", lines));
  test::ShpFile shp = ReadShp(out + "/routes.shp");
  ASSERT_EQ(shp.records.size(), 1u);
  EXPECT_EQ(shp.type, 3);
  EXPECT_EQ(shp.records[0].parts, (std::vector<int>{0, 3}));
  EXPECT_EQ(shp.records[0].points, (Points{{0, 0}, {1, 0}, {2, 1}, {2, 1}, {5, 5}}));
  EXPECT_EQ((std::vector<double>(shp.box, shp.box + 4)), (std::vector<double>{0, 0, 5, 5}));
}

TEST(Vct2Shape, RingNamingAnUnknownLineIsLeftOut) {
  // The polygons come before the lines they name; line 7 does not exist.
  std::string polygons =
      "PolygonBegin\n"
      "21\nP\nparcels\n5,5\n5\n1,2,0,3,7\n\n"
      "22\nP\nparcels\n5,5\n2\n-3,0\n\n"
      "PolygonEnd\n";
  ScratchDir dir;
  std::string out =
      Export(dir, Vct(2, "P,parcels,Polygon,0,none\n", "", polygons + std::string(kTopoLines)));
  test::ShpFile shp = ReadShp(out + "/parcels.shp");
  ASSERT_EQ(shp.records.size(), 2u);
  EXPECT_EQ(shp.records[0].parts, (std::vector<int>{0}));
  EXPECT_EQ(shp.records[0].points, (Points{{0, 0}, {10, 10}, {10, 0}, {0, 0}}));
  EXPECT_EQ(shp.records[1].points, (Points{{2, 2}, {4, 4}, {4, 2}, {2, 2}}));
}

// Types 2 and 3 give three points on the curve, type 4 the four ends of the axes of an ellipse.
// The point counts are derived from kCurveSegments, so the test still holds when that constant
// changes to another multiple of 4.
TEST(Vct2Shape, CurvesBecomePolylinesThatFollowThem) {
  std::string lines =
      "LineBegin\n"
      "1\nL\nc\n2\n3\n10,0\n7.0710678118654755,7.0710678118654755\n0,10\n\n"  // quarter arc
      "2\nL\nc\n3\n3\n0,10\n10,0\n0,-10\n\n"                                  // circle
      "3\nL\nc\n4\n4\n20,0\n0,-10\n-20,0\n0,10\n\n"                           // ellipse
      "4\nL\nc\n2\n3\n0,0\n1,1\n2,2\n\n"  // on one line: kept as given
      "LineEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "L,c,Line,0,none\n", "", lines));
  test::ShpFile shp = ReadShp(out + "/c.shp");
  ASSERT_EQ(shp.records.size(), 4u);
  const Points& arc = shp.records[0].points;
  // A quarter of the circle takes a quarter of the segments, plus one for the starting point.
  ASSERT_EQ(arc.size(), static_cast<std::size_t>(kCurveSegments / 4 + 1));
  // The end points are compared exactly, because they must be the given coordinates and not
  // computed ones that miss a neighbouring line by a rounding error.
  EXPECT_EQ(arc.front(), (std::pair<double, double>{10, 0}));
  EXPECT_EQ(arc.back(), (std::pair<double, double>{0, 10}));
  for (const auto& [x, y] : arc) {
    EXPECT_NEAR(std::hypot(x, y), 10, 1e-9);
    EXPECT_GE(x, -1e-9);  // the quarter through (7.07, 7.07), not the long way round
    EXPECT_GE(y, -1e-9);
  }
  const Points& circle = shp.records[1].points;
  ASSERT_EQ(circle.size(), static_cast<std::size_t>(kCurveSegments + 1));
  EXPECT_EQ(circle.front(), circle.back());
  for (const auto& [x, y] : circle) EXPECT_NEAR(std::hypot(x, y), 10, 1e-9);
  const Points& ellipse = shp.records[2].points;
  ASSERT_EQ(ellipse.size(), static_cast<std::size_t>(kCurveSegments + 1));
  // The ellipse has semi-axes 20 and 10, so x * x / 400 + y * y / 100 is 1 at every point on it.
  for (const auto& [x, y] : ellipse) EXPECT_NEAR(x * x / 400 + y * y / 100, 1, 1e-9);
  // A quarter of the way round lies the second given point, 0,-10, which shows that the curve runs
  // in the order of the input.
  EXPECT_NEAR(ellipse[kCurveSegments / 4].second, -10, 1e-9);
  // Three points on one line define no circle, so the arc falls back to its own points.
  EXPECT_EQ(shp.records[3].points, (Points{{0, 0}, {1, 1}, {2, 2}}));
}

// Type 7 is none the export can draw. The table must skip the feature along with the shape, as row
// and shape belong together only by their position; the single row is therefore that of feature 2.
TEST(Vct2Shape, UnknownLineTypeIsLeftOutAndTheLayerStaysIntact) {
  std::string lines =
      "LineBegin\n"
      "1\nL\nr\n7\n2\n0,0\n1,1\n\n"
      "2\nL\nr\n1\n2\n5,5\n6,6\n\n"
      "LineEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "L,r,Line,0,none\n", "", lines));
  test::ShpFile shp = ReadShp(out + "/r.shp");
  ASSERT_EQ(shp.records.size(), 1u);
  EXPECT_EQ(shp.records[0].points, (Points{{5, 5}, {6, 6}}));
  EXPECT_EQ(ReadDbf(out + "/r.dbf").rows.at(0).at(0).substr(0, 1), "2");
}

// Shapes come as 12, 5, 9 and table rows as 5, 9, 12, and the output must follow the shapes. Of
// the two rows for 12 the first counts. Floats are set to the declared decimals and aligned right,
// so 1234.5 in a field of 10,2 becomes 1234.50 after three blanks, while integers are aligned
// left.
TEST(Vct2Shape, TableRowsFollowTheShapeOrder) {
  std::string tables = "T,5\nNAME,Char,12\nCODE,Integer,6\nAREA,Float,10,2\nDAY,Date\nOK,Boolean\n";
  std::string rows =
      "T\n5,five five,55,5.5,20240105,T\n9,nine,99\n12,twelve,12,1234.5,20241212,F\n"
      "12,duplicate,0,0,0,F\nTableEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, "P,places,Point,0,T\n", tables,
                                    "PointBegin\n" + Point(12, "P", 0, 0) + Point(5, "P", 1, 1) +
                                        Point(9, "P", 2, 2) + "PointEnd\n",
                                    rows));
  test::DbfFile dbf = ReadDbf(out + "/places.dbf");
  EXPECT_EQ(dbf.types, (std::vector<char>{'C', 'N', 'N', 'D', 'L'}));
  ASSERT_EQ(dbf.rows.size(), 3u);
  EXPECT_EQ(dbf.rows[0],
            (std::vector<std::string>{"twelve      ", "12    ", "   1234.50", "20241212", "F"}));
  EXPECT_EQ(dbf.rows[1],
            (std::vector<std::string>{"five five   ", "55    ", "      5.50", "20240105", "T"}));
  // A row with fewer values than fields: the rest are blank.
  EXPECT_EQ(dbf.rows[2],
            (std::vector<std::string>{"nine        ", "99    ", "          ", "        ", " "}));
}

// Feature 2 has no row in a table that its layer does name. That ends the export, unlike a layer
// without a table, which gets an ID column instead.
TEST(Vct2Shape, FeatureWithoutRowIsARecordError) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"),
            Vct(0, "P,places,Point,0,T\n", "T,1\nNAME,Char,4\n",
                "PointBegin\n" + Point(1, "P", 0, 0) + Point(2, "P", 1, 1) + "PointEnd\n",
                "T\n1,a\nTableEnd\n"));
  std::string in = dir.File("in.vct"), out = dir.File("out");
  const char* argv[] = {"VCT2SHAPE", in.c_str(), out.c_str(), nullptr};
  try {
    Vct2Shape(3, argv);
    // Reached only if the export returns normally.
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "File Record is Error!");
  }
}

// The slash in ../escape becomes an underscore, which leaves one plain file name. TWIN differs
// from twin only in case and gets the suffix _2, as the two would be one file where names ignore
// case. Feature 4 has a code that no layer declares and leaves no file behind.
TEST(Vct2Shape, WhichLayersGetFiles) {
  std::string codes =
      "A,labels,Annotation,0,T\n"   // annotations have no shapefile form
      "E,empty,Point,0,T\n"         // a table but no features: empty files
      "N,nothing,Line,0,none\n"     // neither: no files
      "X,../escape,Point,0,none\n"  // the name cannot leave the target directory
      "Y,twin,Point,0,none\nZ,TWIN,Point,0,none\n";
  std::string features = "PointBegin\n" + Point(1, "X", 0, 0) + Point(2, "Y", 0, 0) +
                         Point(3, "Z", 0, 0) + Point(4, "Q", 0, 0) + "PointEnd\n" +
                         "AnnotationBegin\n5\nA\nlabels\nFont\n1\n400,0,F\n1,1\n0\ntext\n1\n"
                         "0,0,0\n\nAnnotationEnd\n";
  ScratchDir dir;
  std::string out = Export(dir, Vct(0, codes, "T,1\nNAME,Char,4\n", features, "T\nTableEnd\n"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  // Directory order is not defined, so the names are sorted by byte value: the dot first, then
  // capitals, then small letters.
  std::sort(names.begin(), names.end());
  // Each set has a .cpg naming the GBK code page of its texts.
  EXPECT_EQ(names,
            (std::vector<std::string>{
                ".._escape.cpg", ".._escape.dbf", ".._escape.shp", ".._escape.shx", "TWIN_2.cpg",
                "TWIN_2.dbf", "TWIN_2.shp", "TWIN_2.shx", "empty.cpg", "empty.dbf", "empty.shp",
                "empty.shx", "twin.cpg", "twin.dbf", "twin.shp", "twin.shx"}));
  EXPECT_EQ(test::ReadFile(out + "/twin.cpg"), "936");
  // A name that left the target would show up here, beside in.vct and out.
  EXPECT_EQ(CountFiles(dir.path()), 2u) << "nothing beside the input and the target";
  test::ShpFile empty = ReadShp(out + "/empty.shp");
  // An empty layer is the header alone, 100 bytes or 50 words, and still carries the shape type of
  // its declaration.
  EXPECT_EQ(empty.bytes, 100u);
  EXPECT_EQ(empty.lengthWords, 50);
  EXPECT_EQ(empty.type, 1);
  EXPECT_EQ(ReadDbf(out + "/empty.dbf").recordCount, 0u);
}

// Layer, table, field and value each contain a blank, so reading any of them only up to the first
// blank would break a name, a lookup or the value itself.
TEST(Vct2Shape, NamesAndValuesWithBlanksSurvive) {
  ScratchDir dir;
  std::string out =
      Export(dir, Vct(0, "P,bus stops,Point,0,stop table\n", "stop table,1\nSTOP NAME,Char,16\n",
                      "PointBegin\n" + Point(1, "P", 0, 0) + "PointEnd\n",
                      "stop table\n1,Main Street 5\nTableEnd\n"));
  test::DbfFile dbf = ReadDbf(out + "/bus stops.dbf");
  EXPECT_EQ(dbf.fieldNames, (std::vector<std::string>{"STOP NAME"}));
  ASSERT_EQ(dbf.rows.size(), 1u);
  EXPECT_EQ(dbf.rows[0][0], "Main Street 5   ");
}

// One row of the table of failures below. argc is passed on as given, while argv always holds all
// three arguments, so a smaller argc stands for a call with too few.
struct FailureCase {
  const char* name;
  std::string vct;  // empty: no input file
  int argc;
  const char* message;
};

// GoogleTest finds this function by its name and uses it to print the parameter; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class Vct2ShapeFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case must throw a FatalError with its message and leave the target missing or empty.
TEST_P(Vct2ShapeFailure, EndsWithItsMessageAndWritesNothing) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  std::string in = dir.File("in.vct"), out = dir.File("out");
  if (!c.vct.empty()) WriteFile(in, c.vct);
  const char* argv[] = {"VCT2SHAPE", in.c_str(), out.c_str(), nullptr};
  try {
    Vct2Shape(c.argc, argv);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    // The fixed message, after the file and the reason where a file could not be opened.
    std::string what = e.what();
    // Compares only the end of the text, as a path and a reason may come before the message. The
    // min keeps the start from wrapping below zero when the text is shorter than the message; the
    // whole text is then compared.
    EXPECT_EQ(what.substr(what.size() - std::min(what.size(), std::strlen(c.message))), c.message)
        << what;
    if (c.argc == 3 && c.vct.empty()) {
      EXPECT_NE(what.find("in.vct: "), std::string::npos) << what;
    }
  }
  EXPECT_EQ(CountFiles(out), 0u);
}

// Builds a file that is valid but for its data mark, so a failure can only come from the mark. The
// 10 is the length of CNSDTF-VCT, and the new mark may have another length.
std::string WithMark(const std::string& mark) {
  std::string vct =
      Vct(0, "P,p,Point,0,none\n", "", "PointBegin\n" + Point(1, "P", 0, 0) + "PointEnd\n");
  return vct.replace(vct.find("CNSDTF-VCT"), 10, mark);
}

const std::array kFailures = {
    FailureCase{"argumentCount", "", 2, "Wanting Command Parameter!"},
    FailureCase{"missingFile", "", 3, "File Can't Open!)"},
    FailureCase{"otherDataMark", WithMark("NREDIS.VEC"), 3, "File isn't Vct!"},
    FailureCase{"lowerCaseDataMark", WithMark("cnsdtf-vct"), 3, "File isn't Vct!"},
    FailureCase{"noHead", "PointBegin\nPointEnd\n", 3, "File isn't Vct!"},
    // The first layer was complete when the second failed: it must not stay behind alone.
    FailureCase{"laterLayerFails",
                Vct(0, "A,first,Point,0,none\nB,second,Point,0,T\n", "T,1\nNAME,Char,4\n",
                    "PointBegin\n" + Point(1, "A", 0, 0) + Point(2, "B", 1, 1) + "PointEnd\n"),
                3, "File Record is Error!"},
};
// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores and wants each to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, Vct2ShapeFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Points TEMP and the current directory at scratch directories of its own, so that a file left in
// either place can be counted.
TEST(Vct2Shape, WorkFilesStayInThePrivateWorkDirectory) {
  ScratchDir dir, temp;
  const char* old = std::getenv("TEMP");
  // Copied at once, since the setenv below may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  setenv("TEMP", temp.path().c_str(), 1);
  std::string polygons = "PolygonBegin\n21\nP\nparcels\n5,5\n2\n1,2\n\nPolygonEnd\n";
  std::string cwd = fs::current_path();
  fs::current_path(dir.path());
  std::string out =
      Export(dir, Vct(2, "P,parcels,Polygon,0,none\n", "", std::string(kTopoLines) + polygons));
  // The directory and TEMP are put back before the checks, as both belong to the whole process and
  // later tests would otherwise start from directories that are gone.
  fs::current_path(cwd);
  if (old)
    setenv("TEMP", saved.c_str(), 1);
  else
    unsetenv("TEMP");
  EXPECT_EQ(CountFiles(temp.path()), 0u) << "the work directory is removed";
  // The two entries are in.vct and out, which Export puts in this directory itself.
  EXPECT_EQ(CountFiles(dir.path()), 2u) << "nothing in the current directory";
  EXPECT_EQ(ReadShp(out + "/parcels.shp").records.size(), 1u);
}

}  // namespace
}  // namespace vecconv
