// The VCT writer: layout, passes, ids, attribute rows and the head bounds, and a written file
// read back by the reader.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "platform/FileSystem.h"
#include "vct/VctTestSupport.h"

namespace vecconv::test {
namespace {

using Feature = ReplayImporter::Feature;

// Builds a layer whose name and table name are both the code, which is why the expected texts
// repeat it, as in "P,P,Point,0,P,0". The id base defaults to 0, so the first feature numbered by
// the writer gets id 1.
LayerEntry Layer(std::string code, GeometryKind kind, std::vector<FieldDef> fields = {},
                 long idBase = 0) {
  LayerEntry l;
  l.code = code;
  l.name = code;
  l.tableName = code;
  l.kind = kind;
  l.idBase = idBase;
  l.fields = std::move(fields);
  return l;
}

// The output width and decimals mirror the declared ones. A test that fills a FieldDef by other
// means has to set both pairs itself, as the round trip below does.
FieldDef Field(std::string name, char type, int width, int decimals = 0) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  f.outputWidth = width;
  f.outputDecimals = decimals;
  return f;
}

// The values hold one text per field of the layer, in field order. The kind is fixed here and has
// to agree with that of the layer the feature is listed under.
Feature Point(long number, double x, double y, std::vector<std::string> values) {
  Feature f;
  f.kind = kKindPoint;
  f.number = number;
  f.x = x;
  f.y = y;
  f.values = std::move(values);
  return f;
}

class VctWriterTest : public ::testing::Test {
 protected:
  // Runs the importer in the order the writer needs, layers prepared first and the file written
  // after, and returns the bytes of the finished file. The comma is set here because the expected
  // attribute rows are spelled with it.
  std::string Write(ReplayImporter& importer) {
    importer.PrepareLayers();
    importer.separator = ',';
    importer.WriteVct();
    std::string text = ReadFile(path_);
    // The Date line carries the year of writing.
    auto date = text.find("Date: ");
    // Skips the six characters of "Date: " and overwrites the four digits of the year, so the
    // expected text holds in any year. Only the returned string changes; the file on disk keeps
    // its real date.
    if (date != std::string::npos) text.replace(date + 6, 4, "YYYY");
    return text;
  }
  ScratchDir dir_;
  // Has to stay below dir_: members are initialised in order of declaration, and this initialiser
  // already calls dir_.File.
  std::string path_ = dir_.File("out.vct");
};

// Compares the whole file in one piece, so a change in the order of sections, in a blank line or
// in a number format fails here even where the narrower tests below would miss it.
TEST_F(VctWriterTest, WritesTheWholeLayout) {
  ReplayImporter imp("src", path_);
  // Four different bounds, so that swapped axes or a swapped minimum and maximum would show in the
  // head.
  imp.givenHead.minX = 1, imp.givenHead.minY = 2, imp.givenHead.maxX = 3, imp.givenHead.maxY = 4;
  // One field of each type letter used here. In the table structure 'C' keeps its width and 'F'
  // its width and decimals, while 'I', 'D' and 'B' show that the form differs by type: the date
  // and the boolean are written without a width.
  imp.givenLayers = {Layer("P", kKindPoint,
                           {Field("NAME", 'C', 6), Field("V", 'F', 10, 2), Field("N", 'I', 5),
                            Field("D", 'D', 8), Field("OK", 'B', 1)}),
                     Layer("E", kKindPolygon, {Field("NAME", 'C', 4)})};
  // The second layer has no features but is still listed and still gets an attribute block with no
  // rows. The value "3.5" comes out as 3.500000: six decimals, although the field declares two.
  imp.featuresOf = {{Point(1, 0.5, 1.25, {"ab", "3.5", "7", "20240101", "T"})}, {}};
  std::string expected = CrLf(
      "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: U\nDim: 2\nTopo: 2\n"
      "MinX:        1.000\nMinY:        2.000\nMaxX:        3.000\nMaxY:        4.000\n"
      "ScaleM: 10000\nProjection: \nSpheroid: \nParameters: \nDate: YYYY\nSeparator: ,\nHeadEnd\n"
      "\nFeatureCodeBegin\nP,P,Point,0,P,0\nE,E,Polygon,0,E,0\nFeatureCodeEnd\n"
      "\nTableStructureBegin\nP,5\nNAME,Char,6\nV,Float,10,2\nN,Integer,5\nD,Date\nOK,Boolean\n"
      "E,1\nNAME,Char,4\nTableStructureEnd\n"
      "\nPointBegin\n1\nP\nP\n1\n0.500000,1.250000\n\nPointEnd\n"
      "\nLineBegin\nLineEnd\n\nPolygonBegin\nPolygonEnd\n\nAnnotationBegin\nAnnotationEnd\n"
      "\nAttributeBegin\n\nP\n1,ab,3.500000,7,20240101,T\nTableEnd\n\nE\nTableEnd\nAttributeEnd\n");
  EXPECT_EQ(Write(imp), expected);
}

TEST_F(VctWriterTest, LinePartsComposedLinesAndLayersWithoutTable) {
  ReplayImporter imp("src", path_);
  // With topology 0 no node or polygon numbers follow the coordinates, so the expected line blocks
  // end right after their last point.
  imp.givenHead.topo = 0;
  Feature line;
  line.kind = kKindLine;
  line.parts = {{0, 0, 1, 1}, {2, 2, 3, 3, 4, 4}, {5, 5, 6, 6}};
  line.values = {"r"};
  Feature bare = line;
  bare.kind = kKindLineNoTable;
  bare.parts = {{0, 0, 9, 9}};
  Feature composed;
  composed.kind = kKindComposedLine;
  // Nine references, one more than fits on a line of eight, so the ninth has to wrap. The negative
  // one checks that the sign is kept.
  composed.arcIds = {1, -2, 3, 4, 5, 6, 7, 8, 9};
  composed.values = {"c"};
  // Only the first layer has an id base. The other two both start at id 1, since numbering begins
  // anew in each layer.
  imp.givenLayers = {Layer("L", kKindLine, {Field("N", 'C', 2)}, 65536),
                     Layer("B", kKindLineNoTable, {Field("N", 'C', 2)}),
                     Layer("C", kKindComposedLine, {Field("N", 'C', 2)})};
  imp.featuresOf = {{line}, {bare}, {composed}};
  std::string text = Write(imp);
  // Each part is a line of its own with its own copy of the row.
  for (const char* id : {"65537", "65538", "65539"})
    EXPECT_NE(text.find(CrLf(std::string("\n") + id + "\nL\nL\n1\n")), std::string::npos) << id;
  EXPECT_NE(text.find(CrLf("\nL\n65537,r\n65538,r\n65539,r\nTableEnd\n")), std::string::npos);
  // The layer without a table is listed but gets no attribute block.
  EXPECT_NE(text.find(CrLf("B,B,Line,0,B,0\n")), std::string::npos);
  // The fields of the layer stay in the table structure even though no rows are written for it.
  EXPECT_NE(text.find(CrLf("B,1\nN,Char,2\n")), std::string::npos);
  EXPECT_EQ(text.find(CrLf("\nB\nTableEnd")), std::string::npos);
  EXPECT_NE(text.find(CrLf("\n1\nB\nB\n1\n2\n0.000000,0.000000\n9.000000,9.000000\n\n")),
            std::string::npos);
  // Composed lines: ids eight to a line, in the one line section.
  EXPECT_NE(text.find(CrLf("\n1\nC\nC\n100\n9\n1,-2,3,4,5,6,7,8\n9\n\nLineEnd\n")),
            std::string::npos);
  // The first and the last occurrence are the same, so the plain and the composed lines of all
  // three layers share a single section.
  EXPECT_EQ(text.find("LineBegin"), text.rfind("LineBegin"));
}

// The four numbers after the coordinates are the two nodes, written as given, and then the two
// polygon numbers, which are translated. Polygon 1 becomes 0 in both rounds. Polygon 3 becomes 3 +
// 1000 = 1003 with the PAT.ADF layer, and 0 when there is no such layer to refer to.
TEST_F(VctWriterTest, TopologyNodesAndPolygonNumbers) {
  for (bool withPat : {false, true}) {
    ReplayImporter imp("src", path_);
    Feature line;
    line.kind = kKindLine;
    line.parts = {{0, 0, 1, 1}};
    line.nodes[0] = 4, line.nodes[1] = 5, line.nodes[2] = 1, line.nodes[3] = 3;
    line.values = {};
    imp.givenLayers = {Layer("L", kKindLine)};
    if (withPat) {
      imp.givenLayers.push_back(Layer("A", kKindPolygon, {}, 1000));
      // Layer() has set the table name to the code "A". It is replaced because the polygon numbers
      // depend on this table name; the code stays as it was.
      imp.givenLayers.back().tableName = "PAT.ADF";
    }
    imp.featuresOf = {{line}};
    std::string text = Write(imp);
    // Polygon 1 is the outside; others get the PAT.ADF layer's id base.
    std::string nodes = withPat ? "4\n5\n0\n1003\n" : "4\n5\n0\n0\n";
    EXPECT_NE(text.find(CrLf("1.000000,1.000000\n" + nodes + "\n")), std::string::npos) << withPat;
  }
}

TEST_F(VctWriterTest, BoundsFoundWhileReadingFeaturesReachTheHead) {
  struct Case {
    double minX, maxX;
  };
  // Same-length lines are patched in place; longer ones make the head be written again.
  for (Case c : {Case{10, 20}, Case{-123456789.5, 987654321.25}}) {
    ReplayImporter imp("src", path_);
    imp.givenLayers = {Layer("P", kKindPoint, {Field("N", 'I', 4)})};
    imp.featuresOf = {{Point(1, 5, 5, {"1"}), Point(2, 6, 6, {"2"})}};
    // The final bounds differ from those in givenHead and become known only after the head has
    // been written, which forces the writer to go back to it.
    imp.widenBounds = true;
    imp.lateMinX = c.minX, imp.lateMinY = 1, imp.lateMaxX = c.maxX, imp.lateMaxY = 2;
    std::string text = Write(imp);
    EXPECT_NE(
        text.find(StringPrintf("MinX: %12.3f\r\nMinY: %12.3f\r\nMaxX: %12.3f\r\nMaxY: %12.3f\r\n",
                               c.minX, 1.0, c.maxX, 2.0)),
        std::string::npos)
        << text.substr(0, 200);
    // The end of the file has to survive the rewriting of the head, so the last rows are checked
    // along with the bounds.
    EXPECT_NE(text.find(CrLf("\nP\n1,1\n2,2\nTableEnd\nAttributeEnd\n")), std::string::npos);
    // The temporary file beside the output must be gone once writing is done, whichever way the
    // head was updated.
    EXPECT_FALSE(FileExists(path_ + ".vecconv-part"));
  }
}

TEST_F(VctWriterTest, EmptyLayerAndValuesWithLineBreaks) {
  ReplayImporter imp("src", path_);
  Feature note;
  note.kind = kKindAnnotation;
  note.number = 1;
  note.annotation.fontName = "F";
  note.annotation.text = "";
  note.annotation.anchors = {1, 2, 0};
  // A row takes exactly one line of the file, so the line break inside the value has to come out
  // as a space, or the rest would read as another row.
  note.values = {"two\nlines"};
  imp.givenLayers = {Layer("P", kKindPoint, {Field("N", 'C', 8)}),
                     Layer("T", kKindAnnotation, {Field("N", 'C', 12)})};
  imp.featuresOf = {{}, {note}};
  std::string text = Write(imp);
  EXPECT_NE(text.find(CrLf("\nPointBegin\nPointEnd\n")), std::string::npos);
  EXPECT_NE(text.find(CrLf("\nP\nTableEnd\n")), std::string::npos);
  EXPECT_NE(text.find(CrLf("\nT\n1,two lines\nTableEnd\n")), std::string::npos);
  // The empty text is an empty line, and the reader takes it as the text.
  CaptureExporter back(path_, dir_.File("x"));
  ASSERT_TRUE(back.Run());
  // Stops the test here if the empty text made the reader lose the feature or split it, since the
  // lines below index the first one.
  ASSERT_EQ(back.features.size(), 1u);
  EXPECT_EQ(back.features[0].annotation.text, "");
  EXPECT_EQ(back.features[0].annotation.anchors, (std::vector<double>{1, 2, 0}));
}

TEST_F(VctWriterTest, LayersWhoseCodeBeginsWithMinusKeepTheirFeatures) {
  ReplayImporter imp("src", path_);
  imp.givenHead.topo = 0;
  Feature line;
  line.kind = kKindLine;
  line.parts = {{0, 0, 1, 1}};
  line.values = {"r"};
  // One code that looks like a negative number and one that is a word with a leading minus, in two
  // different sections. Both the feature records and the attribute rows are checked for each.
  imp.givenLayers = {Layer("-1001", kKindPoint, {Field("N", 'C', 2)}),
                     Layer("-roads", kKindLine, {Field("N", 'C', 2)})};
  imp.featuresOf = {{Point(1, 5, 6, {"p"})}, {line}};
  std::string text = Write(imp);
  EXPECT_NE(text.find(CrLf("\nPointBegin\n1\n-1001\n-1001\n1\n5.000000,6.000000\n\nPointEnd\n")),
            std::string::npos);
  EXPECT_NE(text.find(CrLf("\nLineBegin\n1\n-roads\n-roads\n1\n2\n")), std::string::npos);
  EXPECT_NE(text.find(CrLf("\n-1001\n1,p\nTableEnd\n\n-roads\n1,r\nTableEnd\n")),
            std::string::npos);
}

// Compares what the reader captures from both files, feature by feature, and not their bytes.
// Coordinates are compared exactly, so they must come through printing and parsing unchanged.
TEST(VctRoundTrip, SampleReadAndWrittenAgainIsTheSameFile) {
  // The sample datasets, taken apart by the reader and written again by the writer.
  for (const char* name : {"p3l2a1t1.vct", "topo_p3l5a1t1.vct"}) {
    ScratchDir dir;
    CaptureExporter reader(ExamplePath(name), "unused");
    ASSERT_TRUE(reader.Run()) << name;
    ReplayImporter writer("src", dir.File("again.vct"));
    writer.givenHead.topo = reader.header().topo;
    writer.givenHead.unit = reader.header().unit;
    writer.givenHead.scaleM = reader.header().scaleM;
    writer.givenHead.projection = reader.header().projection;
    writer.givenHead.spheroid = reader.header().spheroid;
    writer.givenHead.parameters = reader.header().parameters;
    writer.givenHead.minX = reader.header().minX, writer.givenHead.minY = reader.header().minY;
    writer.givenHead.maxX = reader.header().maxX, writer.givenHead.maxY = reader.header().maxY;
    // A captured feature names its layer by its index in this list. The writer's layers are
    // therefore added in the same order, and featuresOf is indexed alike.
    const auto& layers = reader.layersAtBegin;
    for (const LayerEntry& l : layers) {
      LayerEntry copy = Layer(l.code, l.kind == kKindLine ? kKindLine : l.kind);
      copy.name = l.name;
      copy.tableName = l.tableName;
      copy.fields = l.fields;
      // The fields copied from the reader replace those Layer() was given, so the output sizes are
      // set again from the declared ones.
      for (FieldDef& f : copy.fields) f.outputWidth = f.width, f.outputDecimals = f.decimals;
      writer.givenLayers.push_back(copy);
    }
    // Gives every layer a list, also one without features, before the loop below indexes into it.
    writer.featuresOf.resize(layers.size());
    for (const CapturedFeature& c : reader.features) {
      Feature f;
      f.kind = layers[c.layer].kind;
      f.number = c.id;
      f.x = c.x, f.y = c.y;
      f.lineType = c.lineType;
      // A captured line becomes a single part, so it is written as one line again. With several
      // parts it would turn into several features and the counts below would differ.
      if (c.section == kSectionLine) f.parts = {c.coords};
      if (c.section == kSectionPolygon) f.parts = c.rings;
      f.arcIds = c.arcIds;
      for (int k = 0; k < 4; ++k) f.nodes[k] = c.nodes[k];
      f.annotation = c.annotation;
      // Carries over whether the feature had a row at all, which an empty list of values could not
      // tell from a row without values.
      f.hasRow = c.hasRecord;
      f.values = c.values;
      writer.featuresOf[c.layer].push_back(f);
    }
    writer.PrepareLayers();
    writer.WriteVct();
    CaptureExporter again(dir.File("again.vct"), "unused");
    ASSERT_TRUE(again.Run()) << name;
    // Has to stop the test on a difference, because the loop below reads both lists with the same
    // index.
    ASSERT_EQ(again.features.size(), reader.features.size()) << name;
    for (std::size_t i = 0; i < reader.features.size(); ++i) {
      const CapturedFeature& a = reader.features[i];
      const CapturedFeature& b = again.features[i];
      EXPECT_EQ(a.coords, b.coords) << name << " feature " << a.id;
      EXPECT_EQ(a.rings, b.rings) << name << " feature " << a.id;
      EXPECT_EQ(a.arcIds, b.arcIds) << name << " feature " << a.id;
      EXPECT_EQ(a.values, b.values) << name << " feature " << a.id;
      EXPECT_EQ(a.annotation.text, b.annotation.text) << name;
    }
  }
}

}  // namespace
}  // namespace vecconv::test
