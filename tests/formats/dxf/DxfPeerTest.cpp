// The DXF reader and writer end to end through the command-line program, checked by peers:
// ezdxf reads and audits what we write, ogrinfo counts it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "platform/FileSystem.h"
#include "vct/GeometryFixture.h"

namespace vecconv {
namespace {

// Converts small inputs with the vecconv program into a scratch directory, then compares what
// comes out with exact expected text. Output is read back in two shared ways: Describe runs a
// Python script under ezdxf and returns one line per entity, while ReadEntities walks the DXF text
// itself and needs no outside tool. The sample kVct feeds the ezdxf listing, the ogrinfo count and
// the failure cases, so a feature added to it changes both the listing and the count of 8. Where a
// peer tool is absent the checks that need it are skipped, so a passing run on a bare machine
// covers less.
const char kPython[] = "/usr/bin/python3";

// Decided by the exit code of a real import, so a missing interpreter and a missing module both
// give false.
bool HaveEzdxf() {
  return test::RunCommand(std::string(kPython) + " -c 'import ezdxf'").exitCode == 0;
}

// Prints the audit's error count, then one line per model-space entity.
const char kDescribe[] = R"(import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
print("audit errors", len(doc.audit().errors))
r = lambda v: "%g" % round(v, 6)
for e in doc.modelspace():
    t, d = e.dxftype(), e.dxf
    if t == "POINT":
        print(t, d.layer, r(d.location.x), r(d.location.y))
    elif t == "POLYLINE":
        print(t, d.layer, " ".join(r(v.dxf.location.x) + "," + r(v.dxf.location.y) for v in e.vertices))
    elif t == "ARC":
        print(t, d.layer, r(d.center.x), r(d.center.y), r(d.radius), r(d.start_angle), r(d.end_angle))
    elif t == "CIRCLE":
        print(t, d.layer, r(d.center.x), r(d.center.y), r(d.radius))
    elif t == "TEXT":
        print(t, d.layer, d.text, r(d.insert.x), r(d.insert.y), r(d.height), r(d.width), r(d.rotation))
    else:
        print(t)
)";

// Numbers come back through round(v, 6) and then "%g", which keeps six significant digits: a
// centre of 50.00001 prints as 50. Expected texts have to be written in that form.
std::string Describe(const test::ScratchDir& dir, const std::string& dxf) {
  test::WriteFile(dir.File("describe.py"), kDescribe);
  test::CommandResult r =
      test::RunCommand(std::string(kPython) + " '" + dir.File("describe.py") + "' '" + dxf + "'");
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void. After a failed script the caller still gets its output, error text included,
  // and goes on to compare it.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// Points, lines of types 1, 2 and 3, a polygon with a hole and an annotation.
const char kVct[] =
    "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\nMinX: 0\n"
    "MinY: 0\nMaxX: 100\nMaxY: 100\nScaleM: 10000\nSeparator: ,\nHeadEnd\n\n"
    "FeatureCodeBegin\nWELL,WELL,Point,0,WELL,0\nROAD,ROAD,Line,0,ROAD,0\n"
    "LOT,LOT,Polygon,0,LOT,0\nNAME,NAME,Annotation,0,NAME,0\nFeatureCodeEnd\n\n"
    "TableStructureBegin\nWELL,1\nOWNER,Char,10\nROAD,0\nLOT,0\nNAME,0\nTableStructureEnd\n\n"
    "PointBegin\n1\nWELL\nWELL\n1\n10.5,20.25\n\n2\nWELL\nWELL\n1\n11,21\nPointEnd\n\n"
    "LineBegin\n10\nROAD\nROAD\n1\n3\n0,0\n10,0\n10,10\n\n"
    "11\nROAD\nROAD\n2\n3\n11,1\n1,11\n-9,1\n\n"
    "12\nROAD\nROAD\n3\n3\n5,10\n10,5\n5,0\nLineEnd\n\n"
    "PolygonBegin\n20\nLOT\nLOT\n2,2\n5\n0,0\n4,0\n4,4\n0,4\n0,0\n4\n1,1\n2,1\n1,2\n1,1\n0\n"
    "PolygonEnd\n\n"
    "AnnotationBegin\n30\nNAME\nNAME\nArial\n0\n400,0,F\n5,2.5\n0\nMain St\n1\n3,4,45\n"
    "AnnotationEnd\n\nAttributeBegin\nWELL\n1,Smith\n2,Lee\nTableEnd\nAttributeEnd\n";

TEST(DxfPeer, EzdxfReadsAndAuditsWhatWeWrite) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), kVct);
  test::CommandResult run =
      test::RunVecconv("'" + dir.File("in.vct") + "' '" + dir.File("out.dxf") + "'");
  // Fatal, since without a converted file the peer would only report a second, misleading failure.
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The curves are recomputed from three points each. 11,1 1,11 -9,1 lie 10 away from 1,1, which
  // gives the arc from 0 to 180 degrees; 5,10 10,5 5,0 lie 5 away from 5,5, which gives the
  // circle. The polygon's outer ring and its hole become two separate polylines on the same layer.
  // The text's size pair 5,2.5 comes out as height 2.5 and width factor 5 / 2.5 = 2.
  EXPECT_EQ(Describe(dir, dir.File("out.dxf")),
            "audit errors 0\n"
            "POINT WELL 10.5 20.25\n"
            "POINT WELL 11 21\n"
            "POLYLINE ROAD 0,0 10,0 10,10\n"
            "ARC ROAD 1 1 10 0 180\n"
            "CIRCLE ROAD 5 5 5\n"
            "POLYLINE LOT 0,0 4,0 4,4 0,4 0,0\n"
            "POLYLINE LOT 1,1 2,1 1,2 1,1\n"
            "TEXT NAME Main St 3 4 2.5 2 45\n");
}

