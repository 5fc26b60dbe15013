// The FML document as bytes: its head, collections, features, rings and values, the DTD
// setting, and the failures that must leave no target behind.
#include "formats/fml/Vct2Fml.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/Display.h"
#include "platform/Error.h"
#include "platform/Progress.h"

namespace vecconv {
namespace {

using test::CrLf;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Opens each inline input of these tests. The topo number decides how polygon records are read:
// with 0 they carry their own ring points, with 2 they list line identifiers. The text ends with a
// blank line, so the sections are simply appended to it.
std::string Head(int topo) {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: " +
         std::to_string(topo) +
         "\nMinX: 0\nMinY: 0\nMaxX: 10\nMaxY: 10\nScaleM: 10000\nSeparator: ,\nHeadEnd\n\n";
}

// Topo 2: a point of type 3, lines 5, 7 and 9, and a polygon whose line list is 5, -7, 0, 9;
// the sections stand in the order polygon, line, point.
std::string TopoVct() {
  return Head(2) +
         "FeatureCodeBegin\nPT,towns,Point,0,PT,0\nRD,roads,Line,0,RD,0\n"
         "LK,lakes,Polygon,0,LK,0\nFeatureCodeEnd\n\n"
         "TableStructureBegin\nPT,3\nNAME,Char,20\nPOP,Integer,6\nH,Float,8,2\nRD,0\n"
         "LK,1\nNAME,Char,10\nTableStructureEnd\n\n"
         "PolygonBegin\n21\nLK\nlakes\n5,5\n4\n5,-7,0,9\n\nPolygonEnd\n\n"
         "LineBegin\n"
         "5\nRD\nroads\n1\n3\n0,0\n10,0\n10,10\n1\n2\n0\n21\n\n"
         "7\nRD\nroads\n1\n3\n0,0\n0,10\n10,10\n1\n2\n21\n0\n\n"
         "9\nRD\nroads\n1\n4\n2,2\n2,4\n4,4\n2,2\n3\n3\n21\n0\n\n"
         "LineEnd\n\n"
         "PointBegin\n1\nPT\ntowns\n3\n1.5,2\n3,4.25\n\nPointEnd\n\n"
         "AttributeBegin\n\nPT\n1,Tom & \"Jerry\" <b>,42,7.50\nTableEnd\n\n"
         "LK\n21,\xE9\x46 lake\nTableEnd\nAttributeEnd\n";
}

// Runs one conversion through files in the scratch directory and returns the raw bytes, line ends
// included. An Error from WriteFml passes through to the caller, which the tests of refused DTD
// locations rely on. Calling it again in the same directory replaces both files.
std::string Export(const ScratchDir& dir, const std::string& vct,
                   const FmlOptions& options = FmlOptions()) {
  WriteFile(dir.File("in.vct"), vct);
  WriteFml(dir.File("in.vct"), dir.File("out.fml"), options);
  return ReadFile(dir.File("out.fml"));
}

// The part of the document that holds the feature with this identifier.
std::string FeatureText(const std::string& doc, long id) {
  // The closing quote is part of the search, so identifier 1 does not match a feature 12.
  std::size_t at = doc.find("identifier=\"" + std::to_string(id) + "\"");
  // An empty text makes a later search for expected content fail in the test instead of throwing
  // from substr.
  if (at == std::string::npos) return "";
  // Steps back from the identifier to the start of its tag. The space after the name keeps
  // FeatureCollection and FeatureMembers tags from matching.
  at = doc.rfind("<Feature ", at);
  return doc.substr(at, doc.find("</Feature>", at) - at);
}

TEST(Vct2Fml, WritesTheWholeDocument) {
  ScratchDir dir;
  std::string expected = CrLf(
      "<?xml version=\"1.0\" encoding=\"GB18030\" standalone=\"no\" ?>\n"
      "<!DOCTYPE fml SYSTEM \"fmlfeature.dtd\">\n"
      "<fml>\n"
      "<FeatureCollection typeName=\"Point\">\n<FeatureMembers>\n"
      "<Feature typeName=\"PT\" identifier=\"1\">\n"
      "<geometricProperty typeName=\"Point\">\n<Point>\n<coordinates>\n"
      "1.5,2\n3,4.25\n"
      "</coordinates>\n</Point>\n</geometricProperty>\n"
      "<attributeProperty>\n"
      "<attribute typeName=\"NAME\" type=\"String\">\nTom &amp; \"Jerry\" &lt;b&gt;\n</attribute>\n"
      "<attribute typeName=\"POP\" type=\"Integer\">\n42\n</attribute>\n"
      "<attribute typeName=\"H\" type=\"Real\">\n7.50\n</attribute>\n"
      "</attributeProperty>\n"
      "</Feature>\n"
      "</FeatureMembers>\n</FeatureCollection>\n"
      "<FeatureCollection typeName=\"Line\">\n<FeatureMembers>\n"
      "<Feature typeName=\"RD\" identifier=\"5\">\n"
      "<geometricProperty typeName=\"LineString\">\n<LineString>\n<coordinates>\n"
      "0,0\n10,0\n10,10\n"
      "</coordinates>\n</LineString>\n</geometricProperty>\n"
      "</Feature>\n"
      "<Feature typeName=\"RD\" identifier=\"7\">\n"
      "<geometricProperty typeName=\"LineString\">\n<LineString>\n<coordinates>\n"
      "0,0\n0,10\n10,10\n"
      "</coordinates>\n</LineString>\n</geometricProperty>\n"
      "</Feature>\n"
      "<Feature typeName=\"RD\" identifier=\"9\">\n"
      "<geometricProperty typeName=\"LineString\">\n<LineString>\n<coordinates>\n"
      "2,2\n2,4\n4,4\n2,2\n"
      "</coordinates>\n</LineString>\n</geometricProperty>\n"
      "</Feature>\n"
      "</FeatureMembers>\n</FeatureCollection>\n"
      "<FeatureCollection typeName=\"Polygon\">\n<FeatureMembers>\n"
      "<Feature typeName=\"LK\" identifier=\"21\">\n"
      "<geometricProperty typeName=\"Polygon\">\n<Polygon>\n"
      "<outerBoundaryIs>\n<LinearRing>\n<coordinates>\n"
      "0,0\n10,0\n10,10\n0,10\n0,0\n"
      "</coordinates>\n</LinearRing>\n</outerBoundaryIs>\n"
      "<innerBoundaryIs>\n<LinearRing>\n<coordinates>\n"
      "2,2\n2,4\n4,4\n2,2\n"
      "</coordinates>\n</LinearRing>\n</innerBoundaryIs>\n"
      "</Polygon>\n</geometricProperty>\n"
      "<attributeProperty>\n"
      "<attribute typeName=\"NAME\" type=\"String\">\n\xE9\x46 lake\n</attribute>\n"
      "</attributeProperty>\n"
      "</Feature>\n"
      "</FeatureMembers>\n</FeatureCollection>\n"
      "</fml>");
  EXPECT_EQ(Export(dir, TopoVct()), expected);
}

TEST(Vct2Fml, WithoutPointsTheLineCollectionComesFirstAndEmptyCollectionsStay) {
  ScratchDir dir;
  std::string doc = Export(dir, Head(0) +
                                    "FeatureCodeBegin\nRD,roads,Line,0,RD,0\nFeatureCodeEnd\n\n"
                                    "LineBegin\n1\nRD\nroads\n1\n2\n0,0\n1,1\n\nLineEnd\n");
  // The two positions agree when the line collection directly follows the opening fml tag, with
  // nothing in between.
  EXPECT_EQ(doc.find("<fml>\r\n<FeatureCollection typeName=\"Line\">"), doc.find("<fml>"));
  // The input has no such word either, so a hit could only come from a point collection or point
  // geometry in the output.
  EXPECT_EQ(doc.find("Point"), std::string::npos);
  // The input declares no polygon layer at all, yet the polygon collection is still written, with
  // no members.
  const std::string tail = CrLf(
      "<FeatureCollection typeName=\"Polygon\">\n<FeatureMembers>\n</FeatureMembers>\n"
      "</FeatureCollection>\n</fml>");
  // Must stop the test here: with a shorter document the unsigned subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(doc.size(), tail.size());
  EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
}

// Topo 0: the record's rings as they stand, the first the outer boundary, every other one an
// inner boundary of its own; a ring given unclosed is closed.
TEST(Vct2Fml, Topo0PolygonsKeepEveryRing) {
  ScratchDir dir;
  // The rings are given by their point counts 5, 4 and 3, and the 0 after them ends the list. The
  // first two already repeat their first point and must not get it again; the third has three
  // different points and comes out with four, 5,5 being added at its end. The first ring runs
  // clockwise and the second counter-clockwise, and both keep their direction.
  std::string doc = Export(dir, Head(0) +
                                    "FeatureCodeBegin\nLK,lakes,Polygon,0,LK,0\nFeatureCodeEnd\n\n"
                                    "PolygonBegin\n3\nLK\nlakes\n1,1\n"
                                    "5\n0,0\n0,10\n10,10\n10,0\n0,0\n"
                                    "4\n1,1\n2,1\n2,2\n1,1\n"
                                    "3\n5,5\n6,5\n6,6\n0\n\nPolygonEnd\n");
  std::string feature = FeatureText(doc, 3);
  const std::string outer = CrLf(
      "<outerBoundaryIs>\n<LinearRing>\n<coordinates>\n0,0\n0,10\n10,10\n10,0\n0,0\n"
      "</coordinates>\n</LinearRing>\n</outerBoundaryIs>\n");
  const std::string inner1 = CrLf(
      "<innerBoundaryIs>\n<LinearRing>\n<coordinates>\n1,1\n2,1\n2,2\n1,1\n"
      "</coordinates>\n</LinearRing>\n</innerBoundaryIs>\n");
  const std::string inner2 = CrLf(
      "<innerBoundaryIs>\n<LinearRing>\n<coordinates>\n5,5\n6,5\n6,6\n5,5\n"
      "</coordinates>\n</LinearRing>\n</innerBoundaryIs>\n");
  // Searching for the joined text also checks the order of the rings and that nothing stands
  // between them or after the last one.
  EXPECT_NE(feature.find(outer + inner1 + inner2 + "</Polygon>"), std::string::npos) << feature;
}

// Keeps a copy of each message text, whatever its kind, since the string_view need not outlive the
// call.
class WarningRecorder : public MessageDisplay {
 public:
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

// A composed line is one line string with its junctions once; a ring naming a line the hub
// lacks is left out, and said so.
TEST(Vct2Fml, ComposedLinesAndUnknownLines) {
  ScratchDir dir;
  WarningRecorder warnings;
  // Has to exist before the export for the warnings to reach the recorder. Being declared after
  // the recorder, it is destroyed first, so it never refers to a dead object.
  DisplayScope scope(nullptr, &warnings);
  std::string doc =
      Export(dir, Head(2) +
                      "FeatureCodeBegin\nRD,roads,Line,0,RD,0\nLK,lakes,Polygon,0,LK,0\n"
                      "FeatureCodeEnd\n\n"
                      "LineBegin\n"
                      "5\nRD\nroads\n1\n3\n0,0\n10,0\n10,10\n0\n0\n0\n0\n\n"
                      "7\nRD\nroads\n1\n3\n0,0\n0,10\n10,10\n0\n0\n0\n0\n\n"
                      "30\nRD\nroads\n100\n2\n5,-7\n0\n0\n0\n0\n\n"
                      "LineEnd\n\n"
                      "PolygonBegin\n21\nLK\nlakes\n5,5\n4\n5,-7,0,99\n\nPolygonEnd\n");
  // The pattern runs on into the closing tag, so a repeated 10,10 or an extra point at the end
  // would break the match.
  EXPECT_NE(FeatureText(doc, 30).find(CrLf("<coordinates>\n0,0\n10,0\n10,10\n0,10\n0,0\n</")),
            std::string::npos);
  std::string polygon = FeatureText(doc, 21);
  EXPECT_NE(polygon.find("<outerBoundaryIs>"), std::string::npos);
  EXPECT_EQ(polygon.find("<innerBoundaryIs>"), std::string::npos);
  // Exactly one message is expected for the dropped ring, and the check guards the index on the
  // next line.
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("1 polygon ring"), std::string::npos) << warnings.texts[0];
}

// Values by field: the last field keeps the rest of an over-long row, a quoted value is one
// value, a feature without a row has no values, a code that names no layer keeps its feature.
TEST(Vct2Fml, AttributeValues) {
  ScratchDir dir;
  // MEMO is a Varchar field and takes no value from a row, so the row 1,a,b,c gives A the text a
  // and leaves b,c for Z. In row 2 the quotes hold p,q together as the value of A and are not part
  // of it. Feature 3 has no row, and the code ZZ of feature 4 is not declared among the feature
  // codes.
  std::string doc = Export(
      dir, Head(0) +
               "FeatureCodeBegin\nPT,towns,Point,0,PT,0\nFeatureCodeEnd\n\n"
               "TableStructureBegin\nPT,3\nA,Char,10\nMEMO,Varchar\nZ,Char,10\n"
               "TableStructureEnd\n\n"
               "PointBegin\n1\nPT\ntowns\n1\n0,0\n\n12\nPT\ntowns\n1\n0,0\n\n"
               "2\nPT\ntowns\n1\n0,0\n\n3\nPT\ntowns\n1\n0,0\n\n4\nZZ\nother\n1\n0,0\n\n"
               "PointEnd\n\n"
               "AttributeBegin\n\nPT\n1,a,b,c\n12,x,y\n2,\"p,q\",r\nTableEnd\nAttributeEnd\n");
  // Includes the line breaks around the value, so only a complete value matches: looking for b in
  // Z would not find b,c.
  auto value = [](const std::string& name, const std::string& v) {
    return "typeName=\"" + name + "\" type=\"String\">\r\n" + v + "\r\n</attribute>";
  };
  std::string f1 = FeatureText(doc, 1);
  EXPECT_NE(f1.find(value("A", "a")), std::string::npos) << f1;
  EXPECT_NE(f1.find(value("Z", "b,c")), std::string::npos) << f1;
  EXPECT_EQ(f1.find("MEMO"), std::string::npos) << f1;
  EXPECT_NE(FeatureText(doc, 12).find(value("Z", "y")), std::string::npos);
  std::string f2 = FeatureText(doc, 2);
  EXPECT_NE(f2.find(value("A", "p,q")), std::string::npos) << f2;
  EXPECT_NE(f2.find(value("Z", "r")), std::string::npos) << f2;
  EXPECT_EQ(FeatureText(doc, 3).find("attributeProperty"), std::string::npos);
  std::string f4 = FeatureText(doc, 4);
  EXPECT_NE(f4.find("typeName=\"ZZ\""), std::string::npos);
  EXPECT_EQ(f4.find("attributeProperty"), std::string::npos);
}

TEST(Vct2Fml, DtdLocationIsASetting) {
  ScratchDir dir;
  WriteFile(dir.File("in.vct"), TopoVct());
  // Returns the DOCTYPE line without its line end, for one location setting.
  auto doctype = [&](const std::string& location) {
    std::string doc = Export(dir, TopoVct(), FmlOptions{location});
    std::size_t at = doc.find("<!DOCTYPE");
    return doc.substr(at, doc.find('\r', at) - at);
  };
  EXPECT_EQ(doctype("/usr/share/fml/fmlfeature.dtd"),
            "<!DOCTYPE fml SYSTEM \"/usr/share/fml/fmlfeature.dtd\">");
  // An XML system literal has no escapes and may not contain its own delimiter. A location with a
  // double quote is therefore put in single quotes, and one with both kinds cannot be written and
  // is refused, as is one with a line break.
  EXPECT_EQ(doctype("a\"b.dtd"), "<!DOCTYPE fml SYSTEM 'a\"b.dtd'>");
  EXPECT_THROW(Export(dir, TopoVct(), FmlOptions{"a\"b'c.dtd"}), Error);
  EXPECT_THROW(Export(dir, TopoVct(), FmlOptions{"a\nb.dtd"}), Error);

  // Vct2Fml is called without options here and takes the location from the environment. The
  // variable is removed right after the call so that later tests in this process do not see it.
  setenv(kFmlDtdVariable, "http://example.org/fml.dtd", 1);
  Vct2Fml(dir.File("in.vct"), dir.File("env.fml"));
  unsetenv(kFmlDtdVariable);
  EXPECT_NE(ReadFile(dir.File("env.fml")).find("SYSTEM \"http://example.org/fml.dtd\">"),
            std::string::npos);
}

// One conversion that must fail. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores, and message is a piece of text that the error must contain.
struct FailureCase {
  const char* name;
  std::string vct;  // empty: no hub file at all
  // Puts the target into a subdirectory that is not created; no earlier target is written in that
  // case.
  bool targetDirMissing;
  const char* message;
};

// The section case ends just before LineEnd, so its line records are whole and only the end mark
// is absent. The record case stops after the code of feature 1. The last case has valid input,
// which leaves the target's directory as the sole cause of failure.
const std::array kFailures = {
    FailureCase{"no_hub", "", false, "in.vct"},
    FailureCase{"not_vct", "Hello\n", false, "not a VCT file"},
    FailureCase{"cut_inside_section", TopoVct().substr(0, TopoVct().find("LineEnd")), false,
                "no LineEnd"},
    FailureCase{"cut_inside_record", Head(0) + "PointBegin\n1\nPT\n", false, "feature 1"},
    FailureCase{"target_directory_missing", TopoVct(), true, "missing"},
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

// Each failure names its file, and neither a target nor a half-written document is left; a
// target that was there before is left as it was.
TEST_P(FailureTest, LeavesNoTarget) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  if (!c.vct.empty()) WriteFile(dir.File("in.vct"), c.vct);
  std::string target = c.targetDirMissing ? dir.File("missing/out.fml") : dir.File("out.fml");
  // Gives the earlier target a known content, so that a truncated or replaced file shows up in the
  // comparison below.
  if (!c.targetDirMissing) WriteFile(target, "before");
  try {
    Vct2Fml(dir.File("in.vct"), target);
    // Reached only if the conversion did not throw; it records the failure and returns from the
    // test.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
  }
  if (!c.targetDirMissing) {
    EXPECT_EQ(ReadFile(target), "before");
  }
  // Lists what is left in the scratch directory. A temporary file beside the target, or a newly
  // created directory named missing, would fail here by its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "in.vct" || name == "out.fml") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fml, FailureTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vecconv
