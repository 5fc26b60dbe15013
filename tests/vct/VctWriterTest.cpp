// The VCT writer on its own: the bytes of every section, texts that look like the format's own
// syntax, the head bounds brought up to date, and nothing left behind when writing fails.
#include "vct/VctWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "TestUtil.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"
#include "vct/VctTestSupport.h"
#include "vct/VctText.h"

namespace vecconv::test {
namespace {

// Drives the writer through whole files and compares the bytes, or reads them back with VctReader.
// Layer, Field and Head build the input; the calls then run from WriteHead and WriteLayers through
// tables and sections to Finish. Rows may come before, among or after the features they belong to,
// because the attribute part is put behind the sections. Where content can be handed over in two
// ways, the plainer way is written first and its file is the expected result for the other. The
// failure tests look at which files remain in the target and work directories.
LayerEntry Layer(std::string code, GeometryKind kind, std::vector<FieldDef> fields = {}) {
  LayerEntry l;
  l.code = l.name = l.tableName = std::move(code);
  l.kind = kind;
  l.fields = std::move(fields);
  return l;
}

// Sets the output sizes equal to the source sizes; a test that needs them to differ changes them
// afterwards.
FieldDef Field(std::string name, char type, int width, int decimals = 0) {
  FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.width = f.outputWidth = width;
  f.decimals = f.outputDecimals = decimals;
  return f;
}

// Starts from the importer's defaults, which supply the lines of the head not set here, such as
// the scale and the separator. The bounds have four different values, so that a swapped pair would
// show.
VctHeader Head(int topo) {
  VctHeader h = VctHeader::ForImporter();
  h.topo = topo;
  h.unit = 'M';
  h.minX = 0, h.minY = -1, h.maxX = 10, h.maxY = 20;
  h.projection = "Gauss";
  h.date = "2024";
  return h;
}

// The text of Head(0), with plain line feeds that CrLf turns into the file's line ends. Bounds are
// padded to 12 characters with 3 decimals, so -1 becomes seven blanks and -1.000. A change to Head
// has to be made here too.
const std::string kHead0 =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\n"
    "MinX:        0.000\nMinY:       -1.000\nMaxX:       10.000\nMaxY:       20.000\n"
    "ScaleM: 10000\nProjection: Gauss\nSpheroid: \nParameters: \nDate: 2024\nSeparator: ,\n"
    "HeadEnd\n";

// The order of a directory listing is not specified, so a caller that expects several names must
// sort them.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(VctWriter, EverySectionWithoutTopology) {
  ScratchDir dir;
  LayerEntry p = Layer("P", kKindPoint,
                       {Field("NAME", 'C', 6), Field("V", 'F', 10, 2), Field("N", 'I', 5),
                        Field("D", 'D', 8), Field("OK", 'B', 1), Field("MEMO", 'V', 0)});
  LayerEntry l = Layer("L", kKindLine);
  LayerEntry a = Layer("A", kKindPolygon, {Field("ID", 'I', 0), Field("R", 'F', 0)});
  LayerEntry t = Layer("T", kKindAnnotationNoTable);
  // A pure table has no geometry word: its line among the feature codes is 0,X,0, and its fields
  // are listed like those of the other layers.
  LayerEntry x = Layer("X", kKindTable, {Field("F1", 'C', 3)});
  {
    VctWriter w(dir.File("out.vct"));
    w.WriteHead(Head(0));
    const LayerEntry* layers[] = {&p, &l, &a, &t, &x};
    w.WriteLayers(layers);
    w.BeginTable(p);
    // Five values are given for six fields. The row ends after the fifth: nothing is written for
    // MEMO, not even a separator. The real gets six decimals although the field has two.
    w.BeginRow(1);
    w.RowText("ab");
    w.RowReal(3.5);
    w.RowInteger(-7);
    w.RowText("20240101");
    w.RowText("T");
    w.EndRow();
    // The section opens while the table of the same layer is still open, so the rows have to be
    // kept apart from the features until the attribute part is written.
    w.BeginSection(kSectionPoint);
    w.WritePoint(p, 1, 1.5, 2.25);
    w.EndSection();
    w.EndTable();
    w.BeginSection(kSectionLine);
    const double line[] = {0, 0, 1, 1, 2, 0};
    // Line type 0 is written as 1, while the 2 of the next line is kept. The six numbers make
    // three points, and the count in the file is 3.
    w.WriteLine(l, 7, 0, line);
    w.WriteLine(l, 8, 2, line);
    w.EndSection();
    // This table gets no rows, yet its name and TableEnd still appear in the attribute part.
    w.BeginTable(a);
    w.BeginSection(kSectionPolygon);
    // Each ring is written with its own point count, here 4 and 3, and a 0 closes the list of
    // rings.
    w.WritePolygon(a, 3, 0.5, 0.25, {{0, 0, 1, 0, 1, 1, 0, 0}, {0.1, 0.1, 0.2, 0.1, 0.1, 0.1}});
    w.EndSection();
    w.EndTable();
    w.BeginSection(kSectionAnnotation);
    Annotation note;
    note.ResetToDefaultStyle();
    note.color = 3;
    note.charWidth = 2, note.charHeight = 3, note.charSpacing = 0.5;
    note.text = "Town";
    // Anchors come in groups of three numbers, so these six give a count of 2 in the record.
    note.anchors = {1, 2, 45, 3, 4, 0};
    w.WriteAnnotation(t, 9, note);
    w.EndSection();
    w.Finish(Head(0));
  }
  // The whole file is compared, so this also fixes the order of the parts and the blank lines
  // between and inside them.
  std::string expected = CrLf(
      kHead0 +
      "\nFeatureCodeBegin\nP,P,Point,0,P,0\nL,L,Line,0,L,0\nA,A,Polygon,0,A,0\n"
      "T,T,Annotation,0,T,0\n0,X,0\nFeatureCodeEnd\n"
      // A variable-text field is listed with its type word; integers and reals without a width
      // get none.
      "\nTableStructureBegin\nP,6\nNAME,Char,6\nV,Float,10,2\nN,Integer,5\nD,Date\nOK,Boolean\n"
      "MEMO,Varchar\nL,0\nA,2\nID,Integer\nR,Float\nT,0\nX,1\nF1,Char,3\nTableStructureEnd\n"
      "\nPointBegin\n1\nP\nP\n1\n1.500000,2.250000\n\nPointEnd\n"
      "\nLineBegin\n7\nL\nL\n1\n3\n0.000000,0.000000\n1.000000,1.000000\n2.000000,0.000000\n\n"
      "8\nL\nL\n2\n3\n0.000000,0.000000\n1.000000,1.000000\n2.000000,0.000000\n\nLineEnd\n"
      "\nPolygonBegin\n3\nA\nA\n0.500000,0.250000\n4\n0.000000,0.000000\n1.000000,0.000000\n"
      "1.000000,1.000000\n0.000000,0.000000\n3\n0.100000,0.100000\n0.200000,0.100000\n"
      "0.100000,0.100000\n0\n\nPolygonEnd\n"
      "\nAnnotationBegin\n9\nT\nT\n\xCB\xCE\xCC\xE5\n3\n400,0,F\n2.000000,3.000000\n0.500000\n"
      "Town\n2\n1.000000,2.000000,45.000000\n3.000000,4.000000,0.000000\n\nAnnotationEnd\n"
      "\nAttributeBegin\n\nP\n1,ab,3.500000,-7,20240101,T\nTableEnd\n\nA\nTableEnd\n"
      "AttributeEnd\n");
  EXPECT_EQ(ReadFile(dir.File("out.vct")), expected);
  // After Finish the target stands alone in its directory, with no work file beside it.
  EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"out.vct"});
}

