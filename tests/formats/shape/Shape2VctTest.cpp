// Shapefile import: the VCT text it writes, read back through the VCT reader, for hand-built
// files, for files written by GDAL and pyshp, and against GDAL's own reading.
#include "formats/shape/Shape2Vct.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Shape2VctTestFiles.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "platform/TextFile.h"
#include "vct/VctExporter.h"

namespace vecconv {
namespace {

using test::TestField;
using test::TestShape;

// Shape type 0 with no parts and no coordinates. Tests put it between real records to show that a
// null record uses up a number but gives no feature.
const TestShape kNull{0, {}, {}};

// ASSERT_EQ returns from this helper alone: after a failed import the failure is recorded, but the
// calling test goes on with whatever stands at the vct path.
void RunImport(const std::string& shp, const std::string& vct) {
  const char* argv[] = {"SHAPE2VCT", shp.c_str(), vct.c_str(), nullptr};
  ASSERT_EQ(Shape2Vct(3, argv), 0);
}

// Reads a VCT file back and lists its features as text, one line each:
// "P id x,y | values", "L id x,y x,y | values", "A id [x,y x,y] [..] | values".
class VctDump : public VctExporter {
 public:
  // Reads the whole file while constructing, header before layers before features, so the lines
  // are complete once the object exists. ConvertFeatures may reach WriteFeature from here because
  // the object already counts as a VctDump in its own constructor body; an override in a class
  // derived from this one would not be called.
  explicit VctDump(const std::string& vct) : VctExporter(vct, "unused") {
    EXPECT_EQ(ReadVctHeader(), 0);
    ReadVctLayers();
    ConvertFeatures();
  }
  // Filled in the order the reader delivers features, so comparisons with it check order as well
  // as content. As a member it is built before the constructor body that fills it.
  std::vector<std::string> lines;