TEST(DxfPeer, EzdxfAuditsPolygonsBuiltFromLines) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  test::ScratchDir dir;
  test::CommandResult run = test::RunVecconv("'" + test::ExamplePath("topo_p3l5a1t1.vct") + "' '" +
                                             dir.File("out.dxf") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string described = Describe(dir, dir.File("out.dxf"));
  // rfind with position 0 can match only at the very start, so this is a prefix test: the audit
  // line must come first and report zero errors.
  EXPECT_EQ(described.rfind("audit errors 0\n", 0), 0u) << described;
  EXPECT_NE(described.find("POLYLINE"), std::string::npos) << described;
}

// Layer names with every sign a DXF layer name cannot hold, two that the replacement makes
// equal, one that differs from another only in case, and GBK names whose second bytes are '|'
// and '\' (东亅 and 东昞: 亅 is 81 7C, 昞 95 5C) kept whole.
TEST(DxfPeer, EzdxfAcceptsLayersNamedWithForbiddenSigns) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // The order matters to the expected names: a<b comes first and gets a_b, a>b then has to become
  // a_b_2, and A_B, equal to a_b when case is ignored, becomes A_B_3.
  const std::vector<std::string> codes = {"a<b",
                                          "a>b",
                                          "c/d",
                                          "e\"f",
                                          "g:h;i",
                                          "j?k*l",
                                          "m|n=o",
                                          "p\\q",
                                          "r`s",
                                          "A_B",
                                          "\xB6\xAB\x81\x7C",
                                          "\xB6\xAB\x95\x5C"};
  std::string features, tables, points;
  // Code i gets its own table T0 to T11, which keeps the forbidden signs out of the table names,
  // and one point at x = i. With one point per layer, the script's list of entity layers shows
  // every converted name in the order of codes.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    features += codes[i] + "," + codes[i] + ",Point,0,T" + std::to_string(i) + ",0\n";
    tables += "T" + std::to_string(i) + ",0\n";
    points += std::to_string(i + 1) + "\n" + codes[i] + "\n" + codes[i] + "\n1\n" +
              std::to_string(i) + ",0\n\n";
  }
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"),
                  "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\n"
                  "MinX: 0\nMinY: 0\nMaxX: 100\nMaxY: 100\nSeparator: ,\nHeadEnd\n\n"
                  "FeatureCodeBegin\n" +
                      features + "FeatureCodeEnd\n\nTableStructureBegin\n" + tables +
                      "TableStructureEnd\n\nPointBegin\n" + points +
                      "PointEnd\n\nAttributeBegin\nAttributeEnd\n");
  test::CommandResult run =
      test::RunVecconv("'" + dir.File("in.vct") + "' '" + dir.File("out.dxf") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("layer 'a>b' is written as 'a_b_2'"), std::string::npos) << run.output;
  // Names are lowered before they are counted because DXF layer names do not differ by case; a_b
  // and A_B would collapse into one and the count would fall below 12.
  test::WriteFile(dir.File("layers.py"), R"(import sys, ezdxf
from ezdxf.lldxf.validator import is_valid_layer_name
doc = ezdxf.readfile(sys.argv[1])
names = [e.dxf.layer for e in doc.modelspace()]
print(len(doc.audit().errors), all(is_valid_layer_name(n) for n in names),
      len(set(n.lower() for n in names)))
print(" ".join(names))
)");
  test::CommandResult r = test::RunCommand(std::string(kPython) + " '" + dir.File("layers.py") +
                                           "' '" + dir.File("out.dxf") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Zero audit errors, all names valid, 12 distinct. The last two names are the GBK codes as
  // UTF-8; had the bytes 7C and 5C been treated as signs of their own, an underscore would have
  // split the characters.
  EXPECT_EQ(r.output,
            "0 True 12\n"
            "a_b a_b_2 c_d e_f g_h_i j_k_l m_n_o p_q r_s A_B_3 \xE4\xB8\x9C\xE4\xBA\x85 "
            "\xE4\xB8\x9C\xE6\x98\x9E\n")
      << r.output;
}

