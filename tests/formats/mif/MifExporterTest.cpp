// MIF/MID export: headers and column blocks, objects per section, MID rows, file names.
#include <gtest/gtest.h>

#include "MifTestUtil.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "vct/GeometryFixture.h"

namespace vecconv::test {
namespace {

// Builds small VCT texts in memory, exports them to MIF/MID in a scratch directory and compares
// the written files byte for byte or by their parsed numbers. A test passes its feature codes,
// table fields, geometry and attribute rows to Vct, which wraps them in a complete file, and
// Export writes and converts that. Two tests run the whole program instead, to see its output and
// exit code. Expected texts are written with plain line feeds and go through CrLf, since the
// exported files end their lines with CR LF.
std::string Vct(const std::string& featureCodes, const std::string& tables, const std::string& body,
                const std::string& attributes, int topo = 0,
                const std::string& bounds = "MinX: 0\nMinY: 0\nMaxX: 100\nMaxY: 100\n") {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: " +
         std::to_string(topo) + "\n" + bounds +
         "ScaleM: 10000\nSeparator: ,\nHeadEnd\n"
         "FeatureCodeBegin\n" +
         featureCodes + "FeatureCodeEnd\nTableStructureBegin\n" + tables + "TableStructureEnd\n" +
         body + "AttributeBegin\n" + attributes + "AttributeEnd\n";
}

// The input is written before the conversion starts, so in.vct is there even when the export
// throws; TargetThatCannotBeCreated uses it again for its program run. The target is a name inside
// the scratch directory, and exceptions pass through to the caller.
void Export(const ScratchDir& dir, const std::string& vct, const std::string& target = "out") {
  WriteFile(dir.File("in.vct"), vct);
  ExportFromVct(dir.File(target), dir.File("in.vct"), FormatCode::Mif);
}

// Two points whose extent is (-3,4) to (10.5,20.25). The bounds test needs an extent that differs
// from a zero head, and the negative x shows that signs are kept.
const std::string kPoints =
    "PointBegin\n1\nPT\nPT\n1\n10.5,20.25\n\n2\nPT\nPT\n1\n-3,4\n\nPointEnd\n";

TEST(MifExport, PointLayerFiles) {
  ScratchDir dir;
  Export(dir, Vct("PT,PT,Point,0,PT,0\n", "PT,2\nNAME,Char,10\nCODE,Integer,10\n", kPoints,
                  "PT\n1,Alpha,7\n2,say \"x\",-12\nTableEnd\n"));
  // The row numbers of the MID file are right-aligned to the VCT field width of 10, although the
  // column is declared as a bare Integer: 7 gets nine blanks before it and -12 gets seven.
  EXPECT_EQ(ReadFile(dir.File("out/PT.MIF")),
            CrLf("Version  300\n"
                 "Charset \"WindowsSimpChinese\"\n"
                 "Delimiter  \",\"\n"
                 "CoordSys Nonearth\n"
                 "Units  \"m\"\n"
                 "Bounds (0.000000,0.000000) (100.000000,100.000000)\n"
                 "Columns 2\n"
                 "NAME   Char(10)\n"
                 "CODE   Integer\n"
                 "Data\n"
                 "Point  10.500000  20.250000\n"
                 "    Symbol(34,0,10)\n"
                 "Point  -3.000000  4.000000\n"
                 "    Symbol(34,0,10)\n"));
  // Char values quoted with their quotes doubled, as MapInfo writes them.
  EXPECT_EQ(ReadFile(dir.File("out/PT.MID")),
            CrLf("\"Alpha\",         7\n\"say \"\"x\"\"\",       -12\n"));
}

struct ColumnCase {
  const char* name;
  const char* table;    // field lines of table L
  const char* columns;  // expected column block
  const char* row;      // expected MID row of feature 1
  const char* attributes;
};

class MifColumnTest : public testing::TestWithParam<ColumnCase> {};

// Each case is one layer L with one point, so the MID file holds exactly one row and can be
// compared whole.
TEST_P(MifColumnTest, ColumnsAndRow) {
  const ColumnCase& c = GetParam();
  ScratchDir dir;
  int count = 0;
  // The table's head line must state its number of fields, and each field stands on one line, so
  // counting line feeds gives it; the case without fields gives "L,0".
  for (const char* p = c.table; *p; ++p) count += *p == '\n';
  Export(dir, Vct("L,L,Point,0,L,0\n", "L," + std::to_string(count) + "\n" + c.table,
                  "PointBegin\n1\nL\nL\n1\n1,1\n\nPointEnd\n", c.attributes));
  std::string mif = ReadFile(dir.File("out/L.MIF"));
  std::size_t from = mif.find("Columns");
  std::size_t to = mif.find("Data\r\n");
  ASSERT_NE(from, std::string::npos);
  // Cuts from "Columns" up to the Data line, so the rest of the header doesn't matter here.
  EXPECT_EQ(mif.substr(from, to - from), CrLf(c.columns));
  EXPECT_EQ(ReadFile(dir.File("out/L.MID")), CrLf(std::string(c.row) + "\n"));
}

// Width and decimals act on the header and the row separately. With width 0 the header falls back
// to Decimal(12,3), yet the value keeps its own 2 decimals and gets no padding: 1.50. With 12,3
// the value is padded to 12 characters. A feature without a record gets a bare 0 in every column,
// even the Char one, and text that is no date leaves the value empty.
const ColumnCase kColumnCases[] = {
    {"float_without_width", "V,Float,0,2\n", "Columns 1\nV   Decimal(12,3)\n", "1.50",
     "L\n1,1.5\nTableEnd\n"},
    {"float_with_width", "V,Float,12,3\n", "Columns 1\nV   Decimal(12,3)\n", "       1.500",
     "L\n1,1.5\nTableEnd\n"},
    {"no_record_gives_zeros", "A,Char,5\nB,Integer,4\nC,Float,8,2\n",
     "Columns 3\nA   Char(5)\nB   Integer\nC   Decimal(8,2)\n", "0,0,0", "L\nTableEnd\n"},
    {"no_fields_dummy_column", "", "Columns 1\nA Char(1)\n", "", "L\n1\nTableEnd\n"},
    {"date_column", "D,Date\n", "Columns 1\nD   Date\n", "20240101", "L\n1,2024-01-01\nTableEnd\n"},
    {"date_not_a_date", "D,Date\n", "Columns 1\nD   Date\n", "", "L\n1,soon\nTableEnd\n"},
    {"logical", "OK,Boolean\n", "Columns 1\nOK   Logical\n", "T", "L\n1,T\nTableEnd\n"},
    {"gbk_text", "N,Char,8\n", "Columns 1\nN   Char(8)\n", "\"\xB1\xB1\xBE\xA9\"",
     "L\n1,\xB1\xB1\xBE\xA9\nTableEnd\n"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(MifExport, MifColumnTest, testing::ValuesIn(kColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

const char kTopoLines[] =
    "LineBegin\n"
    "3\nA\nA\n1\n4\n0,0\n1,0\n2,0\n3,0\n0\n0\n0\n0\n\n"
    "5\nA\nA\n1\n3\n0,3\n1.5,3\n3,3\n0\n0\n0\n0\n\n"
    "7\nA\nA\n1\n5\n10,10\n11,10\n11,11\n10,11\n10,10\n0\n0\n0\n0\n\n"
    "LineEnd\n";

TEST(MifExport, TopologicalPolygonRings) {
  ScratchDir dir;
  Export(dir, Vct("A,A,Line,0,A,0\nP,P,Polygon,0,P,0\n", "A,0\nP,0\n",
                  std::string(kTopoLines) +
                      "PolygonBegin\n20\nP\nP\n1,1\n4\n3,-5,0,7\n\n"
                      "21\nP\nP\n2,2\n3\n7,0,99\n\n"  // a ring of unknown lines only
                      "PolygonEnd\n",
                  "", 2));
  std::string mif = ReadFile(dir.File("out/P.MIF"));
  // The 6 skips "Data" with its CR LF.
  std::string objects = mif.substr(mif.find("Data\r\n") + 6);
  EXPECT_EQ(objects, CrLf("Region  2\n  7\n"
                          "0.000000 0.000000\n1.000000 0.000000\n2.000000 0.000000\n"
                          "3.000000 0.000000\n"
                          "3.000000 3.000000\n1.500000 3.000000\n0.000000 3.000000\n"
                          "  5\n10.000000 10.000000\n11.000000 10.000000\n11.000000 11.000000\n"
                          "10.000000 11.000000\n10.000000 10.000000\n"
                          "    Pen(1,2,0)\n    Brush(1,16777215,16777215)\n"
                          "    Center  1.000000  1.000000\n"
                          "Region  1\n  5\n10.000000 10.000000\n11.000000 10.000000\n"
                          "11.000000 11.000000\n10.000000 11.000000\n10.000000 10.000000\n"
                          "    Pen(1,2,0)\n    Brush(1,16777215,16777215)\n"
                          "    Center  2.000000  2.000000\n"));
}

// The objects of a MIF file: each Pline or Region as its sections of x, y points.
std::vector<std::vector<std::vector<double>>> MifObjects(const std::string& mif) {
  std::vector<std::vector<std::vector<double>>> objects;
  std::size_t at = mif.find("Data\r\n");
  while (at != std::string::npos) {
    // The search starts at the Data line, so its own line feed can serve as the one before the
    // first object.
    std::size_t pline = mif.find("\nPline", at), region = mif.find("\nRegion", at);
    // npos is the largest value, so the minimum is the nearer object and is npos only when neither
    // kind is left.
    std::size_t start = std::min(pline, region);
    if (start == std::string::npos) break;
    std::size_t headEnd = mif.find('\n', start + 1);
    // The coordinates end at the Pen clause; numbers after it belong to the style and must stay
    // out of the sections.
    std::size_t end = mif.find("    Pen", headEnd);
    std::string head = mif.substr(start + 1, headEnd - start - 1);
    std::vector<double> numbers = test::NumbersIn(mif.substr(headEnd, end - headEnd));
    std::vector<std::vector<double>> sections;
    // A plain Pline has its point count on the head line, so all numbers below it are coordinates.
    // A Pline Multiple or a Region has a count before each section instead.
    if (start == pline && head.find("Multiple") == std::string::npos) {
      sections.push_back(numbers);
    } else {
      for (std::size_t i = 0; i < numbers.size();) {
        auto n = static_cast<std::size_t>(numbers[i]);
        // For 2 0 0 10 0 3 10 0 10 10 0 0 the first count takes four numbers and i moves from 0 to
        // 5; the second takes six and i reaches 12, the end.
        sections.emplace_back(numbers.begin() + i + 1, numbers.begin() + i + 1 + 2 * n);
        i += 1 + 2 * n;
      }
    }
    objects.push_back(sections);
    at = end;
  }
  return objects;
}

TEST(MifExport, CurvesAndLineIdsComeOutResolved) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), kCurvesAndLineIdsVct);
  const std::string target = dir.File("out");
  // Run through the program because the warning about unknown lines is looked for in its output;
  // such lines still leave the exit code at 0.
  CommandResult run = RunVecconv("'" + dir.File("in.vct") + "' '" + target + "' -t mif");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(target + kUnknownLinesWarning), std::string::npos) << run.output;

  auto lines = MifObjects(ReadFile(dir.File("out/L.MIF")));
  // The size checks are ASSERTs because the lines after them index into the result.
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_EQ(lines[2].size(), 1u);
  ExpectCircleOfLine3(lines[2][0]);
  ASSERT_EQ(lines[3].size(), 1u);
  ExpectEllipseOfLine4(lines[3][0]);
  // The composite line: a Pline of two sections.
  EXPECT_EQ(lines[4], (std::vector<std::vector<double>>{{0, 0, 10, 0}, {10, 0, 10, 10, 0, 0}}));
  auto areas = MifObjects(ReadFile(dir.File("out/A.MIF")));
  ASSERT_EQ(areas.size(), 2u);
  // The ring holds the joint (10,0) once, whereas the composite line above repeats it at the start
  // of its second section.
  EXPECT_EQ(areas[0], (std::vector<std::vector<double>>{{0, 0, 10, 0, 10, 10, 0, 0}}));
  ASSERT_EQ(areas[1].size(), 1u);
  ExpectCircleOfLine3(areas[1][0]);
}

// Character width 2.5 and height 4 make "ab" 5 wide, hence the box from 100 to 105 and 200 to 204.
// Turned by 30 degrees, the left edge is 100 - 4 * sin 30 = 98 and the right edge 98 + 5 * cos 30
// + 4 * sin 30 = 104.330127.
TEST(MifExport, AnnotationBoxAndAngle) {
  ScratchDir dir;
  std::string text =
      "AnnotationBegin\n"
      "1\nT\nT\nArial\n1\n400,0,F\n2.5,4\n0\nab\n1\n100,200,0\n\n"
      "2\nT\nT\nArial\n1\n400,0,F\n2.5,4\n0\nab\n1\n100,200,30\n\n"
      "3\nT\nT\nArial\n1\n400,0,F\n2.5,4\n0\nab\n0\n\n"
      "AnnotationEnd\n";
  Export(dir, Vct("T,T,Annotation,0,T,0\n", "T,0\n", text, ""));
  std::string mif = ReadFile(dir.File("out/T.MIF"));
  EXPECT_EQ(mif.substr(mif.find("Data\r\n") + 6),
            CrLf("Text\n\"ab\"\n100.000000  200.000000  105.000000  204.000000\n"
                 "Font(\"Arial\",0,0,0)\n\n"
                 // Turned: the box is 4 high (the text's height) and as wide as the turned
                 // text; the anchor is 4 * sin 30 right of its left edge.
                 "Text\n\"ab\"\n98.000000  200.000000  104.330127  204.000000\n"
                 "Font(\"Arial\",0,0,0)\nAngle 30.000000\n\n"
                 "none\n"));  // no anchor: still one object, so the rows stay in step
  // The table has no fields, so each of the three objects, "none" included, gives an empty row.
  EXPECT_EQ(ReadFile(dir.File("out/T.MID")), CrLf("\n\n\n"));
}

TEST(MifExport, FileNamesAreSafeAndDistinct) {
  ScratchDir dir;
  std::string codes, tables, points, attributes;
  // 300 layers (more than the old 256), two with the same table name, one reaching outside.
  for (int i = 0; i < 300; ++i) {
    std::string code = "C" + std::to_string(i);
    // Layers 0, 1 and 2 clash when case is ignored, as it is on some file systems. The later ones
    // get _2 and _3, and the slash of "../evil" becomes an underscore.
    std::string table = i == 1   ? "T0"
                        : i == 2 ? "t0"
                        : i == 3 ? "../evil"
                                 : "T" + std::to_string(i);
    codes += code + "," + code + ",Point,0," + table + ",0\n";
    // Layer i has its one point at (i,0), so a file's content tells which layer it came from.
    points +=
        std::to_string(i + 1) + "\n" + code + "\n" + code + "\n1\n" + std::to_string(i) + ",0\n\n";
  }
  Export(dir, Vct(codes, tables, "PointBegin\n" + points + "PointEnd\n", attributes));
  EXPECT_TRUE(FileExists(dir.File("out/T0.MIF")));
  EXPECT_TRUE(FileExists(dir.File("out/T0_2.MIF")));
  EXPECT_TRUE(FileExists(dir.File("out/t0_3.MIF")));
  EXPECT_TRUE(FileExists(dir.File("out/.._evil.MIF")));
  EXPECT_FALSE(FileExists(dir.File("evil.MIF")));
  EXPECT_TRUE(FileExists(dir.File("out/T299.MID")));
  // x is 1, so T0_2 holds layer 1: the suffixes follow the order of the layers.
  EXPECT_NE(ReadFile(dir.File("out/T0_2.MIF")).find("Point  1.000000  0.000000"),
            std::string::npos);
}

TEST(MifExport, BoundsFromFeaturesWhenTheHeadHasNone) {
  ScratchDir dir;
  // A head whose bounds are all zero counts as having none, and the extent of the points is
  // written instead.
  Export(dir, Vct("PT,PT,Point,0,PT,0\n", "PT,0\n", kPoints, "", 0,
                  "MinX: 0\nMinY: 0\nMaxX: 0\nMaxY: 0\n"));
  std::string mif = ReadFile(dir.File("out/PT.MIF"));
  EXPECT_NE(mif.find("Bounds (-3.000000,4.000000) (10.500000,20.250000)"), std::string::npos);
  EXPECT_EQ(mif.find("Bounds (0.000000"), std::string::npos);
}

TEST(MifExport, TargetThatCannotBeCreated) {
  ScratchDir dir;
  // A plain file stands where the output directory should go, so neither it nor a directory below
  // it can be created.
  WriteFile(dir.File("file"), "x");
  const std::string vct = Vct("PT,PT,Point,0,PT,0\n", "PT,0\n", kPoints, "");
  EXPECT_THROW(Export(dir, vct, "file"), FileError);
  EXPECT_THROW(Export(dir, vct, "file/sub"), FileError);
  // Through the program: a clear message and exit code 1.
  CommandResult r = RunVecconv("'" + dir.File("in.vct") + "' '" + dir.File("file") + "' -t mif");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("file"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vecconv::test