TEST(VctWriter, TopologyRecordsCarryNodesAndLineIds) {
  ScratchDir dir;
  LayerEntry l = Layer("L", kKindLineNoTable);
  // The topology of a layer goes into the last column of its own feature code line: L and X end in
  // 2, while C and A keep 0 although the head says 2.
  l.topology = 2;
  LayerEntry c = Layer("C", kKindComposedLine);
  LayerEntry a = Layer("A", kKindPolygon, {Field("S", 'C', 4), Field("N", 'I', 2)});
  LayerEntry x = Layer("X", kKindTable5);
  x.topology = 2;
  VctWriter::Options options;
  options.fullTableLayerLines = true;
  {
    VctWriter w(dir.File("out.vct"), options);
    VctHeader head = Head(2);
    // The separator is chosen in the head, before WriteHead, and the same head goes to Finish. It
    // applies to the rows; the feature code lines and coordinates checked below keep their commas.
    head.separator = ';';
    w.WriteHead(head);
    const LayerEntry* layers[] = {&l, &c, &a, &x};
    w.WriteLayers(layers);
    w.BeginSection(kSectionLine);
    const double xy[] = {0, 0, 1, 1};
    // The four numbers in braces follow the coordinates, one a line, in the order given, zeros
    // included.
    w.WriteLine(l, 1, 1, xy, {4, 5, 0, 1003});
    // Nine ids are one more than a line of the file holds: eight go on the first line and the
    // ninth on a second. The type written for a composed line is 100, and the count before the ids
    // is 9.
    const long ids[] = {1, -2, 3, 4, 5, 6, 7, 8, 9};
    w.WriteComposedLine(c, 2, ids, {6, 7, 0, 0});
    w.EndSection();
    w.BeginSection(kSectionPolygon);
    // The 0 parts two rings and counts as an entry, so the count is 8. Eight entries fill one line
    // exactly, and no empty line of ids may follow.
    const long ring[] = {1, -2, 0, 3, 4, 5, 6, 7};
    w.WritePolygon(a, 3, 0.5, 0.5, {}, ring);
    w.EndSection();
    w.BeginTable(a);
    w.BeginRow(3);
    w.RowText("x;y");
    w.RowInteger(1);
    w.EndRow();
    w.EndTable();
    w.Finish(head);
  }
  std::string text = ReadFile(dir.File("out.vct"));
  // The leading line feed in a fragment ties it to the start of a line, so a text found in the
  // middle of a longer line does not count.
  auto contains = [&text](const std::string& part) {
    return text.find(CrLf(part)) != std::string::npos;
  };
  // The table layer keeps its name and table name with this option.
  EXPECT_TRUE(contains("\nL,L,Line,0,L,2\nC,C,Line,0,C,0\nA,A,Polygon,0,A,0\nX,X,,0,X,2\n"));
  EXPECT_TRUE(
      contains("\nLineBegin\n1\nL\nL\n1\n2\n0.000000,0.000000\n1.000000,1.000000\n4\n5\n0\n1003\n\n"
               "2\nC\nC\n100\n9\n1,-2,3,4,5,6,7,8\n9\n6\n7\n0\n0\n\nLineEnd\n"));
  EXPECT_TRUE(
      contains("\nPolygonBegin\n3\nA\nA\n0.500000,0.500000\n8\n1,-2,0,3,4,5,6,7\n\n"
               "PolygonEnd\n"));
  // Rows use the head's separator, and a value holding it is quoted.
  EXPECT_TRUE(contains("Separator: ;\n"));
  EXPECT_TRUE(contains("\nA\n3;\"x;y\";1\nTableEnd\nAttributeEnd\n"));
}