// ogrinfo and ezdxf show the sample's GBK texts without being told the code page.
TEST(DxfPeer, PeersDecodeTheTextsByTheCodePage) {
  test::ScratchDir dir;
  const std::string target = dir.File("out.dxf");
  ASSERT_EQ(
      test::RunVecconv("'" + test::ExamplePath("p3l2a1t1.vct") + "' '" + target + "'").exitCode, 0);
  const std::string kDongHu = "\xE4\xB8\x9C\xE6\xB9\x96";  // 东湖 in UTF-8
  // Plain conditions instead of GTEST_SKIP, so that a missing ogrinfo does not keep ezdxf from
  // checking the same file.
  if (test::HaveTool("ogrinfo")) {
    test::CommandResult r = test::RunCommand("ogrinfo -ro -al -q '" + target + "'");
    EXPECT_NE(r.output.find("Text (String) = " + kDongHu), std::string::npos) << r.output;
  }
  if (HaveEzdxf()) {
    // The closing space is the separator before the insertion point, so the text must end right
    // after the name.
    EXPECT_NE(Describe(dir, target).find("TEXT 4001 " + kDongHu + " "), std::string::npos);
  }
}

// The entities of a DXF file we wrote, each with its layer; a POLYLINE with the x, y of its
// vertices.
struct DxfEntity {
  std::string type, layer;
  // Flat x, y, x, y order; stays empty for entities without vertices, such as CIRCLE, whose centre
  // is not collected.
  std::vector<double> xy;
};

// A DXF file is a run of line pairs, a group code and then its value. Pairs are passed over until
// the ENTITIES section name, and from there group 0 starts a new entity.
std::vector<DxfEntity> ReadEntities(const std::string& path) {
  std::istringstream in(test::ReadFile(path));
  std::vector<DxfEntity> out;
  std::string code, value;
  bool inEntities = false, inVertex = false;
  while (std::getline(in, code) && std::getline(in, value)) {
    // Only the value needs its carriage return removed, as it is compared as text; std::stoi stops
    // at the one after the code by itself.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    const int group = std::stoi(code);
    if (!inEntities) {
      inEntities = group == 2 && value == "ENTITIES";
    } else if (group == 0) {
      // Stops at the end of the section, so entities in later sections are not counted.
      if (value == "ENDSEC") break;
      inVertex = value == "VERTEX";
      // VERTEX and SEQEND belong to the POLYLINE before them and get no entry, which keeps that
      // POLYLINE at out.back() while its vertices arrive.
      if (!inVertex && value != "SEQEND") out.push_back({value, "", {}});
    } else if (group == 8 && !inVertex && !out.empty()) {
      out.back().layer = value;
    } else if ((group == 10 || group == 20) && inVertex && !out.empty()) {
      // The inVertex condition matters because a POLYLINE header has a group 10 and 20 point of
      // its own, which would otherwise appear as an extra first vertex.
      out.back().xy.push_back(std::stod(value));
    }
  }
  return out;
}

TEST(DxfPeer, CurvesAndLineIdsComeOutResolved) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), test::kCurvesAndLineIdsVct);
  const std::string target = dir.File("out.dxf");
  test::CommandResult run = test::RunVecconv("'" + dir.File("in.vct") + "' '" + target + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(target + test::kUnknownLinesWarning), std::string::npos) << run.output;

  std::vector<DxfEntity> e = ReadEntities(target);
  std::vector<std::string> types;
  for (const DxfEntity& entity : e) types.push_back(entity.type + " " + entity.layer);
  // Lines 1 and 2, the circle, the ellipse, the composite line's two parts, then the rings.
  ASSERT_EQ(types,
            (std::vector<std::string>{"POLYLINE L", "POLYLINE L", "CIRCLE L", "POLYLINE L",
                                      "POLYLINE L", "POLYLINE L", "POLYLINE A", "POLYLINE A"}));
  // The size check above is fatal, which makes the indexes 3 to 7 valid here. The ellipse is
  // compared as polyline vertices, unlike the circle, which keeps its own entity type.
  test::ExpectEllipseOfLine4(e[3].xy);
  EXPECT_EQ(e[4].xy, (std::vector<double>{0, 0, 10, 0}));
  // The composite line stays in two parts, both holding 10,0; the ring built from the same points
  // below must hold it once, giving four vertices and not five.
  EXPECT_EQ(e[5].xy, (std::vector<double>{10, 0, 10, 10, 0, 0}));
  EXPECT_EQ(e[6].xy, (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 0}));  // junction once
  test::ExpectCircleOfLine3(e[7].xy);

  // Placed last so that the checks made with ReadEntities run even without ezdxf.
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const std::string described = Describe(dir, target);
  EXPECT_EQ(described.rfind("audit errors 0\nPOLYLINE L 0,0 10,0\n", 0), 0u) << described;
}

