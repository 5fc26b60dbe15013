// The NREDIS pipelines: hub -> NREDIS -> hub keeps every feature, ring, label point and row; the
// layout the writer gives; sources the writer did not write; failures; the data mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "TestUtil.h"
#include "formats/nredis/NredisFormat.h"
#include "formats/nredis/Nsii2Vct.h"
#include "formats/nredis/Vct2Nsii.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "platform/TextFile.h"
#include "vct/VctReader.h"
#include "vct/VctText.h"

namespace vecconv {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// 道路 一: a GBK layer code with a blank inside.
const std::string kGbkCode = "\xb5\xc0\xc2\xb7 \xd2\xbb";
// 镕: GBK, outside GB2312.
const std::string kRong = "\xe9\x46";

// Builds a hub header where only the topology level varies. The text stops right after the HeadEnd
// line, so a caller starts its next section with a line break of its own. ScaleM and Projection
// are here because the round trip compares them, and the writer test looks for "ScaleM: 500" with
// its blank kept, while Dim and Topo lose theirs.
std::string Head(int topo) {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: " +
         std::to_string(topo) +
         "\nMinX: 0\nMinY: 0\nMaxX: 10\nMaxY: 10\nScaleM: 500\nProjection: Gauss\nSpheroid: "
         "Krasovsky\nParameters: 117\nDate: 2024\nSeparator: ,\nHeadEnd\n";
}

std::string Rec(long id, const std::string& code, const std::string& body) {
  return std::to_string(id) + "\n" + code + "\n" + code + "\n" + body + "\n";
}

// No topology: every point type, a plain and a composed line, a polygon with an island, an
// annotation, a table-only layer, GBK codes and values with blanks, a quoted value.
const std::string kTopo0 =
    Head(0) + "\nFeatureCodeBegin\nP1,P1,Point,0,P1,0\n" + kGbkCode + "," + kGbkCode + ",Line,0," +
    kGbkCode +
    ",0\nA1,A1,Polygon,0,A1,0\nT1,T1,Annotation,0,T1,0\nTAB,TAB,,0,TAB,0\nFeatureCodeEnd\n\n"
    "TableStructureBegin\nP1,2\nNAME,Char,20\nH,Float,10,2\n" +
    kGbkCode +
    ",1\nNAME,Char,20\nA1,1\nNAME,Char,20\nTAB,1\nV,Integer,5\nTableStructureEnd\n\n"
    "PointBegin\n" +
    Rec(1, "P1", "1\n1.5,2.5\n") + Rec(2, "P1", "2\n3,4\n") + Rec(3, "P1", "3\n5,6\n7,8\n") +
    "PointEnd\n\nLineBegin\n" + Rec(10, kGbkCode, "1\n3\n0,0\n1,1\n2,0\n") +
    Rec(11, kGbkCode, "100\n10\n1,2,3,4,5,6,7,8\n9,10\n") + "LineEnd\n\nPolygonBegin\n" +
    Rec(20, "A1", "5,5\n5\n0,0\n10,0\n10,10\n0,10\n0,0\n4\n4,4\n6,4\n6,6\n4,4\n0\n") +
    Rec(21, "A1", "1,1\n4\n0,0\n2,0\n2,2\n0,0\n0\n") + "PolygonEnd\n\nAnnotationBegin\n" +
    Rec(30, "T1",
        "\xcb\xce\xcc\xe5\n3\n400,0,F\n2.5,3\n0.5\nRiver " + kRong + " text\n2\n1,2,0\n3,4,45\n") +
    "AnnotationEnd\n\nAttributeBegin\n\nP1\n1,\"a,b\",1.50\n2," + kRong +
    " blank ,2.00\n3,x,3.00\nTableEnd\n\n" + kGbkCode + "\n10,r 1\n11,r 2\nTableEnd\n\nA1\n20," +
    kRong + "\nTableEnd\n\nTAB\n99,7\n98,8\nTableEnd\n\nT1\n30,t\nTableEnd\nAttributeEnd\n";

// Full topology: node lines, polygons by line ids (more than eight, a ring break), a point of
// type 2, two line layers whose records interleave, a polygon layer without polygons.
const std::string kTopo2 =
    Head(2) +
    "\nFeatureCodeBegin\nP,P,Point,0,P,0\nL,L,Line,0,L,0\nL2,L2,Line,0,L2,0\nA,A,Polygon,0,A,0\n"
    "E,E,Polygon,0,E,0\nFeatureCodeEnd\n\nTableStructureBegin\nL,1\nN,Integer,4\n"
    "TableStructureEnd\n\nPointBegin\n" +
    Rec(1, "P", "2\n3,4\n") + "PointEnd\n\nLineBegin\n" +
    Rec(5, "L", "1\n2\n0,0\n1,0\n1\n2\n0\n7\n") +
    Rec(6, "L2", "2\n3\n1,0\n1.5,0.5\n1,1\n2\n3\n7\n0\n") +
    Rec(8, "L", "100\n2\n5,-6\n1\n3\n7\n0\n") + Rec(9, "L", "1\n2\n1,1\n0,0\n3\n1\n0\n7\n") +
    "LineEnd\n\nPolygonBegin\n" + Rec(7, "A", "0.5,0.5\n10\n5,6,-8,9,0,5,6,-8\n9,5\n") +
    "PolygonEnd\n\nAttributeBegin\n\nL\n5,1\n6,2\n9,3\nTableEnd\nAttributeEnd\n";

// A hub file read fully into memory for comparison. Each row holds its id as text first and then
// its values; a layer whose table gives no rows has no key in the map.
struct Hub {
  VctHeader head;
  std::vector<VctRecord> records;                                     // by section and id
  std::map<std::string, std::vector<std::vector<std::string>>> rows;  // by layer code
};

// Reads the features first, then the tables layer by layer. A function that returns a value cannot
// use ASSERT, so a failed Open is recorded as a failure and reading still goes on.
Hub ReadHub(const std::string& path) {
  VctReader in(path);
  EXPECT_TRUE(in.Open());
  Hub hub;
  hub.head = in.header();
  VctRecord r;
  while (in.Next(r)) hub.records.push_back(r);
  std::sort(hub.records.begin(), hub.records.end(), [](const VctRecord& a, const VctRecord& b) {
    return std::tie(a.section, a.id) < std::tie(b.section, b.id);
  });
  for (const LayerEntry& layer : in.layers()) {
    in.ForEachRow(layer, [&](long id, std::string_view values) {
      // The values arrive as views, so the row keeps its own copies as strings.
      std::vector<std::string> row{std::to_string(id)};
      AttributeValues tok(values, in.header().separator);
      std::string_view v;
      while (tok.Next(v)) row.emplace_back(v);
      // Rows are not sorted: they stay in file order, so the comparison also proves that 99 still
      // comes before 98 in the table TAB.
      hub.rows[layer.code].push_back(row);
    });
  }
  return hub;
}

void ExpectSameFeatures(const Hub& a, const Hub& b) {
  EXPECT_EQ(a.head.topo, b.head.topo);
  EXPECT_EQ(a.head.scaleM, b.head.scaleM);
  EXPECT_EQ(a.head.projection, b.head.projection);
  EXPECT_EQ(a.head.maxX, b.head.maxX);
  // The loop indexes both vectors by the same i, so unequal sizes must stop here. ASSERT leaves
  // this helper only, not the test that called it, and the rows are then not compared.
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const VctRecord &x = a.records[i], &y = b.records[i];
    SCOPED_TRACE("feature " + std::to_string(x.id));
    EXPECT_EQ(x.section, y.section);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.code, y.code);
    EXPECT_EQ(x.layerName, y.layerName);
    EXPECT_EQ(x.pointType, y.pointType);
    EXPECT_EQ(std::tie(x.x, x.y, x.x2, x.y2), std::tie(y.x, y.y, y.x2, y.y2));
    EXPECT_EQ(x.lineType, y.lineType);
    EXPECT_EQ(x.coords, y.coords);
    EXPECT_EQ(std::tie(x.fromNode, x.toNode, x.leftPolygon, x.rightPolygon),
              std::tie(y.fromNode, y.toNode, y.leftPolygon, y.rightPolygon));
    EXPECT_EQ(x.arcIds, y.arcIds);
    EXPECT_EQ(x.rings, y.rings);
    EXPECT_EQ(x.annotation.text, y.annotation.text);
    EXPECT_EQ(x.annotation.fontName, y.annotation.fontName);
    EXPECT_EQ(x.annotation.anchors, y.annotation.anchors);
    EXPECT_EQ(x.annotation.charHeight, y.annotation.charHeight);
  }
  EXPECT_EQ(a.rows, b.rows);
}