 protected:
  // Takes the current feature from the state the base class holds (sectionKind, featureId,
  // coordinates, currentRecord); the layer argument serves just to look up the field types.
  int WriteFeature(int layer) override {
    std::string s;
    // %g keeps six significant digits, so 1.000000 prints as 1 and differences beyond the sixth
    // digit do not show. The Python script below prints with the same format, which lets its text
    // be compared with this one.
    auto point = [&s](double px, double py) { s += StringPrintf("%g,%g", px, py); };
    switch (sectionKind) {
      case kSectionPoint:
        s = "P " + std::to_string(featureId) + " ";
        point(x, y);
        break;
      case kSectionLine:
        s = "L " + std::to_string(featureId);
        // coords holds x and y in turn, so point i stands at 2i and 2i+1.
        for (int i = 0; i < pointCount(); ++i) {
          s += ' ';
          point(coords[2 * i], coords[2 * i + 1]);
        }
        break;
      // Areas take the default branch: a section that is neither point nor line is printed with an
      // A and its rings.
      default:
        s = "A " + std::to_string(featureId);
        for (const std::vector<double>& ring : ringCoords) {
          s += " [";
          // Steps over x,y pairs, so a ring needs an even number of values; the space goes before
          // every pair but the first.
          for (std::size_t i = 0; i < ring.size(); i += 2) {
            if (i) s += ' ';
            point(ring[i], ring[i + 1]);
          }
          s += ']';
        }
    }
    s += " |";
    // A feature without an attribute row ends in " |" with nothing after it, which sets it apart
    // from a row of blank values.
    if (currentRecord) {
      const std::vector<FieldDef>& fields = layers[layer].fields;
      for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        s += ' ';
        switch (fields[f].type) {
          case 'F':
            s += StringPrintf("%g", currentRecord.Real(f));
            break;
          case 'I':
            s += std::to_string(currentRecord.Integer(f));
            break;
          // A date prints as a bare D whatever it holds, even when blank, so the expected lines
          // prove that the column is there and in its place, not what day it has.
          case 'D':
            s += "D";
            break;
          default:
            // Trimming drops the padding to the field width. A blank text leaves just its
            // separating space, which is why some expected lines hold two spaces in a row.
            s += std::string(Trim(currentRecord.Text(f)));
        }
      }
    }
    lines.push_back(s);
    return 0;
  }
};

// The table structure lines of the file, as written.
std::vector<std::string> TableStructure(const std::string& vct) {
  std::vector<std::string> out;
  TextReader in(vct);
  std::string_view line;
  bool inside = false;
  while (in.ReadRawLine(line)) {
    // The end marker is tested before the line is stored and the begin marker after it, so neither
    // gets into the result. Without a begin marker the result is empty.
    if (line == "TableStructureEnd") break;
    if (inside) out.emplace_back(line);
    if (line == "TableStructureBegin") inside = true;
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own directory. Base
// gives a path without extension, and its last part also becomes the layer name in the VCT text.
class Shape2VctTest : public ::testing::Test {
 protected:
  std::string Base(const std::string& name) { return dir.File(name); }
  // The output name is fixed, so a second call in the same test writes to the same path; read the
  // first result before converting again.
  std::string Convert(const std::string& base) {
    std::string vct = dir.File("out.vct");
    RunImport(base + ".shp", vct);
    return vct;
  }
  TempDirectory dir;
};

// Pins the text byte for byte, CRLF line ends included. The four numbers given to WriteShapefile
// come back as MinX to MaxY, and year byte 99 as Date: 1999. Values keep their column width: "ab"
// is filled to 5 characters and "  1.50" keeps its leading blanks.
TEST_F(Shape2VctTest, PointFileGivesTheWholeVctText) {
  std::string base = Base("roads");
  test::WriteShapefile(base, 1, {{1, {}, {1, 2}}, {1, {}, {3, 4}}}, true, 1, 2, 3, 4);
  test::WriteDbf(base + ".dbf", 99, {{"NAME", 'C', 5}, {"LEN", 'N', 6, 2}},
                 {{"ab", "  1.50"}, {"c d", "    12"}});
  std::string vct = Convert(base);
  std::string expected =
      "HeadBegin\r\nDataMark: CNSDTF-VCT\r\nVerSion: 1.0\r\nUnit: D\r\nDim: 2\r\nTopo: 0\r\n"
      "MinX:     1.000000\r\nMinY:     2.000000\r\nMaxX:     3.000000\r\nMaxY:     4.000000\r\n"
      "ScaleM: 10000\r\nProjection: \r\nSpheroid: \r\nParameters: \r\nDate: 1999\r\n"
      "Separator: ,\r\nHeadEnd\r\n\r\n"
      "FeatureCodeBegin\r\nroads,roads,Point,0,roads,0\r\nFeatureCodeEnd\r\n\r\n"
      "TableStructureBegin\r\nroads,2\r\nNAME,Char,5\r\nLEN,Float,6,2\r\n"
      "TableStructureEnd\r\n\r\n"
      "PointBegin\r\n"
      "1\r\nroads\r\nroads\r\n1\r\n1.000000,2.000000\r\n\r\n"
      "2\r\nroads\r\nroads\r\n1\r\n3.000000,4.000000\r\n\r\n"
      "PointEnd\r\n\r\nLineBegin\r\nLineEnd\r\n\r\nPolygonBegin\r\nPolygonEnd\r\n\r\n"
      "AnnotationBegin\r\nAnnotationEnd\r\n\r\n"
      "AttributeBegin\r\n\r\nroads\r\n1,ab   ,  1.50\r\n2,c d  ,    12\r\nTableEnd\r\n"
      "AttributeEnd\r\n";
  EXPECT_EQ(test::ReadFile(vct), expected);
}

struct YearCase {
  const char* name;
  int yearByte;
  const char* dateLine;  // empty: the year of writing
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const YearCase& c, std::ostream* os) {
  *os << c.name;
}
// 99 and 101 count from 1900 (1999, 2001), while 5 is taken as a two-digit year of this century
// (2005). 50 is not turned into a year at all, and the header falls back to the year of writing.
const YearCase kYearCases[] = {
    {"y99", 99, "Date: 1999"},   {"y05", 5, "Date: 2005"}, {"y101", 101, "Date: 2001"},
    {"y125", 125, "Date: 2025"}, {"y50", 50, ""},
};
class Shape2VctYearTest : public ::testing::TestWithParam<YearCase> {};

TEST_P(Shape2VctYearTest, DateLineComesFromTheTablesYearByte) {
  TempDirectory dir;
  std::string base = dir.File("d");
  // A file without records is enough here, since the header is written for an empty layer too.
  test::WriteShapefile(base, 1, {});
  test::WriteDbf(base + ".dbf", GetParam().yearByte, {{"A", 'C', 1}}, {});
  RunImport(base + ".shp", dir.File("d.vct"));
  std::string text = test::ReadFile(dir.File("d.vct"));
  std::string want = GetParam().dateLine;
  if (want.empty()) {
    // tm_year counts from 1900, hence the addition.
    std::time_t now = std::time(nullptr);
    want = "Date: " + std::to_string(std::localtime(&now)->tm_year + 1900);
  }
  // The line end before and the Separator line after make this match the complete date line, so
  // "Date: 2005" cannot match as part of a longer one.
  EXPECT_NE(text.find("\r\n" + want + "\r\nSeparator: ,\r\n"), std::string::npos) << text;
}
INSTANTIATE_TEST_SUITE_P(Years, Shape2VctYearTest, ::testing::ValuesIn(kYearCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shape2VctTest, FieldTypesComeFromTheDescriptors) {
  // The first row holds a blank and a whole number, which must not decide the types.
  std::string base = Base("t");
  test::WriteShapefile(base, 1, {{1, {}, {0, 0}}, {1, {}, {1, 1}}});
  // N and F with decimals become Float and N without them Integer; M and the unknown type X become
  // Char. A length of 300 is more than the single length byte of a dBase descriptor can hold, so
  // LONG checks that the full width is recovered.
  test::WriteDbf(base + ".dbf", 100,
                 {{"DEC", 'N', 10, 2},
                  {"WHOLE", 'N', 5},
                  {"REAL", 'F', 8, 3},
                  {"NOTE", 'M', 10},
                  {"OK", 'L', 1},
                  {"DAY", 'D', 8},
                  {"LONG", 'C', 300},
                  {"ODD", 'X', 3}},
                 {{"", "12", "", "", "T", "20200131", "x", "abc"},
                  {"     12.25", "   -7", "   1.500", "0000000012", "F", "", "y", "z"}});
  std::string vct = Convert(base);
  // The first line is the layer name and its number of fields. Boolean and Date are written
  // without a width.
  EXPECT_EQ(TableStructure(vct),
            (std::vector<std::string>{"t,8", "DEC,Float,10,2", "WHOLE,Integer,5", "REAL,Float,8,3",
                                      "NOTE,Char,10", "OK,Boolean", "DAY,Date", "LONG,Char,300",
                                      "ODD,Char,3"}));
  // Blank numbers read as 0, so DEC and REAL of the first row print 0, and the blank NOTE leaves a
  // double space. The zeros in front of 12 survive in NOTE because it is text.
  EXPECT_EQ(VctDump(vct).lines,
            (std::vector<std::string>{"P 1 0,0 | 0 12 0  T D x abc",
                                      "P 2 1,1 | 12.25 -7 1.5 0000000012 F D y z"}));
}

TEST_F(Shape2VctTest, PolygonPartsBecomeRingsInFileOrder) {
  std::string base = Base("area");
  // Two rings starting at 0 and 5 (9 points), and an empty part that must not end the list.
  test::WriteShapefile(base, 5,
                       {{5, {0, 5, 5}, {0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 1, 1, 2, 1, 2, 2, 1, 1}},
                        {5, {0}, {7, 7, 8, 7, 8, 8, 7, 7}}});
  test::WriteDbf(base + ".dbf", 100, {{"ID", 'N', 3}}, {{"10"}, {"20"}});
  std::string vct = Convert(base);
  // For the first polygon the line is y = 2 in the box 0 to 4. The hole from 1 to 2 merely touches
  // that line with its upper edge, so the stretch stays 0 to 4 and its middle is 2; a split by the
  // hole would have given 2 to 4 and a label at x = 3.
  std::string text = test::ReadFile(vct);
  // The label is a point on the polygon (shapefiles have none): the middle of the widest inside
  // stretch of the line through the middle of the rings' box.
  EXPECT_NE(text.find("1\r\narea\r\narea\r\n2.000000,2.000000\r\n5\r\n"), std::string::npos);
  // The triangle's box runs from 7 to 8, so the line is y = 7.5. It enters at x = 7.5 on the
  // slanted side and leaves at x = 8, which puts the middle at 7.75.
  EXPECT_NE(text.find("2\r\narea\r\narea\r\n7.750000,7.500000\r\n4\r\n"), std::string::npos);
  // Rings keep the point order of the file and are neither turned nor regrouped; the empty part
  // leaves no empty brackets.
  EXPECT_EQ(VctDump(vct).lines,
            (std::vector<std::string>{"A 1 [0,0 0,4 4,4 4,0 0,0] [1,1 2,1 2,2 1,1] | 10",
                                      "A 2 [7,7 8,7 8,8 7,7] | 20"}));
}

TEST_F(Shape2VctTest, MultiPartLinesBecomeOneLinePerPartWithItsOwnRowCopy) {
  std::string base = Base("roads");
  test::WriteShapefile(base, 3,
                       {{3, {0}, {0, 0, 1, 1}},
                        {3, {0, 2, 4}, {10, 10, 11, 11, 20, 20, 21, 21, 30, 30, 31, 31}},
                        kNull,
                        {3, {0}, {5, 5, 6, 6}}});
  // One row per record, the null one included; its text "null" must not show up in the output.
  test::WriteDbf(base + ".dbf", 100, {{"NAME", 'C', 8}}, {{"one"}, {"three"}, {"null"}, {"four"}});
  EXPECT_EQ(VctDump(Convert(base)).lines,
            (std::vector<std::string>{"L 1 0,0 1,1 | one", "L 2 10,10 11,11 | three",
                                      "L 3 20,20 21,21 | three", "L 4 30,30 31,31 | three",
                                      "L 6 5,5 6,6 | four"}));
}

// A GBK table's rows are cut into values by the hub writer, a transcoded table's value by
// value: on one thread and on several, over several blocks, the hub is the same.
TEST_F(Shape2VctTest, GbkRowsGiveTheHubOfTranscodedRows) {
  // The lengths 8 and 5 are spelled out because a string built from a plain literal ends at its
  // first NUL and would lose the padding under test.
  const std::vector<std::vector<std::string>> kinds = {
      {std::string("a\0\0\0\0\0\0\0", 8), std::string("\0\0\0\0\0", 5)},  // NUL padding
      {"\"q\" x", "x,y"},                                                 // quotes, separator
      {"l\r\nb", "\"lead"},                                               // line break
      {"", ""},
  };
  std::string base = Base("p");
  std::vector<TestShape> shapes;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) {
    shapes.push_back({1, {}, {i * 0.5, 1}});
    rows.push_back(kinds[i % kinds.size()]);
    // The running number makes each row different, so a block that is lost, doubled or written out
    // of order changes the text.
    rows.back().push_back(std::to_string(i));
  }
  test::WriteShapefile(base, 1, shapes);
  test::WriteDbf(base + ".dbf", 100, {{"NAME", 'C', 8}, {"NOTE", 'C', 5}, {"N", 'N', 5}}, rows);
  // The .cpg text picks between the two paths for the same table bytes. The thread count is a
  // setting outside this test, so it goes back to 0 after each run, and the text is read at once
  // because the next run reuses the output path.
  auto convert = [&](const char* cpg, int threads) {
    test::WriteFile(base + ".cpg", cpg);
    SetConversionThreads(threads);
    std::string text = test::ReadFile(Convert(base));
    SetConversionThreads(0);
    return text;
  };
  // NUL padding comes out as blanks, and CR and LF turn into one blank each, so a value cannot
  // break its line. Texts with a quote or a comma are quoted and inner quotes doubled, padding
  // inside: "q" x is 5 characters, filled to 8 before the closing quote.
  const std::string gbk = convert("936", 1);
  EXPECT_NE(gbk.find("\r\np\r\n1,a       ,     ,0    \r\n2,\"\"\"q\"\" x   \",\"x,y  \",1    \r\n"
                     "3,l  b    ,\"\"\"lead\",2    \r\n4,        ,     ,3    \r\n"),
            std::string::npos);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two texts of 3000 rows. The
  // one-thread GBK result, checked above, is the reference for the other three runs.
  EXPECT_TRUE(convert("936", 4) == gbk);
  EXPECT_TRUE(convert("UTF-8", 1) == gbk);
  EXPECT_TRUE(convert("UTF-8", 4) == gbk);

  // GBK texts pass as they are.
  rows.assign(1, {"\xD6\xD0\xCE\xC4", "\xB1\xB1", "7"});
  // Cut to one shape to match the single row that is left.
  shapes.resize(1);
  test::WriteShapefile(base, 1, shapes);
  test::WriteDbf(base + ".dbf", 100, {{"NAME", 'C', 8}, {"NOTE", 'C', 5}, {"N", 'N', 5}}, rows);
  // Width counts bytes, not characters: the two characters of NAME take 4 of 8 bytes and get 4
  // blanks, the one of NOTE takes 2 of 5 and gets 3.
  EXPECT_NE(convert("936", 1).find("\r\n1,\xD6\xD0\xCE\xC4    ,\xB1\xB1   ,7    \r\n"),
            std::string::npos);
}

TEST_F(Shape2VctTest, RowsKeepTheirRecordNumberPastDeletedAndNullRecords) {
  std::string base = Base("p");
  test::WriteShapefile(base, 1,
                       {{1, {}, {1, 1}}, {1, {}, {2, 2}}, kNull, {1, {}, {4, 4}}, {1, {}, {5, 5}}});
  // Row 2 is deleted; the .dbf has no row for shape 5.
  test::WriteDbf(base + ".dbf", 100, {{"V", 'C', 2}}, {{"a"}, {"b"}, {"c"}, {"d"}},
                 {false, true, false, false});
  // Numbers 2 (deleted row) and 3 (null shape) are left out without moving the later ones up.
  // Record 5 is beyond the end of the table but keeps its geometry, with no values.
  EXPECT_EQ(VctDump(Convert(base)).lines,
            (std::vector<std::string>{"P 1 1,1 | a", "P 4 4,4 | d", "P 5 5,5 |"}));
}

TEST_F(Shape2VctTest, NullTypeFileGivesAnEmptyLayerWithItsTable) {
  std::string base = Base("empty");
  test::WriteShapefile(base, 0, {kNull, kNull}, true, -1, -2, 3, 4);
  test::WriteDbf(base + ".dbf", 100, {{"NAME", 'C', 4}}, {{"a"}, {"b"}});
  std::string vct = Convert(base);
  std::string text = test::ReadFile(vct);
  EXPECT_NE(text.find("MinX:    -1.000000\r\nMinY:    -2.000000\r\nMaxX:     3.000000\r\n"),
            std::string::npos);
  // The geometry kind between the commas is empty, since type 0 names none; the reader must then
  // take the layer for a plain table.
  EXPECT_NE(text.find("FeatureCodeBegin\r\nempty,empty,,0,empty,0\r\nFeatureCodeEnd"),
            std::string::npos);
  VctDump dump(vct);
  EXPECT_TRUE(dump.lines.empty());
  // ASSERT rather than EXPECT, because the next lines index element 0.
  ASSERT_EQ(dump.layerTable().size(), 1u);
  EXPECT_EQ(dump.layerTable()[0].kind, kKindTable);
  EXPECT_EQ(dump.layerTable()[0].fieldCount(), 1);
}

TEST_F(Shape2VctTest, IndexDecidesWhereRecordsAreAndTheirNumbers) {
  std::string base = Base("edited");
  // The stale copy of record 1 stands in the .shp but not in the index.
  std::vector<TestShape> shapes = {{1, {}, {9, 9}, true}, {1, {}, {1, 1}}, {1, {}, {2, 2}}};
  // Three shapes but two table rows: were the stale copy counted, 9,9 would come out as record 1
  // with row "a", and the others would move one row down.
  test::WriteShapefile(base, 1, shapes);
  test::WriteDbf(base + ".dbf", 100, {{"V", 'C', 2}}, {{"a"}, {"b"}});
  EXPECT_EQ(VctDump(Convert(base)).lines, (std::vector<std::string>{"P 1 1,1 | a", "P 2 2,2 | b"}));

  // Without an index the records are walked in file order.
  RemoveFile(base + ".shx");
  // Nothing but the index tells the stale copy from a live record, so it is taken out for the walk
  // in file order.
  shapes.erase(shapes.begin());
  test::WriteShapefile(base, 1, shapes, false);
  EXPECT_EQ(VctDump(Convert(base)).lines, (std::vector<std::string>{"P 1 1,1 | a", "P 2 2,2 | b"}));
}

TEST_F(Shape2VctTest, SideFilesAreFoundWhateverTheirCase) {
  std::string base = Base("Mixed");
  test::WriteShapefile(base, 1, {{1, {}, {1, 2}}});
  test::WriteDbf(base + ".dbf", 100, {{"V", 'C', 2}}, {{"a"}});
  // Renamed after writing, while the .shp keeps the lower-case extension that Convert adds. A
  // table that is not found would end the import with "File open Error!".
  std::rename((base + ".dbf").c_str(), (base + ".DBF").c_str());
  std::rename((base + ".shx").c_str(), (base + ".SHX").c_str());
  EXPECT_EQ(VctDump(Convert(base)).lines, (std::vector<std::string>{"P 1 1,2 | a"}));
}

TEST_F(Shape2VctTest, CommaInTheFileNameCannotSplitTheFeatureCodeLine) {
  std::string base = Base("roads,2020");
  test::WriteShapefile(base, 1, {{1, {}, {1, 2}}});
  test::WriteDbf(base + ".dbf", 100, {{"V", 'C', 2}}, {{"a"}});
  std::string vct = Convert(base);
  // The comma in the name becomes an underscore in all three places of the line. Reading the file
  // back then shows that the changed name still ties the feature to its table.
  EXPECT_NE(test::ReadFile(vct).find("\r\nroads_2020,roads_2020,Point,0,roads_2020,0\r\n"),
            std::string::npos);
  EXPECT_EQ(VctDump(vct).lines, (std::vector<std::string>{"P 1 1,2 | a"}));
}

TEST_F(Shape2VctTest, FileNamedLikeAMarkerIsQuotedWhereverItStands) {
  std::string base = Base("FeatureCodeEnd");
  test::WriteShapefile(base, 1, {{1, {}, {1, 2}}});
  test::WriteDbf(base + ".dbf", 100, {{"V", 'C', 2}}, {{"a"}});
  std::string text = test::ReadFile(Convert(base));
  // With the quotes around it, a line holding just the name differs from the marker, so a reader
  // that looks for whole marker lines does not end the section early.
  const std::string q = "\"FeatureCodeEnd\"";
  EXPECT_NE(text.find("\r\nFeatureCodeBegin\r\n" + q + "," + q + ",Point,0," + q + ",0\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nTableStructureBegin\r\n" + q + ",1\r\n"), std::string::npos);
  // In a feature record, and before its attribute table, the name stands alone on a line, which is
  // where it could be taken for a marker.
  EXPECT_NE(text.find("\r\nPointBegin\r\n1\r\n" + q + "\r\n" + q + "\r\n1\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nAttributeBegin\r\n\r\n" + q + "\r\n1,a \r\nTableEnd\r\n"),
            std::string::npos);
}

struct ErrorCase {
  const char* name;
  int argc;
  const char* shpBytes;  // "": no .shp; else a keyword for the damaged file below
  bool withDbf;
  const char* message;
  bool fatal;  // FatalError with exactly `message`, else FormatError containing it
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}
// The lengths in the messages follow from the record layout. A point has 4 bytes of type and 16 of
// coordinates, 20 in all; a line with one part and two points has 4 + 32 (box) + 4 + 4 (counts) +
// 4 (part start) + 32 = 80. Messages count records from 1 but parts from 0, so "part 1" is the
// second.
const ErrorCase kErrorCases[] = {
    {"usage", 2, "good", true, "Usage: Command Parameter!\n", true},
    {"missing_shp", 3, "", true, "File open Error!\n", true},
    {"missing_dbf", 3, "good", false, "File open Error!\n", true},
    {"not_shape", 3, "dbase", true, "File isn't Shape file!\n", true},
    {"tiny_file", 3, "tiny", true, "File isn't Shape file!\n", true},
    {"polyline_z", 3, "z", true, "This Version don't support!\n", true},
    {"multipoint", 3, "multipoint", true, "This Version don't support!\n", true},
    {"cut_record", 3, "cut", true, "record 2: its length of 20 bytes does not fit the file", false},
    {"points_overrun", 3, "overrun", true,
     "record 1: 1 parts and 1000 points do not fit in 80 bytes", false},
    {"bad_part_start", 3, "badpart", true, "record 1: part 1 starts at point 9", false},
};
class Shape2VctErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Shape2VctErrorTest, FailsWithItsMessageAndWritesNothing) {
  const ErrorCase& c = GetParam();
  TempDirectory dir;
  std::string base = dir.File("bad");
  std::string kind = c.shpBytes;
  if (kind == "good" || kind == "cut") {
    test::WriteShapefile(base, 1, {{1, {}, {1, 1}}, {1, {}, {2, 2}}});
    if (kind == "cut") {
      std::string bytes = test::ReadFile(base + ".shp");
      // Four bytes off the end leave the second point 16 of its 20 bytes; the first record stays
      // whole, so the message must name record 2.
      test::WriteFile(base + ".shp", bytes.substr(0, bytes.size() - 4));
    }
  } else if (kind == "dbase") {
    // One text column of 200 makes this table longer than the 100-byte header of a shapefile, so
    // it has to be turned down for its content and not for being short.
    test::WriteDbf(base + ".shp", 100, {{"A", 'C', 200}}, {{"x"}});
  } else if (kind == "tiny") {
    test::WriteFile(base + ".shp", "ab");
  } else if (kind == "z" || kind == "multipoint") {
    // There are no records here, so the type in the file header alone must cause the refusal.
    test::WriteShapefile(base, kind == "z" ? 13 : 8, {});
  } else if (kind == "overrun") {
    TestShape s{3, {0}, {0, 0, 1, 1}};
    test::WriteShapefile(base, 3, {s});
    std::string bytes = test::ReadFile(base + ".shp");
    unsigned char count[4];
    StoreI32Le(count, 1000);
    // Overwrites the number of points: 100 bytes of file header, 8 of record header, then 4 of
    // type, 32 of box and 4 of part count. The value is stored little-endian, as record contents
    // are, and the record length stays at 80.
    bytes.replace(100 + 8 + 40, 4, reinterpret_cast<char*>(count), 4);
    test::WriteFile(base + ".shp", bytes);
  } else if (kind == "badpart") {
    // The record has three points, so a part starting at point 9 lies outside it although the
    // sizes themselves agree.
    test::WriteShapefile(base, 3, {{3, {0, 9}, {0, 0, 1, 1, 2, 2}}});
  }
  if (c.withDbf) test::WriteDbf(base + ".dbf", 100, {{"A", 'C', 2}}, {{"x"}, {"y"}});
  std::string shp = base + ".shp", vct = dir.File("out.vct");
  const char* argv[] = {"SHAPE2VCT", shp.c_str(), vct.c_str(), nullptr};
  // The two catch branches check the kind of error as well: a fatal one must match its message
  // exactly, while a format error must contain it and also name the .shp. An exception of another
  // type leaves the test and is reported by GoogleTest as a failure.
  try {
    Shape2Vct(c.argc, argv);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_TRUE(c.fatal) << e.what();
    EXPECT_STREQ(e.what(), c.message);
  } catch (const FormatError& e) {
    EXPECT_FALSE(c.fatal) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad.shp"), std::string::npos) << e.what();
  }
  // Also holds for the cut file, where a good first record comes before the damaged one: no
  // half-written output may be left behind.
  EXPECT_FALSE(FileExists(vct));
}
INSTANTIATE_TEST_SUITE_P(Errors, Shape2VctErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapefiles written by GDAL's ogr2ogr and by pyshp from tests/data/shape/import/*.geojson
// (see make_fixtures.sh there).
std::string Fixture(const std::string& name) {
  return std::string(VECCONV_TEST_DATA) + "/shape/import/" + name + ".shp";
}

// table is compared with TableStructure, so it starts with the layer name and field count;
// features is compared with the lines of VctDump.
struct FixtureCase {
  const char* name;
  std::vector<std::string> table;
  std::vector<std::string> features;
};
void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.name;
}
// 北京站 in GBK, as the CP936 table holds it.
const std::string kBeijing = "\xB1\xB1\xBE\xA9\xD5\xBE";
// Has to stand above the case list, which copies it: objects at namespace scope in one source file
// are initialised in the order they are defined.
const std::vector<std::string> kPointTable = {
    "points,5", "NAME,Char,80", "COUNT,Integer,9", "VALUE,Float,24,15", "OK,Integer,1", "DAY,Date"};
// Gaps in the ids are part of the check: "points" goes from 1 to 3 and "deleted" from 1 to 4. In
// "polygons", feature 2 holds two separate outer rings and a hole one after another in a single
// area.
const FixtureCase kFixtureCases[] = {
    // GDAL writes nulls of numbers as asterisks, which read as 0.
    {"points",
     kPointTable,
     {"P 1 116.427,39.903 | " + kBeijing + " 12 12 1 D", "P 3 -1.5,2.25 |  -3 0 0 D",
      "P 4 3,4 | last 7 1234.5 1 D"}},
    {"deleted",
     {"deleted,5", "NAME,Char,80", "COUNT,Integer,9", "VALUE,Float,24,15", "OK,Integer,1",
      "DAY,Date"},
     {"P 1 116.427,39.903 | " + kBeijing + " 12 12 1 D", "P 4 3,4 | last 7 1234.5 1 D"}},
    {"lines",
     {"lines,1", "ROAD,Char,80"},
     {"L 1 0,0 1,1 2,0 | one", "L 2 10,10 11,11 | two parts", "L 3 20,20 21,21 22,20 | two parts",
      "L 5 5,5 6,6 | after"}},
    {"polygons",
     {"polygons,2", "ZONE,Integer,9", "AREA,Float,24,15"},
     {"A 1 [0,0 0,10 10,10 10,0 0,0] [2,2 4,2 4,4 2,4 2,2] | 1 99.5",
      "A 2 [20,0 20,1 21,1 21,0 20,0] [30,0 30,2 32,2 32,0 30,0] [30.5,0.5 31,0.5 31,1 30.5,0.5] "
      "| 2 3",
      "A 3 [50,50 50,51 51,51 50,50] | 3 1"}},
    // The logical field takes one value a row, so the values after it stay in their columns.
    {"logical",
     {"logical,4", "NAME,Char,8", "FLAG,Boolean", "N,Integer,5", "AFTER,Char,4"},
     {"P 1 0,0 | a T 1 x", "P 2 1,-1 | b  2 y", "P 3 2,-2 | c F 3 z"}},
};
// Shared by two tests, one against the written expectations and one against GDAL's reading, so a
// new case in the list has to satisfy both.
class Shape2VctFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Shape2VctFixtureTest, PeerWrittenShapefileConverts) {
  TempDirectory dir;
  std::string vct = dir.File("out.vct");
  RunImport(Fixture(GetParam().name), vct);
  EXPECT_EQ(TableStructure(vct), GetParam().table);
  EXPECT_EQ(VctDump(vct).lines, GetParam().features);
}
// Applies to the whole suite, including the GDAL test that is defined further down.
INSTANTIATE_TEST_SUITE_P(Fixtures, Shape2VctFixtureTest, ::testing::ValuesIn(kFixtureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GDAL reads the same shapefile; its features, flattened to one line per part and with null
// geometries and deleted rows left out, must be ours.
const char kGdalDump[] = R"(
import sys
from osgeo import ogr
ogr.UseExceptions()
source = ogr.Open(sys.argv[1])
layer = source.GetLayer(0)
defn = layer.GetLayerDefn()
out = []
def pt(x, y): return "%g,%g" % (x, y)
def pts(g): return " ".join(pt(*g.GetPoint_2D(i)) for i in range(g.GetPointCount()))
for f in layer:
    vals = []
    for i in range(defn.GetFieldCount()):
        t = defn.GetFieldDefn(i).GetType()
        if t == ogr.OFTDate: vals.append("D")
        elif t == ogr.OFTReal: vals.append("%g" % (f.GetField(i) or 0))
        elif t in (ogr.OFTInteger, ogr.OFTInteger64): vals.append(str(f.GetField(i) or 0))
        else: vals.append((f.GetField(i) or "").strip())
    tail = " |" + "".join(" " + v for v in vals)
    g = f.GetGeometryRef()
    if g is None: continue
    name = g.GetGeometryName()
    if name == "POINT": out.append("P " + pt(g.GetX(), g.GetY()) + tail)
    elif name == "LINESTRING": out.append("L " + pts(g) + tail)
    elif name == "MULTILINESTRING":
        for k in range(g.GetGeometryCount()): out.append("L " + pts(g.GetGeometryRef(k)) + tail)
    else:
        polys = [g] if name == "POLYGON" else [g.GetGeometryRef(k) for k in range(g.GetGeometryCount())]
        rings = [pts(p.GetGeometryRef(r)) for p in polys for r in range(p.GetGeometryCount())]
        out.append("A " + " ".join("[" + r + "]" for r in rings) + tail)
sys.stdout.buffer.write("\n".join(out).encode("gbk"))
)";

// The command returns 0 only if the interpreter starts and the import succeeds. It names the same
// interpreter path as the real run, so another Python on the PATH cannot give a wrong answer.
bool HaveGdalPython() {
  return std::system("/usr/bin/python3 -c 'import osgeo.ogr' >/dev/null 2>&1") == 0;
}

TEST_P(Shape2VctFixtureTest, GdalReadsTheSameFeatures) {
  if (!HaveGdalPython()) GTEST_SKIP() << "python3-gdal is not installed";
  TempDirectory dir;
  test::WriteFile(dir.File("dump.py"), kGdalDump);
  std::string gdalOut = dir.File("gdal.txt");
  std::string command =
      "/usr/bin/python3 " + dir.File("dump.py") + " " + Fixture(GetParam().name) + " > " + gdalOut;
  // Without a successful run the output file would be missing or incomplete, so the comparison is
  // not attempted.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string vct = dir.File("out.vct");
  RunImport(Fixture(GetParam().name), vct);
  std::string ours;
  for (const std::string& line : VctDump(vct).lines) {
    // Newlines go between lines and not after the last, as the script's join does.
    if (!ours.empty()) ours += '\n';
    // Ids are ours alone: GDAL numbers features, we number parts.
    std::size_t idEnd = line.find(' ', 2);
    // The first two characters are the kind and a space, so the search from 2 finds the space
    // after the id: for "L 12 0,0 1,1" that is position 4, and the result is "L 0,0 1,1".
    ours += line.substr(0, 2) + line.substr(idEnd + 1);
  }
  // The script encodes its text as GBK, the encoding the imported values are in, so the comparison
  // works on equal bytes.
  EXPECT_EQ(ours, test::ReadFile(gdalOut));
}

// Runs the program itself, which covers what the calls above do not: the choice of the import from
// the two paths, the exit code and the printed message.
TEST(Shape2VctCommandLineTest, ConvertsFromTheCommandLineAndFailsWithTheFixedMessage) {
  TempDirectory dir;
  std::string vct = dir.File("lines.vct");
  test::CommandResult ok =
      test::RunVecconv("'" + test::DataPath("shape/import/lines.shp") + "' '" + vct + "'");
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  // The same count as the "lines" case lists: the two-part line gives two features and the null
  // record none.
  EXPECT_EQ(VctDump(vct).lines.size(), 4u);

  std::string base = dir.File("z");
  test::WriteShapefile(base, 13, {});
  test::WriteDbf(base + ".dbf", 100, {{"A", 'C', 2}}, {});
  test::CommandResult bad = test::RunVecconv("'" + base + ".shp' '" + dir.File("z.vct") + "'");
  // At the command line the fatal error arrives as exit code 1 with its text in the output, and
  // again no VCT file is left.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("This Version don't support!"), std::string::npos) << bad.output;
  EXPECT_FALSE(FileExists(dir.File("z.vct")));
}

}  // namespace
}  // namespace vecconv