TEST(DxfPeer, OgrinfoCountsWhatWeWrite) {
  if (!test::HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo is not installed";
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), kVct);
  ASSERT_EQ(test::RunVecconv("'" + dir.File("in.vct") + "' '" + dir.File("out.dxf") + "'").exitCode,
            0);
  test::CommandResult r = test::RunCommand("ogrinfo -ro -al -so '" + dir.File("out.dxf") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Two points, three lines, two polygon rings and one text: the hole counts as a feature of its
  // own.
  EXPECT_NE(r.output.find("Feature Count: 8"), std::string::npos) << r.output;
}

// ezdxf's DXF -> VCT -> DXF keeps every entity the reader converts.
TEST(DxfPeer, RoundTripOfAFileWrittenByEzdxf) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  test::ScratchDir dir;
  test::CommandResult toVct = test::RunVecconv("'" + test::DataPath("dxf/r12_entities.dxf") +
                                               "' '" + dir.File("hub.vct") + "'");
  ASSERT_EQ(toVct.exitCode, 0) << toVct.output;
  // Entities the reader cannot convert must be reported with their number, not dropped silently.
  EXPECT_NE(toVct.output.find("2 entities of type INSERT were not converted"), std::string::npos)
      << toVct.output;
  ASSERT_EQ(
      test::RunVecconv("'" + dir.File("hub.vct") + "' '" + dir.File("out.dxf") + "'").exitCode, 0);
  // Entities come out grouped by kind, and the layer names end in P for points, L for lines and
  // curves, S for polygons and T for texts.
  EXPECT_EQ(Describe(dir, dir.File("out.dxf")),
            "audit errors 0\n"
            "POINT WELLSP 1.5 2.5\n"
            "POINT WELLSP 3 4\n"
            "POLYLINE ROADSL 0,0 10,5\n"
            "POLYLINE ROADSL 0,0 4,0 4,3 0,3 0,0\n"
            "POLYLINE ROADSL 1,1 2,2 3,1\n"
            // The arc's three points, rounded to six decimals in the hub, move its centre and
            // angles in the 5th digit.
            "ARC CURVESL 50 50 10 -9.99997 9.99997\n"
            "CIRCLE CURVESL 20 30 5\n"
            "POLYLINE LOTSS 0,0 6,0 6,6 0,0\n"
            "POLYLINE LOTSS 10,10 20,10 20,20 10,20 10,10\n"
            "TEXT NAMEST Main Street 5 6 2.5 1 30\n"
            "TEXT NAMEST Wide 7 8 2 1.5 0\n");
}

TEST(DxfPeer, DxfToGenerateFromTheCommandLine) {
  test::ScratchDir dir;
  test::CommandResult r = test::RunVecconv("'" + test::DataPath("dxf/r2000_lwpolyline.dxf") +
                                           "' '" + dir.File("out.arc") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The 12 characters are "1", CR, LF and "0.000000 ", which fixes the first id, the line ends,
  // the six decimals and the space after x.
  EXPECT_EQ(test::ReadFile(dir.File("out.arc")).substr(0, 12), "1\r\n0.000000 ");
  // The attribute tables land beside the target, named after the layers and not after out.arc.
  EXPECT_TRUE(FileExists(dir.File("PARCELSL.DBF")));
  EXPECT_TRUE(FileExists(dir.File("SHAPESL.DBF")));
}

TEST(DxfPeer, FailuresEndWithExitCodeOne) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), kVct);
  struct Case {
    const char* name;
    std::string args;
    std::string mentions;
  } cases[] = {
      {"missing_source", "'" + dir.File("absent.dxf") + "' '" + dir.File("out.vct") + "'",
       "absent.dxf"},
      {"dxf_target_in_missing_directory",
       "'" + dir.File("in.vct") + "' '" + dir.File("no/out.dxf") + "'", "out.dxf"},
      {"arc_target_in_missing_directory",
       "'" + dir.File("in.vct") + "' '" + dir.File("no/out.arc") + "'", "out"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share the assertions below.
    SCOPED_TRACE(c.name);
    test::CommandResult r = test::RunVecconv(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.mentions), std::string::npos) << r.output;
  }
  // Only the missing_source case has out.vct as its target, so this checks that a failed read
  // leaves no output behind.
  EXPECT_FALSE(FileExists(dir.File("out.vct")));
}

}  // namespace
}  // namespace vecconv
