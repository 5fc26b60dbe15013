// MIF/MID against GDAL's "MapInfo File" driver: ogrinfo reads what we write, and we read what
// ogr2ogr writes. Skipped when gdal-bin is not installed.
#include <gtest/gtest.h>

#include <sstream>

#include "MifTestUtil.h"
#include "formats/mif/MifImporter.h"
#include "vct/GeometryFixture.h"

namespace vecconv::test {
namespace {

// The names of the sample data as ogrinfo shows them: the Charset line tells GDAL that the
// bytes are GBK, so it gives them as UTF-8 with no option.
constexpr char kChengGuanZhen[] = "\xE5\x9F\x8E\xE5\x85\xB3\xE9\x95\x87";  // 城关镇
constexpr char kRenMinLu[] = "\xE4\xBA\xBA\xE6\xB0\x91\xE8\xB7\xAF";       // 人民路
constexpr char kDongHu[] = "\xE4\xB8\x9C\xE6\xB9\x96";                     // 东湖
// The same names as the hub holds them.
constexpr char kChengGuanZhenGbk[] = "\xB3\xC7\xB9\xD8\xD5\xF2";
constexpr char kDongHuGbk[] = "\xB6\xAB\xBA\xFE";

bool HaveGdal() {
  return HaveTool("ogrinfo") && HaveTool("ogr2ogr");
}

std::string OgrInfo(const std::string& args) {
  CommandResult r = RunCommand("ogrinfo -ro -q " + args);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The coordinates of the first geometry of ogrinfo's output, as numbers.
std::vector<double> FirstGeometry(const std::string& info, const std::string& kind) {
  std::size_t from = info.find(kind + " (");
  if (from == std::string::npos) return {};
  std::size_t to = info.find('\n', from);
  std::string wkt = info.substr(from + kind.size(), to - from - kind.size());
  for (char& c : wkt)
    if (c == '(' || c == ')' || c == ',') c = ' ';
  std::istringstream in(wkt);
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

class MifPeerExport : public testing::TestWithParam<const char*> {};

// The two samples hold the same data, one with its polygon built from lines (topology).
TEST_P(MifPeerExport, OgrinfoReadsEveryLayer) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  ExportFromVct(dir.File("out"), ExamplePath(GetParam()), FormatCode::Mif);

  std::string towns = OgrInfo("-al '" + dir.File("out/TownAttr.MIF") + "'");
  EXPECT_EQ(Count(towns, "OGRFeature("), 3);
  EXPECT_TRUE(Has(towns, "POINT (500100.5 4200100.25)")) << towns;
  EXPECT_TRUE(Has(towns, "POINT (500450.125 4200950.875)"));
  EXPECT_TRUE(Has(towns, std::string("NAME (String) = ") + kChengGuanZhen));
  EXPECT_TRUE(Has(towns, "POP (Integer) = 12000"));
  EXPECT_TRUE(Has(towns, "HEIGHT (Real) = 45.5"));
  EXPECT_TRUE(Has(towns, "SURVEYED (Date) = 2020/05/01"));  // the hub carries dates

  std::string roads = OgrInfo("-al '" + dir.File("out/RoadAttr.MIF") + "'");
  EXPECT_EQ(Count(roads, "OGRFeature("), 2);
  EXPECT_TRUE(Has(roads, "LINESTRING (500000 4200000,500600 4200300,501000 4200200)")) << roads;
  EXPECT_TRUE(Has(roads, std::string("NAME (String) = ") + kRenMinLu));
  EXPECT_TRUE(Has(roads, "LENGTH (Real) = 1204.5"));

  std::string lakes = OgrInfo("-al '" + dir.File("out/LakeAttr.MIF") + "'");
  EXPECT_EQ(Count(lakes, "OGRFeature("), 1);
  EXPECT_EQ(Count(lakes, "),("), 1) << lakes;  // the lake and its island
  EXPECT_TRUE(Has(lakes, std::string("NAME (String) = ") + kDongHu));
  EXPECT_TRUE(Has(lakes, "AREA (Real) = 160000"));
  std::string area =
      OgrInfo("-sql 'SELECT OGR_GEOM_AREA FROM LakeAttr' '" + dir.File("out/LakeAttr.MIF") + "'");
  EXPECT_TRUE(Has(area, "OGR_GEOM_AREA (Real) = 190000")) << area;

  std::string labels = OgrInfo("-al '" + dir.File("out/LabelAttr.MIF") + "'");
  EXPECT_EQ(Count(labels, "OGRFeature("), 1);
  EXPECT_TRUE(Has(labels, std::string("LABEL(t:\"") + kDongHu + "\"")) << labels;
  EXPECT_TRUE(Has(labels, "POINT (500450 4200600)"));
}

INSTANTIATE_TEST_SUITE_P(MifPeer, MifPeerExport,
                         testing::Values("p3l2a1t1.vct", "topo_p3l5a1t1.vct"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(MifPeer, ReadsWhatOgr2ogrWrites) {
  ScratchDir dir;
  ImportToVct(DataPath("mif/ogr_objects.mif"), dir.File("o.vct"), FormatCode::Mif);
  VctContent v = ReadVct(dir.File("o.vct"));
  ASSERT_EQ(v.layers.size(), 4u);
  EXPECT_EQ(v.layers[3].code, "ogr_objects_A");

  auto points = v.OfSection(kSectionPoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->x, 500100.123456);
  EXPECT_EQ(points[0]->y, 4200100.654321);
  EXPECT_EQ(points[0]->values, (std::vector<std::string>{kChengGuanZhenGbk, "1", "1.5"}));

  auto lines = v.OfSection(kSectionLine);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]->coords, (std::vector<double>{500000, 4200000, 500600, 4200300}));
  EXPECT_EQ(lines[0]->values, (std::vector<std::string>{"say \"hi\"", "2", "-2.25"}));
  EXPECT_EQ(lines[1]->coords.size(), 6u);
  EXPECT_EQ(lines[2]->coords, (std::vector<double>{0, 0, 1, 1, 2, 0}));
  EXPECT_EQ(lines[3]->coords, (std::vector<double>{5, 5, 6, 6, 7, 5, 8, 8}));
  EXPECT_EQ(lines[2]->values, lines[3]->values);
  EXPECT_EQ(lines[3]->values[1], "4");

  auto polygons = v.OfSection(kSectionPolygon);
  ASSERT_EQ(polygons.size(), 1u);
  ASSERT_EQ(polygons[0]->rings.size(), 2u);
  EXPECT_EQ(polygons[0]->rings[1].size(), 10u);
  EXPECT_EQ(polygons[0]->values[0], kDongHuGbk);
  // GDAL writes no Center: the label point lies in the lake, not on its island.
  EXPECT_GT(polygons[0]->x, 500200);
  EXPECT_LT(polygons[0]->x, 500400);
  EXPECT_EQ(polygons[0]->y, 4200600);

  auto texts = v.OfSection(kSectionAnnotation);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text.text, "East  Lake");
  EXPECT_EQ(texts[0]->text.anchors[2], 30);
  // Where ogrinfo reads the turned text's anchor from the same box (GDAL's writer placed it at
  // 500450: GDAL does not read its own turned boxes back where it wrote them).
  EXPECT_NEAR(texts[0]->text.anchors[0], 500491.5366, 1e-4);
  EXPECT_NEAR(texts[0]->text.anchors[1], 4200600, 1e-6);
  EXPECT_EQ(texts[0]->values[1], "6");

  // The head takes the features' extent (the file has no bounds).
  EXPECT_EQ(v.head.minX, 0);
  EXPECT_EQ(v.head.maxX, 501000);
  EXPECT_EQ(v.head.maxY, 4200800);
}

// Turned texts: ogrinfo reads from our MIF the anchor, angle and height the hub holds, and our
// reader finds the same anchor again. Text "AB\"C" (a quote inside): 4 bytes of width 5.
TEST(MifPeer, TurnedTextsKeepTheirAnchor) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin not installed";
  const double angles[] = {0, 30, 90, 200, 315};
  std::string texts;
  for (int i = 0; i < 5; ++i) {
    texts += std::to_string(i + 1) +
             "\nT\nT\nArial\n1\n400,0,F\n5,10\n0\nAB\"C\n1\n500100,4200200," +
             std::to_string(angles[i]) + "\n\n";
  }
  ScratchDir dir;
  WriteFile(dir.File("in.vct"),
            "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\nMinX: 0\n"
            "MinY: 0\nMaxX: 0\nMaxY: 0\nSeparator: ,\nHeadEnd\n\nFeatureCodeBegin\n"
            "T,T,Annotation,0,T,0\nFeatureCodeEnd\n\nTableStructureBegin\nT,0\n"
            "TableStructureEnd\n\nAnnotationBegin\n" +
                texts + "AnnotationEnd\n\nAttributeBegin\nAttributeEnd\n");
  ExportFromVct(dir.File("out"), dir.File("in.vct"), FormatCode::Mif);
  std::string info = OgrInfo("-al '" + dir.File("out/T.MIF") + "'");
  std::istringstream lines(info);
  std::vector<std::vector<double>> points;
  std::vector<std::string> styles;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("LABEL(") != std::string::npos) styles.push_back(line);
    if (line.find("POINT (") != std::string::npos) points.push_back(FirstGeometry(line, "POINT"));
  }
  ASSERT_EQ(points.size(), 5u) << info;
  ASSERT_EQ(styles.size(), 5u);
  VctContent back = ImportMif(dir, ReadFile(dir.File("out/T.MIF")));
  auto read = back.OfSection(kSectionAnnotation);
  ASSERT_EQ(read.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(angles[i]);
    ASSERT_EQ(points[i].size(), 2u);
    EXPECT_NEAR(points[i][0], 500100, 1e-5);
    EXPECT_NEAR(points[i][1], 4200200, 1e-5);
    // GDAL gives the height in its own units: 0.69 of the ground height.
    char style[64];
    std::snprintf(style, sizeof style, "LABEL(t:\"AB\\\"C\",a:%f,s:6.900000g", angles[i]);
    EXPECT_NE(styles[i].find(style), std::string::npos) << styles[i];
    EXPECT_EQ(read[i]->text.text, "AB\"C");
    EXPECT_NEAR(read[i]->text.anchors[0], 500100, 1e-5);
    EXPECT_NEAR(read[i]->text.anchors[1], 4200200, 1e-5);
    EXPECT_EQ(read[i]->text.anchors[2], angles[i]);
  }
}