// Calls a pipeline the way a command line would: program name, source, target and a closing null
// pointer that is not counted in the 3. Exceptions pass through to the caller, which is how the
// failure tests see them.
int Convert(int (*pipeline)(int, const char* const[]), const char* name, const std::string& from,
            const std::string& to) {
  const char* argv[] = {name, from.c_str(), to.c_str(), nullptr};
  return pipeline(3, argv);
}

// Drops each carriage return so that expected text can be written with plain line feeds. A test
// that cares about the line ends has to look at the raw bytes before this call.
std::string Lf(const std::string& crlf) {
  std::string out;
  for (char c : crlf)
    if (c != '\r') out += c;
  return out;
}

// The sample is held by pointer, so it must outlive the tests; both cases point at constants of
// this file.
struct RoundTripCase {
  const char* name;
  const std::string* vct;
  std::size_t features;
};

class NredisRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The chain is in.vct to a.nsi to b.vct to c.nsi. The hubs are compared by content, since the
// hand-written source is not laid out as the pipelines write it; the two NREDIS files both come
// from the writer and can be compared byte for byte.
TEST_P(NredisRoundTrip, KeepsEveryFeatureRingLabelAndRow) {
  ScratchDir dir;
  std::string in = dir.File("in.vct"), nsi = dir.File("a.nsi"), back = dir.File("b.vct"),
              again = dir.File("c.nsi");
  WriteFile(in, *GetParam().vct);
  ASSERT_EQ(Convert(&Vct2Nsii, "VCT2NSII", in, nsi), 0);
  ASSERT_EQ(Convert(&Nsii2Vct, "NSII2VCT", nsi, back), 0);
  Hub source = ReadHub(in), result = ReadHub(back);
  // Checked against a fixed number, because two hubs that both came out empty would compare as
  // equal.
  EXPECT_EQ(source.records.size(), GetParam().features);
  ExpectSameFeatures(source, result);
  // What the pipelines write they read back to the same bytes.
  ASSERT_EQ(Convert(&Vct2Nsii, "VCT2NSII", back, again), 0);
  EXPECT_EQ(ReadFile(nsi), ReadFile(again));
}

