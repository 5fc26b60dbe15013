// The VCT reader: head keys, feature codes, table structures, attribute rows and features.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "platform/Error.h"
#include "vct/VctTestSupport.h"

namespace vecconv::test {
namespace {

// Valid head that the tests put before their sections. It ends with a newline, so a section can be
// appended directly, and its 13 lines count towards the line numbers in error messages. Head()
// searches for the text "Topo: 0", so that line must keep exactly this spelling.
const char kHead[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\nMinX: 0\nMinY: 0\n"
    "MaxX: 10\nMaxY: 10\nScaleM: 10000\nSeparator: ,\nHeadEnd\n";

// Swaps the 7 characters of "Topo: 0" for the wanted level, so Head(2) gives "Topo: 2". If the
// text were not found, replace() would throw std::out_of_range rather than return an unchanged
// head.
std::string Head(int topo) {
  std::string h = kHead;
  h.replace(h.find("Topo: 0"), 7, "Topo: " + std::to_string(topo));
  return h;
}

// Writes a VCT text to a scratch file, runs a CaptureExporter over it and keeps the exporter, so
// that tests can check the layers, features and hook calls it recorded. Tests that expect an
// exception, or call the reading steps one by one, build their own exporter and use only dir_.
class VctReaderTest : public ::testing::Test {
 protected:
  // The returned reference points into exporter_, so it is good until the next Read() or the end
  // of the test. Run() reports a rejected head through its result, kept in accepted_, while broken
  // sections further on throw.
  CaptureExporter& Read(const std::string& text) {
    WriteFile(dir_.File("in.vct"), text);
    exporter_ = std::make_unique<CaptureExporter>(dir_.File("in.vct"), dir_.File("out"));
    accepted_ = exporter_->Run();
    return *exporter_;
  }
  // Declared before exporter_, so it is destroyed after it: the exporter is gone before the
  // directory object that gave it its paths.
  ScratchDir dir_;
  std::unique_ptr<CaptureExporter> exporter_;
  bool accepted_ = false;
};

// One head text with the values expected from it. For a rejected head only accepted is compared,
// so the last three members are fillers there.
struct HeadCase {
  const char* name;
  std::string text;
  bool accepted;
  std::string date;
  char separator;
  char unit;
};

class VctHeadTest : public VctReaderTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(VctHeadTest, ReadsHeadKeys) {
  const HeadCase& c = GetParam();
  CaptureExporter& e = Read(c.text);
  EXPECT_EQ(accepted_, c.accepted);
  // Nothing is promised about the header fields of a rejected head.
  if (!c.accepted) return;
  EXPECT_EQ(e.header().date, c.date);
  EXPECT_EQ(e.header().separator, c.separator);
  EXPECT_EQ(e.header().unit, c.unit);
}

// The rows also pin the defaults: without their keys the separator is ',', the unit 'M' and the
// date empty. A Date key with no value gives "0000" instead, and an empty Separator keeps the
// comma. A date stops at its next colon, so "2003:10:01" becomes "2003", and a unit word is
// reduced to its first letter. HeadBegin may differ in case and be indented, but the data mark
// must match in case.
const HeadCase kHeadCases[] = {
    {"plain", "HeadBegin\nDataMark: CNSDTF-VCT\nDate: 2024\nSeparator: ;\nUnit: M\nHeadEnd\n", true,
     "2024", ';', 'M'},
    {"lower_case_begin", "  headbegin\n\nDataMark:CNSDTF-VCT\nHeadEnd\n", true, "", ',', 'M'},
    {"other_first_line", "Hello\nHeadBegin\nDataMark: CNSDTF-VCT\nHeadEnd\n", false, "", ',', 'M'},
    {"mark_with_more_text", "HeadBegin\nDataMark: CNSDTF-VCT 2.0\nHeadEnd\n", true, "", ',', 'M'},
    {"mark_lower_case", "HeadBegin\nDataMark: cnsdtf-vct\nHeadEnd\n", false, "", ',', 'M'},
    {"ends_inside_head", "HeadBegin\nDataMark: CNSDTF-VCT\n", false, "", ',', 'M'},
    {"date_with_colons", "HeadBegin\nDataMark: CNSDTF-VCT\nDate: 2003:10:01\nHeadEnd\n", true,
     "2003", ',', 'M'},
    {"empty_separator_and_date", "HeadBegin\nDataMark: CNSDTF-VCT\nSeparator:\nDate:\nHeadEnd\n",
     true, "0000", ',', 'M'},
    {"unit_as_word", "HeadBegin\nDataMark: CNSDTF-VCT\nUnit:  Kilometre\nHeadEnd\n", true, "", ',',
     'K'},
};

// The name becomes part of the test name, so it must be unique among the rows and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VctHeadTest, ::testing::ValuesIn(kHeadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Feature code lines make the layers, in file order, and the table structures then fill in their
// fields by table name. A type word that is not recognised still yields a layer, which keeps the
// later indexes in step.
TEST_F(VctReaderTest, ReadsFeatureCodesAndFieldLines) {
  CaptureExporter& e = Read(Head(0) +
                            "FeatureCodeBegin\n"
                            "P1,Towns,Point,0,TA,0\nX1,Odd,Polyline,0,XA,0\nL1,Roads,LINES,0,LA,0\n"
                            "FeatureCodeEnd\nTableStructureBegin\n"
                            "ta,3\nNAME,c,20\nV,Float\nFLAG,Logical\n"
                            "unknown,2\nA,Char,5\nB,Char,5\n"
                            "LA,1\nN,Integer\n"
                            "TableStructureEnd\n");
  ASSERT_TRUE(accepted_);
  const auto& layers = e.layerTable();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].kind, kKindPoint);
  EXPECT_EQ(layers[1].kind, kKindTable);  // "Polyline" matches no geometry word
  EXPECT_EQ(layers[2].kind, kKindLine);
  ASSERT_EQ(layers[0].fieldCount(), 3);  // table names match without regard to case
  EXPECT_EQ(layers[0].fields[0].type, 'C');
  EXPECT_EQ(layers[0].fields[0].width, 20);
  EXPECT_EQ(layers[0].fields[1].type, 'F');
  // "V,Float" gives no size, so the defaults of 18 and 6 apply. In the same way Logical becomes
  // text of width 10 and an Integer without width gets 10.
  EXPECT_EQ(layers[0].fields[1].width, 18);
  EXPECT_EQ(layers[0].fields[1].decimals, 6);
  EXPECT_EQ(layers[0].fields[2].type, 'C');
  EXPECT_EQ(layers[0].fields[2].width, 10);
  // The count in "unknown,2" tells how many lines to pass over. If they were not consumed,
  // "A,Char,5" would be taken for a table heading and LA would be missed.
  ASSERT_EQ(layers[2].fieldCount(), 1);  // the unknown table's lines were skipped
  EXPECT_EQ(layers[2].fields[0].width, 10);
}

// One point layer P1 whose table TA has a text, a date and an integer field, so tests can see how
// each type treats a cut or missing value.
const char kTable[] =
    "FeatureCodeBegin\nP1,Towns,Point,0,TA,0\nFeatureCodeEnd\n"
    "TableStructureBegin\nTA,3\nNAME,Char,8\nDAY,Date\nCOUNT,Integer,4\nTableStructureEnd\n";

// Two points with ids 3 and 4; each record is id, code, name, type and coordinates. The first
// writes its code as "p1" and is followed by an empty line, the second does neither, so both forms
// are covered.
const char kPoints[] = "PointBegin\n3\np1\nTowns\n1\n1.5,2.5\n\n4\nP1\nTowns\n1\n3,4\nPointEnd\n";

// Rows are joined to features by id, wherever the attribute section stands. Here it comes before
// the points, so the rows must already be known when feature 3 is delivered.
TEST_F(VctReaderTest, AttributesBeforeFeaturesAndCodesWithoutCase) {
  CaptureExporter& e = Read(Head(0) + kTable +
                            "AttributeBegin\nTA\n3,abcdefghijk,2001-01-01,7\n4,x\nTableEnd\n"
                            "ta\n3,ignored,,9\nTableEnd\nAttributeEnd\n" +
                            kPoints);
  ASSERT_TRUE(accepted_);
  ASSERT_EQ(e.features.size(), 2u);
  EXPECT_EQ(e.features[0].id, 3);
  EXPECT_DOUBLE_EQ(e.features[0].x, 1.5);
  ASSERT_TRUE(e.features[0].hasRecord);
  // The text is cut to the width; the date keeps its text; the lower-case block matched nothing.
  EXPECT_EQ(e.features[0].values, (std::vector<std::string>{"abcdefgh", "2001-01-01", "7"}));
  // A short row gives zeros for what is missing.
  EXPECT_EQ(e.features[1].values, (std::vector<std::string>{"x", "", "0"}));
}

// The row "3" has an id and no values at all. The text field then gets blanks to its full width of
// 8, unlike a value that is present but short, which is not padded. Feature 4 has no row, which
// hasRecord tells apart from an empty one.
TEST_F(VctReaderTest, MissingCharValueGivesBlanks) {
  CaptureExporter& e =
      Read(Head(0) + kTable + kPoints + "AttributeBegin\nTA\n3\nTableEnd\nAttributeEnd\n");
  ASSERT_EQ(e.features.size(), 2u);
  EXPECT_EQ(e.features[0].values[0], "        ");
  EXPECT_FALSE(e.features[1].hasRecord);
}

// Sections of the same kind may repeat, yet the layer is opened and closed just once around all of
// them. Id 3 occurs in two sections and is delivered both times, so ids are not made unique.
// WriteAttributes runs even though the file has no attribute rows.
TEST_F(VctReaderTest, HookOrderAndRepeatedSections) {
  CaptureExporter& e = Read(Head(0) + kTable + "PointBegin\n3\nP1\nTowns\n1\n1,1\nPointEnd\n" +
                            "PointBegin\n9\nZZ\nNone\n1\n1,1\nPointEnd\n" + kPoints);
  std::vector<std::string> expected = {
      "BeginOutput",       "BeginLayer 0",   "BeforeFeature 0", "WriteFeature 0",
      "WriteAttributes 0", "AfterFeature 0", "BeforeFeature 0", "WriteFeature 0",
      "WriteAttributes 0", "AfterFeature 0", "BeforeFeature 0", "WriteFeature 0",
      "WriteAttributes 0", "AfterFeature 0", "EndLayer 0",      "EndOutput"};
  EXPECT_EQ(e.calls, expected);  // feature 9 has an unknown code: no hook runs for it
}

TEST_F(VctReaderTest, TopologyPolygonsAndArcStore) {
  CaptureExporter& e = Read(Head(2) +
                            "FeatureCodeBegin\nL,L,Line,0,LT,0\nA,A,Polygon,0,AT,0\n"
                            "FeatureCodeEnd\nTableStructureBegin\nTableStructureEnd\n"
                            "LineBegin\n5\nL\nL\n1\n2\n0,0\n1,1\n1\n2\n3\n4\n"
                            "6\nL\nL\n100\n3\n5,-7,8\n0\n0\n0\n0\nLineEnd\n"
                            "PolygonBegin\n20\nA\nA\n0.5,0.5\n4\n-5,7,0,9\nPolygonEnd\n");
  ASSERT_EQ(e.features.size(), 3u);
  EXPECT_EQ(e.features[1].lineType, 100);  // a composed line keeps its ids
  EXPECT_EQ(e.features[1].arcIds, (std::vector<long>{5, -7, 8}));
  EXPECT_EQ(e.features[2].arcIds, (std::vector<long>{-5, 7, 0, 9}));
  // FindArc(-5) and FindArc(5) give the same stored line; 0 and unknown ids give none.
  const CapturedFeature& polygon = e.features[2];
  ASSERT_NE(polygon.arcs[0], nullptr);
  // The id was -5, but the points keep their stored order from 0,0 to 1,1. The direction is
  // carried only by the sign in arcIds, so whoever joins the arcs must turn them.
  EXPECT_EQ(polygon.arcCopies[0].coords, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(polygon.arcCopies[0].rightPolygon, 4);
  EXPECT_EQ(polygon.arcs[1], nullptr);  // 7 never came
  EXPECT_EQ(polygon.arcs[2], nullptr);  // 0 separates rings
}

// Without topology a polygon gives a point count before each ring, and a count of 0 ends the list:
// here 4 points, then 3, then 0.
TEST_F(VctReaderTest, RingsIdsAcrossLinesAndAnnotationWithEmptyText) {
  std::string ids;
  for (int i = 1; i <= 10; ++i) ids += std::to_string(i) + (i % 8 == 0 || i == 10 ? "\n" : ",");
  CaptureExporter& e =
      Read(Head(0) +
           "FeatureCodeBegin\nA,A,Polygon,0,AT,0\nT,T,Annotation,0,TT,0\nFeatureCodeEnd\n"
           "TableStructureBegin\nTableStructureEnd\n"
           "PolygonBegin\n1\nA\nA\n1,1\n4\n0,0\n2,0\n2,2\n0,0\n3\n0.5,0.5\n1,0.5\n0.5,0.5\n0\n\n"
           "PolygonEnd\nAnnotationBegin\n"
           "7\nT\nT\nA font name longer than fifteen\n3\n400,0,F\n2,3\n0\n\n1\n1,2,45\n\n"
           "8\nT\nT\nF\n3\n400,0,F\n2,3\n0\n  two  words \n0\n"
           "AnnotationEnd\n");
  ASSERT_EQ(e.features.size(), 3u);
  ASSERT_EQ(e.features[0].rings.size(), 2u);
  // A ring is a flat list of x and y, so 3 points make 6 numbers.
  EXPECT_EQ(e.features[0].rings[1].size(), 6u);
  const Annotation& a = e.features[1].annotation;
  // Cut to 15 characters.
  EXPECT_EQ(a.fontName, "A font name lon");
  // Skipping the empty line would shift the record: the anchor count "1" would become the text and
  // "1,2,45" the count.
  EXPECT_EQ(a.text, "");  // the empty text line is the text, not a line to skip
  EXPECT_EQ(a.anchors, (std::vector<double>{1, 2, 45}));
  EXPECT_EQ(e.features[2].id, 8);
  // Blanks at both ends and doubled blanks inside belong to the text and are not trimmed.
  EXPECT_EQ(e.features[2].annotation.text, "  two  words ");
  (void)ids;
}

// A text field without a width is sized from its data: 7 for "Beijing" and 3 for a,b, measured
// after the quotes are removed.
TEST_F(VctReaderTest, CharWithoutWidthTakesItsLongestValue) {
  CaptureExporter& e =
      Read(Head(0) +
           "FeatureCodeBegin\nP,P,Point,0,PT,0\nFeatureCodeEnd\n"
           "TableStructureBegin\nPT,2\nNAME,Char\nNOTE,Char\nTableStructureEnd\n"
           "PointBegin\n1\nP\nP\n1\n0,0\n\n2\nP\nP\n1\n1,1\n\nPointEnd\n"
           "AttributeBegin\nPT\n1,Beijing,x\n2,Xi'an,\"a,b\"\nTableEnd\nAttributeEnd\n");
  // layersAtBegin holds the layers as they were when output began. The attributes stand after the
  // points, so the reader must have scanned them before the first hook for these widths to be
  // there.
  ASSERT_EQ(e.layersAtBegin[0].fields.size(), 2u);
  EXPECT_EQ(e.layersAtBegin[0].fields[0].width, 7);
  EXPECT_EQ(e.layersAtBegin[0].fields[1].width, 3);
  ASSERT_EQ(e.features.size(), 2u);
  EXPECT_EQ(e.features[0].values, (std::vector<std::string>{"Beijing", "x"}));
  EXPECT_EQ(e.features[1].values, (std::vector<std::string>{"Xi'an", "a,b"}));
}

// Folding case byte by byte would turn 81 58 and 81 78 into the same code and put both points in
// one layer. The width of 3 counts bytes: the text has two characters of 2 bytes each, so the cut
// falls back to 2.
TEST_F(VctReaderTest, GbkTextIsCutAtACharacterAndCodesFoldOnlyAscii) {
  // 乆 (81 58) and 亁 (81 78) differ in a trail byte that looks like 'X' and 'x'.
  const std::string a = "\x81\x58", b = "\x81\x78";
  CaptureExporter& e =
      Read(Head(0) + "FeatureCodeBegin\n" + a + "," + a + ",Point,0,T1,0\n" + b + "," + b +
           ",Point,0,T2,0\nFeatureCodeEnd\nTableStructureBegin\nT1,1\nNAME,Char,3\n"
           "TableStructureEnd\nPointBegin\n1\n" +
           a + "\nn\n1\n0,0\n\n2\n" + b +
           "\nn\n1\n0,0\n\nPointEnd\n"
           "AttributeBegin\nT1\n1,\xD6\xD0\xCE\xC4\nTableEnd\nAttributeEnd\n");
  ASSERT_EQ(e.features.size(), 2u);
  EXPECT_EQ(e.features[0].layer, 0);
  EXPECT_EQ(e.features[1].layer, 1);
  EXPECT_EQ(e.features[0].values, (std::vector<std::string>{"\xD6\xD0"}));  // 中, not 中 + half
}

TEST_F(VctReaderTest, LinesAfterThePolygonsAndPointsOfType2) {
  CaptureExporter& e = Read(Head(2) +
                            "FeatureCodeBegin\nL,L,Line,0,LT,0\nA,A,Polygon,0,AT,0\n"
                            "P,P,Point,0,PT,0\nFeatureCodeEnd\n"
                            "PolygonBegin\n20\nA\nA\n0.5,0.5\n2\n-5,6\nPolygonEnd\n"
                            "PointBegin\n30\nP\nP\n2\n1,1\n31\nP\nP\n1\n2,2\nPointEnd\n"
                            "LineBegin\n5\nL\nL\n1\n2\n0,0\n1,1\n1\n2\n3\n4\n"
                            "6\nL\nL\n1\n2\n1,1\n0,0\n0\n0\n0\n0\nLineEnd\n");
  ASSERT_EQ(e.features.size(), 5u);
  const CapturedFeature& polygon = e.features[0];
  ASSERT_NE(polygon.arcs[0], nullptr);  // line 5 comes later in the file
  EXPECT_EQ(polygon.arcCopies[0].coords, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(polygon.arcCopies[1].coords, (std::vector<double>{1, 1, 0, 0}));
  // A point of type 2 has one coordinate line, also with topology.
  EXPECT_EQ(e.features[1].id, 30);
  // If the type 2 point took more than one coordinate line, it would swallow the start of record
  // 31.
  EXPECT_EQ(e.features[2].id, 31);
  EXPECT_EQ(e.features[2].x, 2);
}

// Quotes keep a comma from splitting a name and keep a word such as "TableEnd" from closing its
// section. Only the bare word is a marker, so the second attribute block can be named "TableEnd"
// and still end at the unquoted one.
TEST_F(VctReaderTest, QuotedNamesAndTextsComeBackWhole) {
  // As the writer quotes texts that would read as the hub's own syntax.
  CaptureExporter& e =
      Read(Head(0) +
           "FeatureCodeBegin\n\"Main,Street\",\"Main,Street\",Line,0,\"Main,Street\",0\n"
           "\"FeatureCodeEnd\",\"FeatureCodeEnd\",Annotation,0,\"TableEnd\",0\nFeatureCodeEnd\n"
           "TableStructureBegin\n\"Main,Street\",1\n\"NA,ME\",Char,5\n\"TableEnd\",1\nT,Char,5\n"
           "TableStructureEnd\n"
           "LineBegin\n1\n\"Main,Street\"\n\"Main,Street\"\n1\n2\n0,0\n1,1\n\nLineEnd\n"
           "AnnotationBegin\n2\n\"FeatureCodeEnd\"\n\"FeatureCodeEnd\"\nF\n3\n400,0,F\n2,3\n0\n"
           "\"AttributeBegin\"\n0\n\nAnnotationEnd\n"
           "AttributeBegin\n\"Main,Street\"\n1,\"a,b\"\nTableEnd\n\"TableEnd\"\n2,ok\nTableEnd\n"
           "AttributeEnd\n");
  ASSERT_EQ(e.layersAtBegin.size(), 2u);
  EXPECT_EQ(e.layersAtBegin[0].code, "Main,Street");
  EXPECT_EQ(e.layersAtBegin[0].fields[0].name, "NA,ME");
  EXPECT_EQ(e.layersAtBegin[1].code, "FeatureCodeEnd");
  ASSERT_EQ(e.features.size(), 2u);
  EXPECT_EQ(e.features[0].layer, 0);
  EXPECT_EQ(e.features[0].values, (std::vector<std::string>{"a,b"}));
  EXPECT_EQ(e.features[1].layer, 1);
  EXPECT_EQ(e.features[1].annotation.text, "AttributeBegin");
  EXPECT_EQ(e.features[1].values, (std::vector<std::string>{"ok"}));
}

// The point record itself is complete; only the closing PointEnd is missing. The error must name
// the file, followed by a colon, and the marker that was expected.
TEST_F(VctReaderTest, FileEndingInsideASectionIsAnError) {
  WriteFile(dir_.File("in.vct"), Head(0) + kTable + "PointBegin\n1\nP1\nTowns\n1\n1,2\n\n");
  CaptureExporter e(dir_.File("in.vct"), dir_.File("out"));
  try {
    e.Run();
    FAIL() << "no error";
  } catch (const FormatError& err) {
    EXPECT_NE(std::string(err.what()).find("in.vct:"), std::string::npos) << err.what();
    EXPECT_NE(std::string(err.what()).find("PointEnd"), std::string::npos) << err.what();
  }
}

// The row is 3005 characters long. The 42 after the long text shows that its tail is read as part
// of the same row, and the width of 4000 keeps the text from being cut.
TEST_F(VctReaderTest, LongAttributeRowIsReadWhole) {
  std::string longText(3000, 'x');
  CaptureExporter& e = Read(Head(0) +
                            "FeatureCodeBegin\nP1,P,Point,0,TA,0\nFeatureCodeEnd\n"
                            "TableStructureBegin\nTA,2\nT,Char,4000\nN,Integer,5\n"
                            "TableStructureEnd\n" +
                            "PointBegin\n1\nP1\nP\n1\n1,1\nPointEnd\n" + "AttributeBegin\nTA\n1," +
                            longText + ",42\nTableEnd\nAttributeEnd\n");
  ASSERT_EQ(e.features.size(), 1u);
  EXPECT_EQ(e.features[0].values[0], longText);
  EXPECT_EQ(e.features[0].values[1], "42");
}

// The row has two values for three fields. T goes to the Boolean and 42 to the Integer, so the
// Varchar between them takes no value from the row and comes out empty.
TEST_F(VctReaderTest, BooleanFieldTakesOneValuePerRow) {
  CaptureExporter& e = Read(Head(0) +
                            "FeatureCodeBegin\nP1,P,Point,0,TA,0\nFeatureCodeEnd\n"
                            "TableStructureBegin\nTA,3\nOK,Boolean\nV,Varchar\nN,Integer,5\n"
                            "TableStructureEnd\n" +
                            "PointBegin\n1\nP1\nP\n1\n1,1\nPointEnd\n" +
                            "AttributeBegin\nTA\n1,T,42\nTableEnd\nAttributeEnd\n");
  ASSERT_EQ(e.features.size(), 1u);
  EXPECT_EQ(e.features[0].values, (std::vector<std::string>{"T", "", "42"}));
}

// The steps are called one at a time to show where the error arises: head and layers read without
// trouble, and ConvertFeatures() fails inside the record, naming the feature whose id it had
// already read.
TEST_F(VctReaderTest, TruncatedRecordIsAnError) {
  WriteFile(dir_.File("t.vct"), Head(0) + kTable + "PointBegin\n3\nP1\nTowns\n");
  CaptureExporter e(dir_.File("t.vct"), dir_.File("out"));
  ASSERT_EQ(e.ReadVctHeader(), 0);
  e.ReadVctLayers();
  try {
    e.ConvertFeatures();
    FAIL() << "no error";
  } catch (const FormatError& err) {
    EXPECT_NE(std::string(err.what()).find("t.vct"), std::string::npos);
    EXPECT_NE(std::string(err.what()).find("feature 3"), std::string::npos);
  }
}

// A width or decimals of a billion made every writer run for hours.
TEST_F(VctReaderTest, HugeFieldWidthOrDecimalsIsAnError) {
  for (const char* field : {"NAME,Char,999999999", "AREA,Float,14,999999999"}) {
    SCOPED_TRACE(field);
    WriteFile(dir_.File("t.vct"), Head(0) +
                                      "FeatureCodeBegin\nP1,Towns,Point,0,TA,0\nFeatureCodeEnd\n"
                                      "TableStructureBegin\nTA,1\n" +
                                      field + "\nTableStructureEnd\n" + kPoints);
    CaptureExporter e(dir_.File("t.vct"), dir_.File("out"));
    try {
      e.ReadVctHeader();
      e.ReadVctLayers();
      FAIL() << "no error";
    } catch (const FormatError& err) {
      EXPECT_NE(std::string(err.what()).find("t.vct:19: the field"), std::string::npos)
          << err.what();
      EXPECT_NE(std::string(err.what()).find("999999999"), std::string::npos) << err.what();
    }
  }
}

// An empty target path turns the hooks off but leaves the three reading steps usable, even with
// layers and points present.
TEST_F(VctReaderTest, EmptyTargetPathRunsNoHook) {
  WriteFile(dir_.File("in.vct"), Head(0) + kTable + kPoints);
  CaptureExporter e(dir_.File("in.vct"), "");
  ASSERT_EQ(e.ReadVctHeader(), 0);
  e.ReadVctLayers();
  e.ConvertFeatures();
  EXPECT_TRUE(e.calls.empty());
}

TEST(VctReaderFile, MissingFileIsAFileError) {
  // Construction stands outside EXPECT_THROW, so it must accept a path that does not exist; the
  // failure belongs to ReadVctHeader().
  CaptureExporter e("/nonexistent/dir/x.vct", "out");
  EXPECT_THROW(e.ReadVctHeader(), FileError);
}

}  // namespace
}  // namespace vecconv::test