// Through the hub and back: ogrinfo sees in our MIF files what it sees in GDAL's.
TEST(MifPeer, RoundTripKeepsWhatOgrinfoSees) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  const std::string source = DataPath("mif/ogr_objects.mif");
  ASSERT_EQ(RunVecconv("'" + source + "' '" + dir.File("o.vct") + "'").exitCode, 0);
  ASSERT_EQ(RunVecconv("'" + dir.File("o.vct") + "' '" + dir.File("out") + "' -t mif").exitCode, 0);
  std::string original = OgrInfo("-al '" + source + "'");
  for (const char* kind : {"POINT", "POLYGON"}) {
    const char* layer = std::string(kind) == "POINT" ? "ogr_objects_P" : "ogr_objects_S";
    std::string ours = OgrInfo("-al '" + dir.File(std::string("out/") + layer + ".MIF") + "'");
    EXPECT_EQ(FirstGeometry(ours, kind), FirstGeometry(original, kind)) << ours;
  }
  std::string lines = OgrInfo("-al '" + dir.File("out/ogr_objects_L.MIF") + "'");
  EXPECT_EQ(Count(lines, "OGRFeature("), 4);  // the two-section Pline as two objects
  EXPECT_TRUE(Has(lines, "NAME (String) = say \"hi\""));
  std::string texts = OgrInfo("-al '" + dir.File("out/ogr_objects_A.MIF") + "'");
  EXPECT_TRUE(Has(texts, "LABEL(t:\"East  Lake\",a:30")) << texts;
}