// The counts are those of the samples: kTopo0 has 3 points, 2 lines, 2 polygons and 1 annotation,
// which makes 8; kTopo2 has 1 point, 4 lines and 1 polygon, which makes 6.
const RoundTripCase kRoundTrips[] = {
    {"no_topology", &kTopo0, 8},
    {"full_topology", &kTopo2, 6},
};

INSTANTIATE_TEST_SUITE_P(Nredis, NredisRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the written text itself, which the round trip cannot do: a reader and a writer that
// shared the same wrong layout would still agree with each other.
TEST(Vct2Nsii, HeadBlocksLabelsAndSectionOrder) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), kTopo2);
  ASSERT_EQ(Convert(&Vct2Nsii, "VCT2NSII", dir.File("in.vct"), dir.File("out.nsi")), 0);
  std::string raw = ReadFile(dir.File("out.nsi"));
  EXPECT_NE(raw.find("\r\n"), std::string::npos);
  std::string text = Lf(raw);
  // The line breaks around each text make it match a whole line, so the exact spacing after the
  // colon counts.
  for (const char* line : {"\nDataMark:NREDIS.VECTOR\n", "\nDim:2\n", "\nTopo:2\n",
                           "\nSeparator:,\n", "\nScaleM: 500\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Each line layer's block holds its own lines only, in file order; the composed line keeps
  // its count and ids; nodes follow with Topo 2.
  EXPECT_NE(text.find("\nL\nL\nLine\n\n5\n1\n2\n0.000000,0.000000\n1.000000,0.000000\n1\n2\n0\n7\n"
                      "\n8\n100\n2\n5,-6\n1\n3\n7\n0\n\n9\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nL2\nL2\nLine\n\n6\n2\n3\n"), std::string::npos);
  // The type 2 point keeps its coordinate line under Topo 2.
  EXPECT_NE(text.find("\nP\nP\nPoint\n\n1\n2\n3.000000,4.000000\n\nLayerEnd\n"), std::string::npos);
  // Ten polygon line ids: eight to a line.
  EXPECT_NE(text.find("\n7\n10\n5,6,-8,9,0,5,6,-8\n9,5\n\nLayerEnd\n"), std::string::npos);
  // The empty polygon layer has a block and contributes LabelLayerEnd only.
  EXPECT_NE(text.find("LabelBegin\nA\nA\n\n1\n7\n0.500000,0.500000\n\nLabelLayerEnd\n\n"
                      "LabelLayerEnd\n\nLabelEnd\n"),
            std::string::npos);
  std::size_t features = text.find("\nFeatureBegin\n"), labels = text.find("\nLabelBegin\n"),
              attributes = text.find("\nAttributeBegin\n");
  EXPECT_LT(text.find("\nTableStructureEnd\n"), features);
  EXPECT_LT(features, labels);
  EXPECT_LT(labels, attributes);
  // NREDIS keeps points, lines and polygons as layer blocks of one feature section, so the hub's
  // own section names must not turn up.
  EXPECT_EQ(text.find("PointBegin"), std::string::npos);
  EXPECT_EQ(text.find("AnnotationBegin"), std::string::npos);  // the hub has none
}

TEST(Vct2Nsii, WithoutPolygonsAndWithAnnotations) {
  ScratchDir dir;
  std::string vct = Head(0) +
                    "\nFeatureCodeBegin\nP,P,Point,0,P,0\nT,T,Annotation,0,T,0\nFeatureCodeEnd\n\n"
                    "TableStructureBegin\nTableStructureEnd\n\nPointBegin\n" +
                    Rec(1, "P", "1\n1,1\n") + "PointEnd\n\nAnnotationBegin\n" +
                    Rec(2, "T", "F\n0\n400,0,F\n1,1\n0\nhi\n1\n1,1,0\n") +
                    "AnnotationEnd\n\nAttributeBegin\nAttributeEnd\n";
  WriteFile(dir.File("in.vct"), vct);
  ASSERT_EQ(Convert(&Vct2Nsii, "VCT2NSII", dir.File("in.vct"), dir.File("out.nsi")), 0);
  std::string text = Lf(ReadFile(dir.File("out.nsi")));
  EXPECT_NE(text.find("\nLabelBegin\nLabelEnd\n"), std::string::npos);
  // The annotation layer has no block; its features come last, in their own section.
  std::size_t begin = text.find("\nFeatureBegin\n"), end = text.find("\nFeatureEnd\n");
  // The cut ends before the line break that leads to FeatureEnd, so the expected text ends at
  // LayerEnd. Comparing the whole section shows that nothing stands in it beside the block of P.
  EXPECT_EQ(text.substr(begin, end - begin),
            "\nFeatureBegin\n\nP\nP\nPoint\n\n1\n1\n1.000000,1.000000\n\nLayerEnd");
  EXPECT_LT(text.find("\nAttributeEnd\n"), text.find("\nAnnotationBegin\n2\nT\nT\nF\n"));
}

// A header in NREDIS form.
std::string NsiHead(const std::string& topoLine) {
  // The topology line is passed in whole, with its line break, as "Topo:2\n"; an empty string
  // leaves the line out, and the reader then reports 0.
  return "HeadBegin\nDataMark:NREDIS.VECTOR\nVerSion: 1.0\nUnit: M\nDim:2\n" + topoLine +
         "MinX: 0\nMinY: 0\nMaxX: 10\nMaxY: 10\nSeparator:,\nHeadEnd\n";
}

// Layer A has one text field and R has no table. The blocks and rows of the tests below use these
// codes.
const std::string kNsiTables =
    "\nFeatureCodeBegin\nA,A,Polygon,0,A,0\nR,R,Line,0,R,0\nFeatureCodeEnd\n\n"
    "TableStructureBegin\nA,1\nNAME,Char,10\nTableStructureEnd\n\n";

// Files the writer did not write: no Topo line, polygons with one ring and no terminator,
// labels in another order whose lines begin with other polygons' ids, a layer name and a
// coordinate line with blanks.
TEST(Nsii2Vct, ReadsForeignLayouts) {
  ScratchDir dir;
  // In a label record the first line is a running number and the second the polygon id. Label 1
  // belongs to polygon 2 and gives it 1,9; label 2 belongs to polygon 1 and gives it 2,7. Matching
  // by the first line, or by position in the block, would swap the points or miss them.
  std::string nsi = NsiHead("") + kNsiTables +
                    "FeatureBegin\n\nA\nA\nPolygon\n\n2\n4\n0,0\n1,0\n1,1\n0,0\n\n"
                    "1\n4\n5, 5\n6,5\n6,6\n5,5\n\nLayerEnd\n\nR\nMain Roads 1\nLine\n\n"
                    "3\n1\n2\n1.5, 2.5\n3,4\nLayerEnd\nFeatureEnd\n\n"
                    "LabelBegin\nA\nA\n\n1\n2\n1,9\n\n2\n1\n2,7\n\nLabelLayerEnd\n\nLabelEnd\n\n"
                    "AttributeBegin\n\nA\n1,one\n2,two\nTableEnd\nAttributeEnd\n";
  WriteFile(dir.File("in.nsi"), nsi);
  testing::internal::CaptureStdout();
  int result = Convert(&Nsii2Vct, "NSII2VCT", dir.File("in.nsi"), dir.File("out.vct"));
  // The capture is closed before the assertion, so a failing conversion does not leave the output
  // redirected for later tests.
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, 0);
  EXPECT_NE(printed.find("Path = "), std::string::npos);
  EXPECT_NE(printed.find("Top = 0\n"), std::string::npos);
  Hub hub = ReadHub(dir.File("out.vct"));
  EXPECT_EQ(hub.head.topo, 0);
  EXPECT_EQ(hub.head.dataMark, "CNSDTF-VCT");
  ASSERT_EQ(hub.records.size(), 3u);
  // ReadHub has sorted the records: the line section comes before the polygons, and polygon 1
  // before 2 although the source lists 2 first.
  const VctRecord &line = hub.records[0], &p1 = hub.records[1], &p2 = hub.records[2];
  EXPECT_EQ(line.layerName, "Main Roads 1");
  EXPECT_EQ(line.coords, (std::vector<double>{1.5, 2.5, 3, 4}));
  EXPECT_EQ(p1.id, 1);
  EXPECT_EQ(std::make_pair(p1.x, p1.y), std::make_pair(2.0, 7.0));
  EXPECT_EQ(p1.rings, (std::vector<std::vector<double>>{{5, 5, 6, 5, 6, 6, 5, 5}}));
  EXPECT_EQ(std::make_pair(p2.x, p2.y), std::make_pair(1.0, 9.0));
  EXPECT_EQ(p2.rings.size(), 1u);
  EXPECT_EQ(hub.rows["A"], (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}}));
}

