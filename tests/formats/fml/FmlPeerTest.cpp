// FML documents read by peers: xmllint checks each is well-formed and valid against the DTD we
// ship; Python's XML parser reads the features back, and they are compared with the hub's.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "TestUtil.h"
#include "formats/fml/Vct2Fml.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"

namespace vecconv {
namespace {

using test::ExamplePath;
using test::HaveTool;
using test::ReadFile;
using test::RunCommand;
using test::RunVecconv;
using test::ScratchDir;
using test::WriteFile;

// Single quotes make the shell take the path as one word, spaces included; the path itself must
// not contain a single quote.
std::string Quote(const std::string& path) {
  return "'" + path + "'";
}

// xmllint's verdict: empty when the document is well-formed and valid.
std::string CheckValid(const std::string& path) {
  // With --noout the document isn't echoed, so whatever is printed is a complaint. --valid loads
  // the DTD the document names, and --nonet keeps that lookup off the network, so the DTD must be
  // reachable locally.
  test::CommandResult r = RunCommand("xmllint --noout --nonet --valid " + Quote(path));
  // Output counts as failure even with exit code 0, so a mere warning also fails the check.
  return r.exitCode == 0 && r.output.empty() ? "" : "xmllint: " + r.output;
}

// Texts full of markup, quotes and GBK characters outside GB2312: 镕 (E9 46), a character of
// the user-defined area (AA A1), 城关 in a name, ']]>' in a value.
std::string MarkupVct() {
  // Topo is 0, so the polygon lists its rings as coordinates. Its first two rings repeat their
  // starting point and the third, 10,10 12,10 12,12, does not, which exercises ring closing. Point
  // 2 is of type 3 and carries two coordinate pairs. The value a&amp;b already looks escaped and
  // must come back with those same characters.
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\nMinX: 0\n"
         "MinY: 0\nMaxX: 30\nMaxY: 30\nScaleM: 10000\nSeparator: ,\nHeadEnd\n\n"
         "FeatureCodeBegin\nR&\"D<1>,roads,Line,0,T&'1',0\nP<2>,\xB3\xC7\xB9\xD8,Point,0,T2,0\n"
         "Q&3,lakes,Polygon,0,T3,0\nFeatureCodeEnd\n\n"
         "TableStructureBegin\nT&'1',2\nN<\"a\">,Char,40\nLEN,Float,10,2\nT2,1\n"
         "\xE9\x46&,Char,30\nT3,2\nNAME,Char,30\nCODE,Integer,4\nTableStructureEnd\n\n"
         "PointBegin\n1\nP<2>\n\xB3\xC7\xB9\xD8\n1\n10.5,20.25\n\n2\nP<2>\n\xB3\xC7\xB9\xD8\n3\n"
         "1,2\n3,4\n\nPointEnd\n\n"
         "LineBegin\n7\nR&\"D<1>\nroads\n1\n3\n0,0\n10,0.125\n20,-3\n\nLineEnd\n\n"
         "PolygonBegin\n9\nQ&3\nlakes\n5,5\n"
         "5\n0,0\n0,30\n30,30\n30,0\n0,0\n4\n2,2\n4,2\n4,4\n2,2\n3\n10,10\n12,10\n12,12\n0\n\n"
         "PolygonEnd\n\n"
         "AttributeBegin\n\nT&'1'\n7,He said \"\xE9\x46 & <b>\" 'x' ]]>,12.50\nTableEnd\n\n"
         "T2\n1,\xAA\xA1<&>\n2,a&amp;b\nTableEnd\n\nT3\n9,\xE9\x46\xBA\xFE,17\nTableEnd\n"
         "AttributeEnd\n";
}

const char* TypeWord(char type) {
  switch (type) {
    case 'C':
      return "String";
    case 'F':
      return "Real";
    case 'I':
      return "Integer";
    case 'D':
      return "Date";
    default:
      return "Boolean";
  }
}

// Steps through the values dim at a time but prints just x and y, so further ordinates are
// dropped. With close set, values must hold at least one point, because the first and last are
// compared.
void AppendPoints(std::string& out, std::span<const double> values, int dim, bool close) {
  for (std::size_t i = 0; i + dim <= values.size(); i += dim) {
    out += i == 0 ? "" : " ";
    out += StringPrintf("%.6f,%.6f", values[i], values[i + 1]);
  }
  std::size_t last = values.size() - dim;
  // For 10,10 12,10 12,12 with dim 2, last is 4; 10 differs from 12, so 10,10 is appended. A ring
  // that already ends on its first point is left as it is.
  if (close && (values[0] != values[last] || values[1] != values[last + 1]))
    out += StringPrintf(" %.6f,%.6f", values[0], values[1]);
}

// The hub's features in the form fml_dump.py prints, in document order.
std::string Expected(const std::string& vctPath) {
  VctReader in(vctPath);
  EXPECT_TRUE(in.Open());
  const int dim = in.header().dim;
  std::string out;
  StoredLine line;
  // Appends one line's points to xy for AssembleRings, reduced to x,y pairs whatever the hub's
  // dimension. That is why the assembled rings are printed with a stride of 2 instead of dim.
  LineLookup lookup = [&](long id, std::vector<double>& xy) {
    if (!in.FindLine(id, line)) return false;
    std::vector<double> given;
    for (std::size_t i = 0; i + dim <= line.coords.size(); i += dim)
      given.insert(given.end(), {line.coords[i], line.coords[i + 1]});
    if (id < 0) {
      // A negative id means the line is walked backwards. Points are swapped as pairs so x and y
      // stay together: 0,0 10,1 20,3 becomes 20,3 10,1 0,0, with the middle point untouched.
      for (std::size_t a = 0, b = given.size() - 2; a < b; a += 2, b -= 2) {
        std::swap(given[a], given[b]);
        std::swap(given[a + 1], given[b + 1]);
      }
    }
    xy.insert(xy.end(), given.begin(), given.end());
    return true;
  };
  const VctPosition start = in.Tell();
  const char* names[] = {"", "Point", "Line", "Polygon"};
  // One full pass over the records per section groups the output as points, lines, then polygons,
  // whatever their order in the hub. The section constant also indexes names, so the two must stay
  // in step.
  for (int section = kSectionPoint; section <= kSectionPolygon; ++section) {
    in.Seek(start);
    VctRecord r;
    while (in.Next(r)) {
      if (r.section != section) continue;
      out += StringPrintf("F %s %s %ld\n", names[section], r.code.c_str(), r.id);
      if (section == kSectionPoint) {
        out += StringPrintf("G Point %.6f,%.6f", r.x, r.y);
        if (r.pointType == 3) out += StringPrintf(" %.6f,%.6f", r.x2, r.y2);
        out += "\n";
      } else if (section == kSectionLine) {
        out += "G LineString ";
        AppendPoints(out, r.coords, dim, false);
        out += "\n";
      } else if (in.header().topo == 0) {
        // Without topology the record holds its own rings; the first is taken as the outer one and
        // the rest as holes.
        for (std::size_t k = 0; k < r.rings.size(); ++k) {
          out += k == 0 ? "G outer " : "G inner ";
          AppendPoints(out, r.rings[k], dim, true);
          out += "\n";
        }
      } else {
        PartList rings;
        AssembleRings(r.arcIds, lookup, rings);
        for (std::size_t k = 0; k < rings.size(); ++k) {
          out += k == 0 ? "G outer " : "G inner ";
          AppendPoints(out, rings.Part(k), 2, true);
          out += "\n";
        }
      }
      // A feature without a layer, without fields or without an attribute row still has its F and
      // G lines, just no A lines.
      if (r.layer < 0) continue;
      const LayerEntry& layer = in.layers()[r.layer];
      std::string_view row;
      if (layer.fields.empty() || !in.FindRow(layer, r.id, row)) continue;
      AttributeValues values(row, in.header().separator);
      // Next() must be called once per field, in field order, to keep names and values paired.
      // Values stay as the hub's text, so 12.50 is expected with its trailing zero.
      for (const FieldDef& f : layer.fields)
        out += "A " + f.name + " " + TypeWord(f.type) + " " + std::string(values.Next()) + "\n";
    }
  }
  return out;
}

// A null example is what makes the test write vct to a scratch file; otherwise the named example
// is read and vct is ignored.
struct HubCase {
  const char* name;
  std::string vct;  // the hub's text, or empty for the example named `example`
  const char* example;
};

const std::array kHubs = {
    HubCase{"topo0_with_hole", "", "p3l2a1t1.vct"},
    HubCase{"topo2_line_references", "", "topo_p3l5a1t1.vct"},
    HubCase{"markup_and_gbk", MarkupVct(), nullptr},
};

class FmlPeerTest : public testing::TestWithParam<HubCase> {};

TEST_P(FmlPeerTest, ValidAndReadsBackAsTheHub) {
  const HubCase& c = GetParam();
  ScratchDir dir;
  std::string hub = c.example != nullptr ? ExamplePath(c.example) : dir.File("in.vct");
  if (c.example == nullptr) WriteFile(hub, c.vct);
  WriteFml(hub, dir.File("out.fml"), FmlOptions{FML_DTD});
  // Validation comes before the python3 check, so it still runs on a machine where the read-back
  // is skipped.
  if (HaveTool("xmllint")) {
    EXPECT_EQ(CheckValid(dir.File("out.fml")), "");
  }
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not installed";
  test::CommandResult dump =
      RunCommand("python3 " + Quote(FML_DUMP_SCRIPT) + " " + Quote(dir.File("out.fml")));
  ASSERT_EQ(dump.exitCode, 0) << dump.output;
  std::string expected = Expected(hub);
  EXPECT_NE(expected.find("\nA "), std::string::npos);  // the comparison covers values
  EXPECT_EQ(dump.output, expected);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fml, FmlPeerTest, testing::ValuesIn(kHubs),
                         [](const auto& info) { return std::string(info.param.name); });

// Every source the program reads, through the hub, to a valid document from the command line,
// with the DTD location taken from the environment.
TEST(FmlPeer, EverySourceGivesAValidDocument) {
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint not installed";
  ScratchDir dir;
  const std::string sources[] = {
      ExamplePath("p3l2a1t1.vct"),           ExamplePath("topo_p3l5a1t1.vct"),
      ExamplePath("p3l2a1t1.dxf"),           ExamplePath("p3l2a1t1.txt"),
      ExamplePath("mif/LakeAttr.MIF"),       ExamplePath("mif/TownAttr.MIF"),
      ExamplePath("shp/Lakes.shp"),          ExamplePath("shp/Roads.shp"),
      test::DataPath("mif/ogr_objects.mif"),
  };
  int n = 0;
  for (const std::string& source : sources) {
    std::string target = dir.File("out" + std::to_string(++n) + ".fml");
    // The assignment in front of the command sets the variable for that one run only, leaving the
    // test process's environment unchanged.
    test::CommandResult r = RunCommand(std::string(kFmlDtdVariable) + "=" + Quote(FML_DTD) + " '" +
                                       VECCONV_EXE + "' -q " + Quote(source) + " " + Quote(target));
    // A failed conversion ends the loop, since there may be no document to check; an invalid
    // document is recorded and the next source still runs.
    ASSERT_EQ(r.exitCode, 0) << source << ": " << r.output;
    EXPECT_EQ(CheckValid(target), "") << source;
    // Validity alone might not show that anything was converted, so at least one feature element
    // must be present.
    EXPECT_NE(ReadFile(target).find("<Feature "), std::string::npos) << source;
  }
}

}  // namespace
}  // namespace vecconv