// ogrinfo reads curves, a composite line and rings built from lines as what they are.
TEST(MifPeer, OgrinfoReadsCurvesAndLineIds) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), kCurvesAndLineIdsVct);
  ExportFromVct(dir.File("out"), dir.File("in.vct"), FormatCode::Mif);
  std::string lines = OgrInfo("-al '" + dir.File("out/L.MIF") + "'");
  EXPECT_EQ(Count(lines, "OGRFeature("), 5);
  EXPECT_TRUE(Has(lines, "MULTILINESTRING ((0 0,10 0),(10 0,10 10,0 0))")) << lines;
  std::size_t circle = lines.find("LINESTRING (5 10,");
  ASSERT_NE(circle, std::string::npos) << lines;
  std::vector<double> xy = FirstGeometry(lines.substr(circle), "LINESTRING");
  ExpectCircleOfLine3(xy);
  std::string areas = OgrInfo("-al '" + dir.File("out/A.MIF") + "'");
  EXPECT_EQ(Count(areas, "OGRFeature("), 2);
  EXPECT_TRUE(Has(areas, "POLYGON ((0 0,10 0,10 10,0 0))")) << areas;
  std::string area = OgrInfo("-sql 'SELECT OGR_GEOM_AREA FROM A' '" + dir.File("out/A.MIF") + "'");
  // The triangle (50) and the circle of radius 5 as a polygon of 72 sides (78.44).
  EXPECT_TRUE(Has(area, "OGR_GEOM_AREA (Real) = 50")) << area;
  EXPECT_TRUE(Has(area, "OGR_GEOM_AREA (Real) = 78.4")) << area;
}