// Texts the reader would take for the format's own syntax, in every place a writer puts them.
struct QuotingCase {
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* name;
  const char* text;
  const char* hub;    // as a code, a name, a font name or an annotation text
  const char* value;  // as an attribute value
};
// GoogleTest finds this by overload and prints the case by name; otherwise it would show the bytes
// of the struct.
void PrintTo(const QuotingCase& c, std::ostream* os) {
  *os << c.name;
}
// The two expected forms differ for marker words and for blanks at the edges. A code or a name can
// stand at the start of a line, where the reader would take FeatureCodeEnd for a marker or trim
// the blanks, whereas a row begins with its id, so a value cannot begin the line.
const QuotingCase kQuotingCases[] = {
    {"plain", "roads", "roads", "roads"},
    {"gbk", "\xB5\xC0\xC2\xB7", "\xB5\xC0\xC2\xB7", "\xB5\xC0\xC2\xB7"},
    // Once its features were dropped; it needs no quotes.
    {"leading_minus", "-roads", "-roads", "-roads"},
    {"mge_class_minus", "-1001", "-1001", "-1001"},
    {"comma", "Main,Street", "\"Main,Street\"", "\"Main,Street\""},
    {"mge_class_comma", "10,01", "\"10,01\"", "\"10,01\""},
    {"mif_file_comma", "roads,2024_L", "\"roads,2024_L\"", "\"roads,2024_L\""},
    {"marker", "FeatureCodeEnd", "\"FeatureCodeEnd\"", "FeatureCodeEnd"},
    {"marker_prefix", "LineBeginX", "\"LineBeginX\"", "LineBeginX"},
    {"marker_lower_case", "tablestructureend_L", "\"tablestructureend_L\"", "tablestructureend_L"},
    {"attribute_end", "AttributeEnd_P", "\"AttributeEnd_P\"", "AttributeEnd_P"},
    {"attribute_begin", "AttributeBegin", "\"AttributeBegin\"", "AttributeBegin"},
    {"leading_quote", "\"q\" x", "\"\"\"q\"\" x\"", "\"\"\"q\"\" x\""},
    {"edge_blank", " pad ", "\" pad \"", " pad "},
    {"line_break", "a\nb", "a b", "a b"},
};

class VctWriterQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(VctWriterQuoting, TextIsWrittenTheSameWayInEveryPlace) {
  const QuotingCase& c = GetParam();
  const std::string hub = c.hub;
  ScratchDir dir;
  // The text serves as code, name, table name and field name at once, so one layer covers the
  // places in the feature codes, the table structure, the records and the rows.
  LayerEntry p = Layer(c.text, kKindPoint, {Field(c.text, 'C', 20)});
  LayerEntry t = Layer(c.text, kKindAnnotation);
  {
    VctWriter w(dir.File("out.vct"));
    w.WriteHead(Head(0));
    const LayerEntry* layers[] = {&p, &t};
    w.WriteLayers(layers);
    w.BeginTable(p);
    w.BeginRow(1);
    w.RowText(c.text);
    w.EndRow();
    w.EndTable();
    w.BeginSection(kSectionPoint);
    w.WritePoint(p, 1, 1, 2);
    w.EndSection();
    w.BeginSection(kSectionAnnotation);
    Annotation note;
    // The same text is used for the font name and the annotation text, each of which has a line of
    // its own in the record.
    note.fontName = c.text;
    note.text = c.text;
    w.WriteAnnotation(t, 2, note);
    w.EndSection();
    w.Finish(Head(0));
  }
  std::string text = ReadFile(dir.File("out.vct"));
  auto contains = [&text](const std::string& part) {
    return text.find(CrLf(part)) != std::string::npos;
  };
  EXPECT_TRUE(contains("\nFeatureCodeBegin\n" + hub + "," + hub + ",Point,0," + hub + ",0\n"));
  EXPECT_TRUE(contains("\nTableStructureBegin\n" + hub + ",1\n" + hub + ",Char,20\n"));
  EXPECT_TRUE(contains("\nPointBegin\n1\n" + hub + "\n" + hub + "\n1\n"));
  // The three equal lines after the id are code, name and font name; the annotation text comes
  // further down and is checked next.
  EXPECT_TRUE(contains("\nAnnotationBegin\n2\n" + hub + "\n" + hub + "\n" + hub + "\n0\n"));
  EXPECT_TRUE(contains("\n0.000000\n" + hub + "\n0\n\nAnnotationEnd\n"));
  EXPECT_TRUE(contains("\nAttributeBegin\n\n" + hub + "\n1," + c.value + "\nTableEnd\n"));
  // Only the writer's own marker lines begin with a marker word.
  std::string_view rest = text;
  // Goes through the file line by line; the part after the last line end is taken as a line too,
  // and then the loop stops.
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    // A line that begins with a marker word must be one of the listed markers in full, so an
    // unquoted LineBeginX would fail here. The line and polygon markers are not listed because
    // this test writes no such sections.
    if (!BeginsWithMarker(line)) continue;
    bool own = false;
    for (std::string_view m :
         {marker::kHeadBegin, marker::kHeadEnd, marker::kFeatureCodeBegin, marker::kFeatureCodeEnd,
          marker::kTableStructureBegin, marker::kTableStructureEnd, marker::kPointBegin,
          marker::kPointEnd, marker::kAnnotationBegin, marker::kAnnotationEnd,
          marker::kAttributeBegin, marker::kAttributeEnd, marker::kTableEnd})
      own = own || line == m;
    // The checks above cover a text that equals a marker exactly, which this comparison alone
    // would accept.
    EXPECT_TRUE(own) << line;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, VctWriterQuoting, ::testing::ValuesIn(kQuotingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bounds found while features are written: the file is the one the final bounds would have
// given from the start, whether the head's lines keep their length, grow or shrink.
struct BoundsCase {
  // The test reads this too: "shorter" makes it begin with a long lower bound.
  const char* name;
  // The bounds given to Finish; the other two stay as Head sets them.
  double minX, maxX;
};
// Shows the case by name in failure messages.
void PrintTo(const BoundsCase& c, std::ostream* os) {
  *os << c.name;
}
// With three decimals -123456789.5 takes 14 characters and 987654321.25 takes 13, both over the
// padded 12, so the head grows by 3 bytes and all behind it has to move.
const BoundsCase kBoundsCases[] = {
    {"unchanged", 0, 10},
    {"same_length", 5, 6},
    {"longer", -123456789.5, 987654321.25},
    {"shorter", 0, 10},  // from a long start
};

class VctWriterBounds : public ::testing::TestWithParam<BoundsCase> {};

// Writes one small file whose head begins with the bounds of start and ends with those of end.
// Passing the same head twice gives the file in which nothing has to be updated.
std::string WriteWithBounds(const std::string& path, const VctHeader& start, const VctHeader& end,
                            VctWriter::Parts* parts = nullptr) {
  LayerEntry p = Layer("P", kKindPoint, {Field("N", 'I', 4)});
  VctWriter w(path);
  w.WriteHead(start);
  const LayerEntry* layers[] = {&p};
  w.WriteLayers(layers);
  w.BeginTable(p);
  w.BeginSection(kSectionPoint);
  for (long id = 1; id <= 3; ++id) {
    // Row and point of a feature alternate, so both the table and the section stay open through
    // the loop.
    w.BeginRow(id);
    w.RowInteger(id * 10);
    w.EndRow();
    w.WritePoint(p, id, 5, 5);
  }
  w.EndSection();
  w.EndTable();
  w.Finish(end);
  // Taken after Finish, since a head that changes its length there shifts the offsets of all later
  // parts.
  if (parts != nullptr) *parts = w.parts();
  return ReadFile(path);
}

TEST_P(VctWriterBounds, FinalBoundsReachTheHead) {
  const BoundsCase& c = GetParam();
  ScratchDir dir;
  VctHeader start = Head(0);
  // Written with three decimals, -1e12 takes 18 characters; the final 0 fits in the padded 12, so
  // the head shrinks by 6 bytes.
  if (std::string_view(c.name) == "shorter") start.minX = -1e12;
  VctHeader end = Head(0);
  end.minX = c.minX, end.maxX = c.maxX;
  VctWriter::Parts parts;
  std::string updated = WriteWithBounds(dir.File("updated.vct"), start, end, &parts);
  // The reference file knows the final bounds from the start.
  std::string direct = WriteWithBounds(dir.File("direct.vct"), end, end);
  EXPECT_EQ(updated, direct);
  // Where the parts stand, also after a head of another length moved everything.
  auto at = [&](std::int64_t begin, std::int64_t stop) {
    // Cuts the stretch between two file offsets, with the byte at stop left out.
    return updated.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(stop - begin));
  };
  // headEnd lies behind the line end of HeadEnd, not at the start of that line.
  EXPECT_TRUE(at(0, parts.headEnd).ends_with("\r\nHeadEnd\r\n"));
  const VctWriter::Span& points = parts.sections[kSectionPoint];
  EXPECT_TRUE(at(points.begin, points.end).starts_with("PointBegin\r\n1\r\n"));
  EXPECT_TRUE(at(points.begin, points.end).ends_with("\r\nPointEnd\r\n"));
  // A section that was not written is marked by a begin of -1.
  EXPECT_EQ(parts.sections[kSectionLine].begin, -1);
  EXPECT_TRUE(at(parts.attributes.begin, parts.attributes.end).starts_with("AttributeBegin\r\n"));
  // The attribute part is the last in the file, so it ends where the file does.
  EXPECT_EQ(parts.attributes.end, static_cast<std::int64_t>(updated.size()));
  // The line break and MinY in the pattern show that nothing of a longer old number is left behind
  // the new one.
  EXPECT_NE(updated.find(StringPrintf("MinX: %12.3f\r\nMinY:", c.minX)), std::string::npos);
  auto files = Files(dir.path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"direct.vct", "updated.vct"}));
}
INSTANTIATE_TEST_SUITE_P(Cases, VctWriterBounds, ::testing::ValuesIn(kBoundsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VctWriter, BoundsDecimalsOption) {
  ScratchDir dir;
  VctWriter::Options options;
  // Only the decimals change; the width stays 12, so 1.234567 gets four blanks of padding after
  // the usual one.
  options.boundsDecimals = 6;
  VctWriter w(dir.File("out.vct"), options);
  VctHeader head = Head(0);
  head.minX = 1.234567;
  w.WriteHead(head);
  // A file without layers is allowed, and the head is still completed by Finish.
  w.WriteLayers({});
  w.Finish(head);
  EXPECT_NE(ReadFile(dir.File("out.vct")).find("\r\nMinX:     1.234567\r\nMinY:    -1.000000\r\n"),
            std::string::npos);
}

// A reader that fails on its second feature.
class FailingImporter : public ReplayImporter {
 public:
  using ReplayImporter::ReplayImporter;

 protected:
  int ReadFeature(int layer, int flag) override {
    // The count goes up before the test, so the first feature is read normally and the second call
    // throws, when writing has already begun.
    if (++read_ == 2) throw std::runtime_error("source damaged");
    return ReplayImporter::ReadFeature(layer, flag);
  }

 private:
  int read_ = 0;
};

TEST(VctWriter, FailureLeavesNoTargetAndNoWorkFiles) {
  // Target and work files get separate directories, so that each can be checked for being empty.
  ScratchDir target, temp;
  const char* old = std::getenv("TEMP");
  // The value is copied because the pointer from getenv may no longer be valid after setenv.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  // Sends the work files to a directory that starts empty; whatever is found there later comes
  // from this test.
  setenv("TEMP", temp.path().c_str(), 1);

  FailingImporter imp("src", target.File("out.vct"));
  // ScanSource copies these layers and sizes the feature lists by them, so both are filled in
  // before PrepareLayers.
  imp.givenLayers = {Layer("P", kKindPoint, {Field("N", 'C', 4)})};
  ReplayImporter::Feature f;
  f.values = {"a"};
  imp.featuresOf = {{f, f, f}};
  imp.PrepareLayers();
  // The importer's own exception type must come through unchanged, not wrapped in another error.
  EXPECT_THROW(imp.WriteVct(), std::runtime_error);
  EXPECT_TRUE(Files(target.path()).empty());
  EXPECT_TRUE(Files(temp.path()).empty());

  // A writer given up before Finish, as when a pipeline stops on damaged input.
  {
    VctWriter w(target.File("out.vct"));
    w.WriteHead(Head(0));
    // Shows that there are work files at this point; without it the two checks after the block
    // would also hold for a writer that creates none.
    EXPECT_FALSE(Files(temp.path()).empty());
  }
  EXPECT_TRUE(Files(target.path()).empty());
  EXPECT_TRUE(Files(temp.path()).empty());

  // The environment belongs to the whole process, so later tests need the old value back, or no
  // variable at all if there was none.
  if (saved)
    setenv("TEMP", saved->c_str(), 1);
  else
    unsetenv("TEMP");
}

TEST(VctWriter, TargetThatCannotBeCreated) {
  ScratchDir dir;
  // The directory "missing" is not created, so the file cannot be opened.
  const std::string path = dir.File("missing/out.vct");
  try {
    VctWriter w(path);
    // Reached only if the constructor succeeds: the error has to come from there, before any
    // output is handed over.
    FAIL() << "no error";
  } catch (const FileError& e) {
    // The message must name the path, so that the user can tell which file is meant.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace

// Rows handed on as the reader gives them are written as splitting them and writing each value
// would write them, whether or not they can be copied as they stand.
// Records a reader once lost its place in: a polygon of a hub whose Topo is neither 0 nor 2,
// and an annotation without a font name, each followed by another record.
TEST(VctWriter, WhatItWritesReadsBack) {
  ScratchDir dir;
  LayerEntry a = Layer("A", kKindPolygon);
  LayerEntry t = Layer("T", kKindAnnotationNoTable);
  Annotation note;
  note.ResetToDefaultStyle();
  // Set after the default style, which brings a font name of its own.
  note.fontName = "";
  note.color = 5;
  note.text = "Here";
  note.anchors = {1, 2, 0};
  {
    VctWriter w(dir.File("out.vct"));
    w.WriteHead(Head(1));
    const LayerEntry* layers[] = {&a, &t};
    w.WriteLayers(layers);
    w.BeginSection(kSectionPolygon);
    // The first list holds a negative id and a 0 between rings, the second a single id; a reader
    // that stops at the 0 or reads past the count would not find the second record.
    const long first[] = {7, -8, 0, 9}, second[] = {10};
    w.WritePolygon(a, 1, 0.5, 0.5, {}, first);
    w.WritePolygon(a, 2, 1.5, 1.5, {}, second);
    w.EndSection();
    w.BeginSection(kSectionAnnotation);
    w.WriteAnnotation(t, 3, note);
    w.WriteAnnotation(t, 4, note);
    w.EndSection();
    w.Finish(Head(1));
  }
  VctReader reader(dir.File("out.vct"));
  ASSERT_TRUE(reader.Open());
  VctRecord r;
  ASSERT_TRUE(reader.Next(r));
  EXPECT_EQ(r.arcIds, (std::vector<long>{7, -8, 0, 9}));
  ASSERT_TRUE(reader.Next(r));
  // The id of the following record shows that the reader stopped at the right line.
  EXPECT_EQ(r.id, 2);
  EXPECT_EQ(r.arcIds, std::vector<long>{10});
  // Both annotations are equal but for the id, so a wrong step after the first shows in the
  // second.
  for (long id : {3, 4}) {
    ASSERT_TRUE(reader.Next(r));
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.annotation.fontName, "");
    EXPECT_EQ(r.annotation.color, 5);
    EXPECT_EQ(r.annotation.text, "Here");
    EXPECT_EQ(r.annotation.anchors, (std::vector<double>{1, 2, 0}));
  }
  // The reader must also notice that the sections are over and not make a record of what follows.
  EXPECT_FALSE(reader.Next(r));
}

// What the writer says a reader takes back of a field is what a reader takes back.
TEST(VctWriter, FieldReadBackIsWhatAReaderReads) {
  ScratchDir dir;
  // Covers each field type used in these tests and, for text, reals and integers, also a width of
  // 0, for which the file states no size.
  std::vector<FieldDef> fields = {Field("C6", 'C', 6), Field("F", 'F', 10, 2), Field("F0", 'F', 0),
                                  Field("I", 'I', 5),  Field("I0", 'I', 0),    Field("D", 'D', 8),
                                  Field("B", 'B', 1),  Field("V", 'V', 0),     Field("C0", 'C', 0)};
  fields[1].outputWidth = 12, fields[1].outputDecimals = 3;  // written as the output sizes
  LayerEntry p = Layer("P", kKindPoint, fields);
  {
    VctWriter w(dir.File("out.vct"));
    w.WriteHead(Head(0));
    const LayerEntry* layers[] = {&p};
    w.WriteLayers(layers);
    w.Finish(Head(0));
  }
  VctReader reader(dir.File("out.vct"));
  ASSERT_TRUE(reader.Open());
  const std::vector<FieldDef>& read = reader.layers()[0].fields;
  // Stops the test on a different count, as the loop below indexes both lists.
  ASSERT_EQ(read.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // FieldReadBack gives its answer from the definition alone, without a file; the reader's field
    // is what it is measured against.
    FieldDef back = FieldReadBack(fields[i]);
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(back.name, read[i].name);
    EXPECT_EQ(back.type, read[i].type);
    EXPECT_EQ(back.width, read[i].width);
    EXPECT_EQ(back.decimals, read[i].decimals);
    EXPECT_EQ(back.outputWidth, read[i].outputWidth);
    EXPECT_EQ(back.outputDecimals, read[i].outputDecimals);
    EXPECT_EQ(back.widthGiven, read[i].widthGiven);
  }
}

TEST(VctWriter, RowValuesWriteWhatTheirValuesWouldWrite) {
  // The rows differ in their number of values although the layer has two fields. They include
  // empty values, quotes that are doubled or closed early, and a carriage return, which cannot be
  // copied into a row as it is.
  const std::string rows[] = {
      "a,12,3.5",         "a,,b",     ",lead",    "",   "trail,", "\"q,1\",x",
      "\"\"\"in\"\"\",2", "\"a\"b,c", "cr\rin,1", "one"};
  ScratchDir dir;
  LayerEntry p = Layer("P", kKindPoint, {Field("A", 'C', 20), Field("B", 'C', 20)});
  // separator is that of the incoming row, while the file is written with a comma. With whole set
  // the row goes to the writer in one piece, otherwise it is split here and written value by
  // value.
  auto write = [&](const std::string& name, char separator, bool whole) {
    VctHeader head = Head(0);
    head.separator = ',';
    VctWriter w(dir.File(name));
    w.WriteHead(head);
    const LayerEntry* layers[] = {&p};
    w.WriteLayers(layers);
    w.BeginTable(p);
    long id = 0;
    for (const std::string& row : rows) {
      w.BeginRow(++id);
      if (whole) {
        w.RowValues(row, separator);
      } else {
        AttributeValues split(row, separator);
        std::string_view value;
        while (split.Next(value)) w.RowText(value);
      }
      w.EndRow();
    }
    w.EndTable();
    w.Finish(head);
    return ReadFile(dir.File(name));
  };
  // With ';' the row a,12,3.5 is a single value that holds the file's separator and has to be
  // quoted, so a row that could be copied for ',' cannot be copied here.
  for (char separator : {',', ';'}) {
    std::string expected = write("split.vct", separator, false);
    EXPECT_EQ(write("whole.vct", separator, true), expected) << separator;
  }
}

// Source texts as a reader sets them into the record (C, D, B as text, F through ParseDouble, I
// through ParseLong), against the same texts given to AppendRowValue: the rows must be the same.
TEST(VctWriter, RowValueTextIsTheRecordsRow) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    // A view keeps its length, so the case with a NUL inside is not cut at that byte.
    std::string_view text;
  };
  // Each text goes into all five fields, so words also reach the number fields and numbers the
  // text fields.
  const Case cases[] = {
      {"integer", "7687"},
      {"negative", "-516455.478"},
      {"zero", "0"},
      {"negative_zero", "-0"},
      {"negative_zero_places", "-0.000"},
      {"zero_places", "0.000000"},
      {"whole_nine_digits", "123456789"},
      {"ten_digits", "1234567890"},
      {"beyond_int32", "2147483648"},
      {"below_int32", "-99999999999"},
      {"six_places", "-999999999.999999"},
      {"seven_places", "3.1234567"},
      {"rounds_up", "0.0000005"},
      {"leading_zero", "007.5"},
      {"leading_zeros_integer", "0042"},
      {"plus", "+5"},
      {"point_first", ".5"},
      {"minus_point_first", "-.5"},
      {"point_last", "5."},
      {"exponent", "1.5e3"},
      {"upper_exponent", "-2E-2"},
      {"empty", ""},
      {"blank_before", " 12"},
      {"blank_after", "12 "},
      {"minus_only", "-"},
      {"word", "abc"},
      {"hex", "0x10"},
      {"nan", "nan"},
      {"quote_first", "\"q\" x"},
      {"holds_separator", "1,5"},
      {"line_break", "a\r\nb"},
      {"nul_inside", "ab\0cd"sv},
      {"gbk", "\xB5\xD8\xC3\xFB"},
      {"gbk_cut_at_width", "\xB5\xD8\xC3\xFB\xB5\xD8\xC3\xFB\xB5\xD8"},
      {"longer_than_width", "abcdefghijkl"},
  };
  // The widths are chosen against the cases: the 12 letters of longer_than_width exceed both 8 and
  // 10, and a width of 1 falls inside the first two-byte GBK character.
  const std::vector<FieldDef> fields = {Field("C", 'C', 8), Field("D", 'D', 10), Field("B", 'B', 1),
                                        Field("F", 'F', 12, 3), Field("I", 'I', 10)};
  LayerEntry p = Layer("P", kKindPoint, fields);
  // The layout is computed from the fields, so it must be set after them and before the record
  // buffer is sized.
  p.layout = RecordLayout::For(p.fields, RecordSide::Importer);
  ScratchDir dir;
  // Returns the lines of the file written either from ready row text or from records, so that a
  // difference can be traced to a single case.
  auto write = [&](const std::string& name, bool text, int threads) {
    SetConversionThreads(threads);
    VctHeader head = Head(0);
    VctWriter::Options options;
    options.pipelined = threads > 1;
    VctWriter w(dir.File(name), options);
    w.WriteHead(head);
    const LayerEntry* layers[] = {&p};
    w.WriteLayers(layers);
    w.BeginTable(p);
    // One buffer serves all cases; each one sets all fields again before its row is written.
    std::vector<unsigned char> data(p.layout.size);
    std::string values;
    long id = 0;
    for (const Case& c : cases) {
      if (text) {
        values.clear();
        // Builds the row without the id, which WriteRowText takes separately.
        for (const FieldDef& f : p.fields) AppendRowValue(values, f, c.text, head.separator);
        w.WriteRowText(++id, values);
        continue;
      }
      RecordWriter record(&p.fields, &p.layout, data.data());
      for (int f = 0; f < p.fieldCount(); ++f) {
        record.SetText(f, c.text);
        record.SetReal(f, ParseDouble(c.text));
        // The number is narrowed to 32 bits here, so the cases beyond int32 require AppendRowValue
        // to arrive at the same narrowed value.
        record.SetInteger(f, static_cast<std::int32_t>(ParseLong(c.text)));
      }
      w.WriteRow(p, ++id, RecordView(&p.fields, &p.layout, data.data()));
    }
    w.EndTable();
    w.Finish(head);
    // Puts the thread count back, so that it does not carry over to the next run or test.
    SetConversionThreads(0);
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir.File(name)));
    // getline cuts at the line feed and leaves the carriage return, which is why the table name is
    // searched for as "P\r".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> expected = write("record.vct", false, 1);
  for (int threads : {1, 4}) {
    const std::vector<std::string> got = write("text.vct", true, threads);
    // Guards the indexing below, which uses positions found in the expected lines for both lists.
    ASSERT_EQ(got.size(), expected.size());
    // The rows are the lines after the table name, one a case.
    auto table = std::find(expected.begin(), expected.end(), "P\r");
    ASSERT_NE(table, expected.end());
    // The first line that is P alone is the table name: in the feature codes and the table
    // structure the P is followed by a comma, and no points are written.
    const std::size_t first = static_cast<std::size_t>(table - expected.begin()) + 1;
    for (std::size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(got[first + i], expected[first + i]) << cases[i].name << " threads " << threads;
    // Compares the rest of the file as well, outside the rows that were named case by case.
    EXPECT_TRUE(got == expected) << threads;
  }
}

}  // namespace vecconv::test