TEST(Nsii2Vct, TopoTwoCarriesNodeLines) {
  ScratchDir dir;
  // With Topo 2 four more lines follow the coordinates: from node 4, to node 5, left polygon 6 and
  // right polygon 0.
  std::string nsi = NsiHead("Topo:2\n") + kNsiTables +
                    "FeatureBegin\n\nR\nR\nLine\n\n3\n1\n2\n0,0\n1,1\n4\n5\n6\n0\n\nLayerEnd\n"
                    "FeatureEnd\n\nLabelBegin\nLabelEnd\n\nAttributeBegin\nAttributeEnd\n";
  WriteFile(dir.File("in.nsi"), nsi);
  testing::internal::CaptureStdout();
  ASSERT_EQ(Convert(&Nsii2Vct, "NSII2VCT", dir.File("in.nsi"), dir.File("out.vct")), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Top = 2\n"), std::string::npos);
  Hub hub = ReadHub(dir.File("out.vct"));
  ASSERT_EQ(hub.records.size(), 1u);
  EXPECT_EQ(std::tie(hub.records[0].fromNode, hub.records[0].toNode, hub.records[0].leftPolygon,
                     hub.records[0].rightPolygon),
            std::make_tuple(4L, 5L, 6L, 0L));
}

// A complete source text and a part of the message it must cause.
struct FailureCase {
  const char* name;
  std::string nsi;
  const char* message;
};

class Nsii2VctFailure : public ::testing::TestWithParam<FailureCase> {};

// The message must name the source file as well as the fault. An exception of another type is not
// caught here and fails the test.
TEST_P(Nsii2VctFailure, NamesFileAndLeavesNoTarget) {
  ScratchDir dir;
  WriteFile(dir.File("in.nsi"), GetParam().nsi);
  testing::internal::CaptureStdout();
  try {
    Convert(&Nsii2Vct, "NSII2VCT", dir.File("in.nsi"), dir.File("out.vct"));
    ADD_FAILURE() << "no error";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("in.nsi")), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  // The text is not needed, but the call ends the capture on both paths.
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct")));
  // Only in.nsi may be left in the directory, so an unfinished output under another name would be
  // noticed too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// One polygon with the id 1, which kLabels gives its label point. With the header, the tables and
// kRows these are the parts of a source; each failure case leaves one out or replaces it.
const std::string kBlock =
    "FeatureBegin\n\nA\nA\nPolygon\n\n1\n4\n0,0\n1,0\n1,1\n0,0\n\nLayerEnd\n"
    "FeatureEnd\n";
const std::string kLabels = "LabelBegin\nA\nA\n\n1\n1\n0,0\n\nLabelLayerEnd\nLabelEnd\n";
const std::string kRows = "AttributeBegin\nAttributeEnd\n";

// These strings are put together at program start, from top to bottom of the file, so the parts
// they use must stay defined above. Note the pair block_cut_short and record_cut_short: both
// promise 5 points and give one, but the first ends the file there, while the second closes its
// block and section, so the fault is found in the record.
const FailureCase kFailures[] = {
    {"no_feature_section", NsiHead("") + kNsiTables + kLabels + kRows, "no FeatureBegin"},
    {"no_label_section", NsiHead("") + kNsiTables + kBlock + kRows, "no LabelBegin"},
    {"no_attribute_section", NsiHead("") + kNsiTables + kBlock + kLabels, "no AttributeBegin"},
    {"no_table_structure",
     NsiHead("") + "FeatureCodeBegin\nFeatureCodeEnd\n" + kBlock + kLabels + kRows,
     "no TableStructureBegin"},
    {"label_missing",
     NsiHead("") + kNsiTables + kBlock +
         "LabelBegin\nA\nA\n\n1\n9\n0,0\nLabelLayerEnd\nLabelEnd\n" + kRows,
     "no label point for polygon 1"},
    {"block_cut_short", NsiHead("") + kNsiTables + "FeatureBegin\n\nR\nR\nLine\n\n3\n1\n5\n0,0\n",
     "ends inside the feature section"},
    {"block_without_layer_end",
     NsiHead("") + kNsiTables + "FeatureBegin\n\nR\nR\nLine\n\n3\n1\n1\n0,0\n\nFeatureEnd\n" +
         kLabels + kRows,
     "the block of the layer R has no LayerEnd line"},
    {"record_cut_short",
     NsiHead("") + kNsiTables +
         "FeatureBegin\n\nR\nR\nLine\n\n3\n1\n5\n0,0\nLayerEnd\nFeatureEnd\n" + kLabels + kRows,
     "ends inside the line record"},
    {"negative_count",
     NsiHead("") + kNsiTables + "FeatureBegin\n\nR\nR\nLine\n\n3\n1\n-5\nLayerEnd\nFeatureEnd\n" +
         kLabels + kRows,
     "negative"},
};

INSTANTIATE_TEST_SUITE_P(Nredis, Nsii2VctFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks of every kind long enough for many pieces, with records that do not stand after a
// blank line, blank lines inside records and in runs, padded numbers and a polygon of two rings;
// `fault` replaces the record body of one feature in the middle of the line block, `labelFault`
// drops one label. The rows, many blocks' worth, have quoted and empty values and, with
// `rowsUnordered`, ids out of order.
std::string PiecesSource(const std::string& fault, bool labelFault, bool rowsUnordered = false) {
  std::string points = "\nP\nP\nPoint\n", lines = "\nR\nRoads\nLine\n", areas = "\nA\nA\nPolygon\n",
              labels = "LabelBegin\nA\nA\n", rows = "AttributeBegin\n\nA\n";
  for (int i = 1; i <= 120; ++i) {
    // The value differs from record to record, so a piece written twice, lost or out of place
    // changes the result: 20 gives 3.20 and 61 gives 10.61.
    const std::string id = std::to_string(i), v = std::to_string(i % 17) + "." + id;
    // Multiples of 9 follow the record before them with no blank line; other multiples of 5 come
    // after a run of blank lines, one of them holding blanks. 45 counts as a multiple of 9.
    const std::string gap = i % 9 == 0 ? "" : i % 5 == 0 ? "\n  \n\n" : "\n";
    points +=
        gap + id + "\n" + (i % 4 == 0 ? "3\n" + v + ",1\n2," + v : "1\n " + v + " , 2") + "\n";
    // A blank line inside a record: a piece cut there does not start on a record.
    std::string line = "1\n3\n0," + v + (i % 7 == 0 ? "\n\n" : "\n") + "1,1\n" + v + ",0\n";
    if (i == 61 && !fault.empty()) line = fault;
    lines += gap + id + "\n" + line;
    areas += gap + id + "\n4\n0,0\n" + v + ",0\n1,1\n0,0\n" +
             (i % 3 == 0 ? "4\n5,5\n6,5\n6,6\n5,5\n0\n" : "0\n");
    if (!(labelFault && i == 77)) labels += "\n" + id + "\n" + id + "\n" + v + ",0.5\n";
    // Unordered rows swap ids in pairs: 10 becomes 120 and 120 becomes 10, 60 becomes 70 and 70
    // becomes 60. Each id still occurs once, so only the order changes.
    const int row = rowsUnordered && i % 10 == 0 ? 130 - i : i;
    rows += std::to_string(row) + (i % 11 == 0   ? ",\n"
                                   : i % 13 == 0 ? ",\"a,\"\"b\"\"\"\n"
                                                 : ",n" + v + "\n");
  }
  // The polygon block closes with LayerEnd directly after its last record, the other two after a
  // blank line.
  return NsiHead("") + kNsiTables + "FeatureBegin\n" + points + "\nLayerEnd\n" + areas +
         "LayerEnd\n" + lines + "\nLayerEnd\nFeatureEnd\n\n" + labels +
         "\nLabelLayerEnd\nLabelEnd\n\n" + rows + "TableEnd\nAttributeEnd\n";
}

// With three threads or more the blocks are read in pieces on workers and the rows ahead on a
// thread of their own: the hub, the messages and the first fault (a fault in the middle of a piece,
// a label missing) are those of one thread at every thread count.
TEST(Nsii2Vct, PiecesOnWorkersGiveWhatOneThreadGives) {
  struct Case {
    const char* name;
    std::string nsi;
    bool wholePieces;  // every piece read on a worker
  };
  const Case cases[] = {
      {"clean", PiecesSource("", false), true},
      {"negative_count", PiecesSource("1\n-3\n0,0\n", false), false},
      {"count_beyond_the_record", PiecesSource("1\n9\n0,0\n", false), false},
      {"label_missing", PiecesSource("", true), false},
      {"rows_unordered", PiecesSource("", false, true), true},
  };
  // The piece size outlives a single conversion, so it is kept here and put back after each run;
  // otherwise later tests would run with pieces of 64 bytes.
  const std::size_t pieceBytes = NredisPieceBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One directory serves the runs of a case, because the messages name the source file and must
    // be equal between thread counts.
    ScratchDir dir;
    WriteFile(dir.File("in.nsi"), c.nsi);
    std::string first;
    // One thread has to come first: its result is what the other runs are compared with.
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      SetConversionThreads(threads);
      SetNredisPieceBytes(64);
      std::string got;
      testing::internal::CaptureStdout();
      try {
        Convert(&Nsii2Vct, "NSII2VCT", dir.File("in.nsi"), dir.File("out.vct"));
        got = ReadFile(dir.File("out.vct"));
      } catch (const FormatError& e) {
        // A failing run is reduced to its line number and message, so a different first fault
        // shows up as a difference in the text.
        got = std::to_string(e.line()) + ": " + e.what();
      }
      std::string printed = testing::internal::GetCapturedStdout();
      SetConversionThreads(0);
      SetNredisPieceBytes(pieceBytes);
      // The printed text counts as part of the result from the Top line on. That line must have
      // been printed even in a run that fails later, since substr throws when the search finds
      // nothing.
      got += printed.substr(printed.find("\nTop"));
      if (threads == 1) first = got;
      // EXPECT_TRUE with a short extract keeps a failure readable; EXPECT_EQ would print both
      // files.
      EXPECT_TRUE(got == first) << got.substr(0, 200);
      if (threads == 8) {
        // Shows that the workers really took part, as equal output alone would also come from a
        // run on one thread. A source with a fault has a lower bound, because not each of its
        // pieces is read on a worker.
        EXPECT_GT(NredisPiecesWritten(), c.wholePieces ? 40u : 2u);
      }
    }
  }
}

// These refusals return 1 and do not throw. The printed text is compared as a whole, so nothing
// else, such as the Path line, may be printed before it.
TEST(Nsii2Vct, RefusedCallsPrintTheirMessage) {
  ScratchDir dir;
  WriteFile(dir.File("vct.nsi"), kTopo0);
  const char* one[] = {"NSII2VCT", nullptr};
  struct Call {
    int argc;
    std::vector<std::string> args;
    const char* printed;
  };
  const Call calls[] = {
      {1, {}, "Wanting Command Parameter!\n"},
      {3, {dir.File("missing.nsi"), dir.File("o.vct")}, "File Can't Open!\n"},
      {3, {dir.File("vct.nsi"), dir.File("o.vct")}, "File isn't Vct!\n"},
  };
  for (const Call& call : calls) {
    testing::internal::CaptureStdout();
    int result;
    if (call.argc == 1) {
      result = Nsii2Vct(1, one);
    } else {
      result = Convert(&Nsii2Vct, "NSII2VCT", call.args[0], call.args[1]);
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), call.printed);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.vct")));
}

// This direction reports differently from Nsii2Vct: a missing argument, a missing source or a
// target that cannot be created throws FatalError, a wrong data mark returns 1, and a damaged hub
// throws FormatError.
TEST(Vct2Nsii, FailuresEndAsFatalOrOne) {
  ScratchDir dir;
  const char* one[] = {"VCT2NSII", nullptr};
  EXPECT_THROW(Vct2Nsii(1, one), FatalError);
  try {
    Convert(&Vct2Nsii, "VCT2NSII", dir.File("missing.vct"), dir.File("o.nsi"));
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.vct"), std::string::npos);
  }
  WriteFile(dir.File("in.vct"), kTopo0);
  try {
    Convert(&Vct2Nsii, "VCT2NSII", dir.File("in.vct"), dir.File("no/such/dir/o.nsi"));
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("o.nsi"), std::string::npos);
  }
  WriteFile(dir.File("nsi.vct"), NsiHead("") + kNsiTables);
  EXPECT_EQ(Convert(&Vct2Nsii, "VCT2NSII", dir.File("nsi.vct"), dir.File("o.nsi")), 1);
  // A hub cut short inside a section leaves no target.
  WriteFile(dir.File("cut.vct"), kTopo0.substr(0, kTopo0.find("LineEnd")));
  // The text is cut just before LineEnd, so the line records are whole and only the end of their
  // section is absent.
  EXPECT_THROW(Convert(&Vct2Nsii, "VCT2NSII", dir.File("cut.vct"), dir.File("o.nsi")), FormatError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.nsi")));
}

TEST(NredisDataMark, FoundOnlyInTheFirst512Bytes) {
  ScratchDir dir;
  // A blank after the colon and a carriage return are accepted, and the NREDIS name in a
  // Projection line does not count as the mark. In the fifth case the 10 bytes of the first line,
  // 520 blanks and a line break put DataMark at byte 531, past the limit.
  const std::pair<std::string, nredis::TextKind> cases[] = {
      {"HeadBegin\nDataMark:NREDIS.VECTOR\n", nredis::TextKind::Nredis},
      {"HeadBegin\r\nDataMark: NREDIS.VECTOR\r\n", nredis::TextKind::Nredis},
      {"HeadBegin\nDataMark: CNSDTF-VCT\n", nredis::TextKind::Vct},
      {"HeadBegin\nDataMark:CNSDTF-VCT\nProjection: NREDIS.VECTOR\n", nredis::TextKind::Vct},
      {"HeadBegin\n" + std::string(520, ' ') + "\nDataMark:NREDIS.VECTOR\n",
       nredis::TextKind::Unknown},
      {"HeadBegin\nVerSion: 1.0\n", nredis::TextKind::Unknown},
  };
  for (const auto& [text, kind] : cases) {
    WriteFile(dir.File("f"), text);
    EXPECT_EQ(nredis::ReadDataMark(dir.File("f")), kind) << text;
  }
  // A file that cannot be opened gives Unknown and no exception, the same answer as a file without
  // a mark.
  EXPECT_EQ(nredis::ReadDataMark(dir.File("missing")), nredis::TextKind::Unknown);
}

}  // namespace
}  // namespace vecconv
