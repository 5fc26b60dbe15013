// The DXF writer: the fixed preamble byte for byte, and the entities each kind of feature
// becomes, from small inline VCT files.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "formats/dxf/DxfExporter.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv {
namespace {

// A VCT file with the given head values, one layer per code (its kind from the word) and the
// given feature sections.
std::string Vct(int topo, int dim, const std::string& codes, const std::string& sections) {
  // Builds the table section from the codes: "L,L,Line,0,L,0" yields "L,0", a table entry with no
  // field lines after it.
  std::string tables;
  // Each line of codes, the last one too, must end in a line feed. Without it find returns npos,
  // end + 1 wraps round to 0, and the loop starts over from the first code.
  for (std::size_t pos = 0; pos < codes.size();) {
    std::size_t end = codes.find('\n', pos);
    std::string line = codes.substr(pos, end - pos);
    tables += line.substr(0, line.find(',')) + ",0\n";
    pos = end + 1;
  }
  // The extents are the same for every caller, and the preamble test expects them back with six
  // decimals. The separator is a comma, so the sections passed in must separate their coordinates
  // with commas.
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: " + std::to_string(dim) +
         "\nTopo: " + std::to_string(topo) +
         "\nMinX: 1.5\nMinY: -2\nMaxX: 100\nMaxY: 200.25\nScaleM: 10000\nSeparator: ,\n"
         "HeadEnd\n\nFeatureCodeBegin\n" +
         codes + "FeatureCodeEnd\n\nTableStructureBegin\n" + tables + "TableStructureEnd\n\n" +
         sections;
}

// Runs the exporter in the order it is driven: header, layers, features. The output is read while
// the exporter still exists, so ConvertFeatures itself has to leave a complete file on disk rather
// than rely on the destructor.
std::string Export(const std::string& vct) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), vct);
  DxfExporter exporter(dir.File("in.vct"), dir.File("out.dxf"));
  EXPECT_EQ(exporter.ReadVctHeader(), 0);
  exporter.ReadVctLayers();
  exporter.ConvertFeatures();
  return test::ReadFile(dir.File("out.dxf"));
}

// What stands between the opening of the ENTITIES section and its end.
std::string EntitiesOf(const std::string& dxf) {
  // Both marks go through CrLf because the comparison is made on the raw bytes of the written
  // file.
  const std::string open = test::CrLf("2\nENTITIES\n");
  const std::string close = test::CrLf("0\nENDSEC\n0\nEOF\n");
  std::size_t begin = dxf.find(open);
  // The size test must come before the subtraction, which is unsigned and would wrap for a file
  // shorter than the closing mark.
  if (begin == std::string::npos || dxf.size() < close.size() ||
      dxf.compare(dxf.size() - close.size(), close.size(), close) != 0) {
    // No case expects this text, so a broken frame fails even the case whose entity list is empty.
    return "<malformed>";
  }
  begin += open.size();
  // With no entities the two marks touch and the result is an empty string, as
  // polygon_of_zeros_writes_nothing expects.
  return dxf.substr(begin, dxf.size() - close.size() - begin);
}

TEST(DxfExporter, FileWithoutFeaturesIsThePreambleAndTheEnd) {
  // The whole file is compared, so a change to any header variable or text style shows up here.
  // The head's extents appear twice, as the drawing's extents and as its limits.
  const std::string expected = test::CrLf(
      "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$DWGCODEPAGE\n3\nANSI_936\n"
      "9\n$EXTMIN\n10\n1.500000\n20\n-2.000000\n30\n0.0\n"
      "9\n$EXTMAX\n10\n100.000000\n20\n200.250000\n30\n0.0\n"
      "9\n$LIMMIN\n10\n1.500000\n20\n-2.000000\n9\n$LIMMAX\n10\n100.000000\n20\n200.250000\n"
      "9\n$TEXTSIZE\n40\n0.2\n9\n$TEXTSTYLE\n7\nSTANDARD\n9\n$CLAYER\n8\n0\n"
      "9\n$CELTYPE\n6\nCONTINUOUS\n9\n$CECOLOR\n62\n256\n0\nENDSEC\n"
      "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nSTYLE\n70\n2\n"
      "0\nSTYLE\n2\nSTANDAND\n70\n0\n40\n0.000000\n41\n1.000000\n50\n0.000000\n71\n0\n"
      "42\n0.200000\n3\ntxt\n4\n\n"
      "0\nSTYLE\n2\n\xCB\xCE\xCC\xE5\n70\n0\n40\n0.000000\n41\n1.000000\n50\n0.000000\n71\n0\n"
      "42\n2.500000\n3\nSimSun.ttf\n4\n\n"
      "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  EXPECT_EQ(Export(Vct(0, 2, "P,P,Point,0,P,0\n", "PointBegin\nPointEnd\n")), expected);
}

// The groups that open points, lines and their parts. TEXT entities carry no group 6, so the
// annotation cases spell out their groups instead.
std::string Head(const char* entity, const char* layer) {
  return std::string("0\n") + entity + "\n8\n" + layer + "\n6\nCONTINUOUS\n";
}
// Coordinates are passed as text so that a case pins the exact digits written. The z value is the
// fixed text 0.0, even where the source point has a z of 9.
std::string Vertex(const char* layer, const char* vx, const char* vy) {
  return Head("VERTEX", layer) + "10\n" + vx + "\n20\n" + vy + "\n30\n0.0\n";
}

struct FeatureCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  int topo;
  // With 3, each point in the sections has a z as well.
  int dim;
  std::string codes;
  std::string sections;
  std::string entities;  // LF line ends
};