namespace vecconv::test {
namespace {

// Points handed over in runs come out as the same points handed over one by one, at every
// thread count: runs longer than a block, runs of several layers and types, type 3 with its
// second point, rows between the runs; a coordinate that is no number fails with the message of
// the first such point.
TEST(VctWriter, PointRunsWriteWhatSinglePointsWrite) {
  struct Case {
    const char* name;
    std::vector<std::size_t> notFinite;  // points whose x is NaN
  };
  // Points are counted from 0 over all runs, and ids from 1. Point 6000 has id 6001 in the first
  // run of 9000; point 9000 is the first of the second run, in the other layer. The error must
  // name the former, even if another thread comes upon the latter sooner.
  const Case cases[] = {{"clean", {}}, {"not_finite_in_the_second_block", {6000, 9000}}};
  LayerEntry a = Layer("A", kKindPoint, {Field("N", 'C', 4)});
  // The comma forces quotes around code and name, so the prepared text of a run has to contain
  // them too.
  LayerEntry b = Layer("B,b", kKindPoint);
  struct Run {
    const LayerEntry* layer;
    int type;
    std::size_t count;
  };
  // The last two runs have the same layer and type but arrive in separate calls, the first with a
  // single point.
  const Run runs[] = {{&a, 1, 9000}, {&b, 3, 5}, {&b, 2, 3}, {&a, 1, 1}, {&a, 1, 4100}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returns the bytes of the file, or the error text in their place, so that both outcomes are
    // compared in the same way.
    auto write = [&](bool inRuns, int threads) {
      SetConversionThreads(threads);
      VctWriter::Options options;
      options.pipelined = threads > 1;
      std::string got;
      try {
        VctWriter w(dir.File("out.vct"), options);
        w.WriteHead(Head(0));
        const LayerEntry* layers[] = {&a, &b};
        w.WriteLayers(layers);
        w.BeginTable(a);
        w.BeginSection(kSectionPoint);
        long id = 0;
        std::size_t point = 0;
        std::vector<long> ids;
        std::vector<double> values;
        for (const Run& run : runs) {
          // Type 3 takes four numbers a point, for its two coordinate pairs; the other types take
          // two.
          const std::size_t per = run.type == 3 ? 4 : 2;
          ids.clear();
          values.clear();
          for (std::size_t i = 0; i < run.count; ++i, ++point) {
            ids.push_back(++id);
            const bool nan =
                std::find(c.notFinite.begin(), c.notFinite.end(), point) != c.notFinite.end();
            // x is half the id, so it differs for each point, and points written in the wrong
            // order would show.
            values.push_back(nan ? std::nan("") : 0.5 * static_cast<double>(id));
            for (std::size_t k = 1; k < per; ++k) values.push_back(static_cast<double>(k));
          }
          // Only this layer has an open table. Its rows are handed over before the points of the
          // run, so rows and runs alternate in the calls.
          if (run.layer == &a) {
            for (long rowId : ids) {
              w.BeginRow(rowId);
              w.RowText("r");
              w.EndRow();
            }
          }
          if (inRuns) {
            // All points of the run go over in one call: one id each, and their numbers one after
            // another in a flat list.
            w.WritePoints(*run.layer, run.type, ids, values);
            continue;
          }
          for (std::size_t i = 0; i < ids.size(); ++i) {
            const double* v = values.data() + per * i;
            // For types with one coordinate pair the second is passed as 0.
            w.WriteTypedPoint(*run.layer, ids[i], run.type, v[0], v[1], per == 4 ? v[2] : 0,
                              per == 4 ? v[3] : 0);
          }
        }
        w.EndSection();
        w.EndTable();
        w.Finish(Head(0));
        got = ReadFile(dir.File("out.vct"));
      } catch (const Error& e) {
        got = e.what();
      }
      // By now the writer has been destroyed, whether by the end of the try block or by the
      // exception, so the thread count does not change under it.
      SetConversionThreads(0);
      return got;
    };
    // Single points on one thread set the standard, for the bytes as well as for the error text.
    const std::string expected = write(false, 1);
    if (!c.notFinite.empty()) {
      EXPECT_EQ(expected, "feature 6001 of layer A: a coordinate is not a finite number");
    }
    for (int threads : {1, 2, 8}) EXPECT_TRUE(write(true, threads) == expected) << threads;
  }
}

}  // namespace
}  // namespace vecconv::test