// Objects GDAL reads but cannot write: our arc, ellipse and rectangle against its reading.
TEST(MifPeer, ArcEllipseRectAgreeWithOgrinfo) {
  if (!HaveGdal()) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  const std::string mif =
      "Version 300\nDelimiter \",\"\nCoordSys NonEarth Units \"m\" Bounds (-100, -100) (100, "
      "100)\nColumns 1\n  ID Integer\nData\n\n"
      "Arc 0 0 20 10\n  270 90\n    Pen (1,2,0)\n"
      "Ellipse 0 0 20 10\n    Pen (1,2,0)\n    Brush (1,0,16777215)\n"
      "Rect 10 20 0 0\n";
  const std::string mid = "1\n2\n3\n";
  VctContent v = ImportMif(dir, mif, &mid, "shapes");
  for (const char* object : {"arc", "ellipse", "rect"}) {
    SCOPED_TRACE(object);
    std::string peer = OgrInfo("-al -where 'ID = " +
                               std::to_string(object[0] == 'a'   ? 1
                                              : object[0] == 'e' ? 2
                                                                 : 3) +
                               "' '" + dir.File("shapes.mif") + "'");
    std::vector<double> theirs = FirstGeometry(peer, object[0] == 'a' ? "LINESTRING" : "POLYGON");
    const std::vector<double>& ours = object[0] == 'a' ? v.OfSection(kSectionLine)[0]->coords
                                      : object[0] == 'e'
                                          ? v.OfSection(kSectionPolygon)[0]->rings[0]
                                          : v.OfSection(kSectionPolygon)[1]->rings[0];
    ASSERT_GE(theirs.size(), 4u);
    ASSERT_GE(ours.size(), 4u);
    // Same ends (GDAL may repeat its last point) and the same extent, up to where each of us
    // puts the points along the curve.
    EXPECT_NEAR(ours[0], theirs[0], 1e-6);
    EXPECT_NEAR(ours[1], theirs[1], 1e-6);
    EXPECT_NEAR(ours[ours.size() - 2], theirs[theirs.size() - 2], 1e-6);
    EXPECT_NEAR(ours[ours.size() - 1], theirs[theirs.size() - 1], 1e-6);
    Box a, b;
    for (std::size_t i = 0; i + 1 < ours.size(); i += 2) a.Extend(ours[i], ours[i + 1]);
    for (std::size_t i = 0; i + 1 < theirs.size(); i += 2) b.Extend(theirs[i], theirs[i + 1]);
    EXPECT_NEAR(a.minX, b.minX, 0.01);
    EXPECT_NEAR(a.minY, b.minY, 0.01);
    EXPECT_NEAR(a.maxX, b.maxX, 0.01);
    EXPECT_NEAR(a.maxY, b.maxY, 0.01);
  }
}

}  // namespace
}  // namespace vecconv::test