// Must stay above kFeatureCases: both are initialised at run time, in the order they are defined.
const std::string kLine = "L,L,Line,0,L,0\n";

// Arcs and circles come from three points. 11,1 1,11 -9,1 give centre 1,1, radius 10 and angles 0
// to 180; 3,12 3,-8 13,2 run counterclockwise from 90 through 270 and end at 0. Doubles just below
// 10^15 are 0.125 apart, hence .9 comes out as .875. An annotation's 5,2.5 is width and height:
// group 40 gets 2.5 and group 41 the ratio 2, or 1 when the height is 0. Only the first of its two
// anchors is used.
const FeatureCase kFeatureCases[] = {
    {"point", 0, 2, "P,P,Point,0,P,0\n", "PointBegin\n1\nP\nP\n1\n1.5,-2.25\nPointEnd\n",
     Head("POINT", "P") + "10\n1.500000\n20\n-2.250000\n30\n0.0\n"},
    {"point_3d_drops_z", 0, 3, "P,P,Point,0,P,0\n", "PointBegin\n1\nP\nP\n1\n1,2,3\nPointEnd\n",
     Head("POINT", "P") + "10\n1.000000\n20\n2.000000\n30\n0.0\n"},
    {"polyline_3d", 0, 3, kLine, "LineBegin\n1\nL\nL\n1\n2\n1,2,9\n3,4,9\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "1.000000", "2.000000") +
         Vertex("L", "3.000000", "4.000000") + Head("SEQEND", "L")},
    // Just below 10^15 the vertices take their shortest path; above it the longest forms.
    {"polyline_wide_coordinates", 0, 2, kLine,
     "LineBegin\n1\nL\nL\n1\n2\n-999999999999999.9,0.25\n1e15,-1e22\n"
     "2\nL\nL\n1\n1\n-999999999999999.9,1\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "-999999999999999.875000", "0.250000") +
         Vertex("L", "1000000000000000.000000", "-10000000000000000000000.000000") +
         Head("SEQEND", "L") + Head("POLYLINE", "L") + "66\n1\n" +
         Vertex("L", "-999999999999999.875000", "1.000000") + Head("SEQEND", "L")},
    {"polyline_one_point", 0, 2, kLine, "LineBegin\n1\nL\nL\n1\n1\n5,6\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "5.000000", "6.000000") + Head("SEQEND", "L")},
    {"polyline_no_point", 0, 2, kLine, "LineBegin\n1\nL\nL\n0\n0\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Head("SEQEND", "L")},
    {"arc", 0, 2, kLine, "LineBegin\n1\nL\nL\n2\n3\n11,1\n1,11\n-9,1\nLineEnd\n",
     Head("ARC", "L") + "10\n1.000000\n20\n1.000000\n40\n10.000000\n50\n0.000000\n51\n"
                        "180.000000\n"},
    {"arc_first_points_share_x", 0, 2, kLine,
     "LineBegin\n1\nL\nL\n2\n3\n3,12\n3,-8\n13,2\nLineEnd\n",
     Head("ARC", "L") + "10\n3.000000\n20\n2.000000\n40\n10.000000\n50\n90.000000\n51\n"
                        "0.000000\n"},
    {"circle", 0, 2, kLine, "LineBegin\n1\nL\nL\n3\n3\n5,10\n10,5\n5,0\nLineEnd\n",
     Head("CIRCLE", "L") + "10\n5.000000\n20\n5.000000\n40\n5.000000\n"},
    {"collinear_arc_is_a_polyline", 0, 2, kLine,
     "LineBegin\n1\nL\nL\n2\n3\n0,0\n0.1,0.1\n0.3,0.3\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "0.000000", "0.000000") +
         Vertex("L", "0.100000", "0.100000") + Vertex("L", "0.300000", "0.300000") +
         Head("SEQEND", "L")},
    {"coincident_circle_is_a_polyline", 0, 2, kLine,
     "LineBegin\n1\nL\nL\n3\n3\n1,1\n1,1\n1,1\nLineEnd\n",
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "1.000000", "1.000000") +
         Vertex("L", "1.000000", "1.000000") + Vertex("L", "1.000000", "1.000000") +
         Head("SEQEND", "L")},
    {"polygon_rings", 0, 2, "A,A,Polygon,0,A,0\n",
     "PolygonBegin\n1\nA\nA\n0.5,0.5\n2\n0,0\n1,0\n2\n5,5\n6,5\n0\nPolygonEnd\n",
     Head("POLYLINE", "A") + "66\n1\n" + Vertex("A", "0.000000", "0.000000") +
         Vertex("A", "1.000000", "0.000000") + Head("SEQEND", "A") + Head("POLYLINE", "A") +
         "66\n1\n" + Vertex("A", "5.000000", "5.000000") + Vertex("A", "6.000000", "5.000000") +
         Head("SEQEND", "A")},
    // Line 3 forward, line 5 backward (their junction once), then line 7; the ring of the
    // unknown line 9 is left out.
    {"polygon_of_line_ids", 2, 2, kLine + "A,A,Polygon,0,A,0\n",
     "LineBegin\n3\nL\nL\n1\n2\n0,0\n1,0\n0\n0\n0\n0\n"
     "5\nL\nL\n1\n3\n0,1\n1,1\n1,0\n0\n0\n0\n0\n"
     "7\nL\nL\n1\n2\n7,7\n8,8\n0\n0\n0\n0\nLineEnd\n"
     "PolygonBegin\n1\nA\nA\n0,0\n6\n3,-5,0,7,0,9\nPolygonEnd\n",
     // the lines themselves come first
     Head("POLYLINE", "L") + "66\n1\n" + Vertex("L", "0.000000", "0.000000") +
         Vertex("L", "1.000000", "0.000000") + Head("SEQEND", "L") + Head("POLYLINE", "L") +
         "66\n1\n" + Vertex("L", "0.000000", "1.000000") + Vertex("L", "1.000000", "1.000000") +
         Vertex("L", "1.000000", "0.000000") + Head("SEQEND", "L") + Head("POLYLINE", "L") +
         "66\n1\n" + Vertex("L", "7.000000", "7.000000") + Vertex("L", "8.000000", "8.000000") +
         Head("SEQEND", "L") + Head("POLYLINE", "A") + "66\n1\n" +
         Vertex("A", "0.000000", "0.000000") + Vertex("A", "1.000000", "0.000000") +
         Vertex("A", "1.000000", "1.000000") + Vertex("A", "0.000000", "1.000000") +
         Head("SEQEND", "A") + Head("POLYLINE", "A") + "66\n1\n" +
         Vertex("A", "7.000000", "7.000000") + Vertex("A", "8.000000", "8.000000") +
         Head("SEQEND", "A")},
    {"polygon_of_zeros_writes_nothing", 2, 2, "A,A,Polygon,0,A,0\n",
     "PolygonBegin\n1\nA\nA\n0,0\n2\n0,0\nPolygonEnd\n", ""},
    {"annotation", 0, 2, "T,T,Annotation,0,T,0\n",
     "AnnotationBegin\n1\nT\nT\nArial\n3\n400,0,F\n5,2.5\n0\nHello\n2\n1,2,45\n9,9,0\n"
     "AnnotationEnd\n",
     "0\nTEXT\n8\nT\n10\n1.000000\n20\n2.000000\n30\n0.0\n1\nHello\n40\n2.500000\n41\n"
     "2.000000\n50\n45.000000\n7\nArial\n"},
    {"annotation_without_height", 0, 2, "T,T,Annotation,0,T,0\n",
     "AnnotationBegin\n1\nT\nT\nArial\n3\n400,0,F\n5,0\n0\nX\n1\n1,2,0\nAnnotationEnd\n",
     "0\nTEXT\n8\nT\n10\n1.000000\n20\n2.000000\n30\n0.0\n1\nX\n40\n0.000000\n41\n"
     "1.000000\n50\n0.000000\n7\nArial\n"},
};

// Empty: it only ties the cases to a suite name.
class DxfExporterFeature : public testing::TestWithParam<FeatureCase> {};

TEST_P(DxfExporterFeature, WritesItsEntities) {
  const FeatureCase& c = GetParam();
  // The preamble is cut off first, so changing it affects the test above and none of these cases.
  EXPECT_EQ(EntitiesOf(Export(Vct(c.topo, c.dim, c.codes, c.sections))), test::CrLf(c.entities));
}

INSTANTIATE_TEST_SUITE_P(Cases, DxfExporterFeature, testing::ValuesIn(kFeatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The error is expected from ConvertFeatures alone: construction and both read steps stand outside
// the try, so a throw there fails the test.
TEST(DxfExporter, TargetThatCannotBeCreatedIsAFileError) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), Vct(0, 2, "P,P,Point,0,P,0\n", ""));
  // Nothing creates the directory "missing", so the file cannot be opened for writing.
  const std::string target = dir.File("missing/out.dxf");
  DxfExporter exporter(dir.File("in.vct"), target);
  ASSERT_EQ(exporter.ReadVctHeader(), 0);
  exporter.ReadVctLayers();
  try {
    exporter.ConvertFeatures();
    // FAIL returns from the test without throwing, so the handler below is not involved. An
    // exception of another type passes the handler by and fails the test too.
    FAIL() << "no error";
  } catch (const FileError& e) {
    // The message has to name the target, not just the source, so the user can tell which path
    // failed.
    EXPECT_NE(std::string(e.what()).find("out.dxf"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(FileExists(target));
}

}  // namespace
}  // namespace vecconv
