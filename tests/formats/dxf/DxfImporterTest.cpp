// The DXF reader: DXF files written by ezdxf and small inline files, read back through the VCT
// file the reader produces.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "formats/dxf/DxfImporter.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "vct/Geometry.h"
#include "vct/VctTestSupport.h"

namespace vecconv {
namespace {

using test::CapturedFeature;

struct Imported {
  std::vector<LayerEntry> layers;  // as the reader built them
  VctHeader head;
  std::vector<std::pair<std::string, long>> skipped;
  std::vector<CapturedFeature> features;  // as the VCT file holds them
  std::vector<std::string> layerCodes;    // of the VCT file, by captured layer index
};

Imported Import(const std::string& dxfPath) {
  test::ScratchDir dir;
  const std::string vct = dir.File("out.vct");
  Imported result;
  {
    DxfImporter importer(dxfPath, vct);
    importer.PrepareLayers();
    importer.WriteVct();
    result.layers = importer.layerTable();
    result.skipped = importer.skippedEntities();
  }
  test::CaptureExporter reader(vct, dir.File("unused"));
  EXPECT_TRUE(reader.Run());
  result.head = reader.header();
  result.features = reader.features;
  for (const LayerEntry& l : reader.layerTable()) result.layerCodes.push_back(l.code);
  return result;
}

Imported ImportText(const std::string& dxf) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.dxf"), dxf);
  return Import(dir.File("in.dxf"));
}

std::vector<double> Points(std::initializer_list<double> xy) {
  return xy;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
}

TEST(DxfImporter, ReadsEveryEntityOfARelease12File) {
  Imported in = Import(test::DataPath("dxf/r12_entities.dxf"));
  // Layers in order of first appearance, one per DXF layer and family; no fields.
  ASSERT_EQ(in.layerCodes,
            (std::vector<std::string>{"WELLSP", "ROADSL", "CURVESL", "LOTSS", "NAMEST"}));
  const GeometryKind kinds[] = {kKindPoint, kKindLine, kKindLine, kKindPolygon, kKindAnnotation};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(in.layers[i].kind, kinds[i]);
    EXPECT_EQ(in.layers[i].idBase, 65536L * i);
    EXPECT_EQ(in.layers[i].fieldCount(), 0);
    EXPECT_EQ(in.layers[i].name, in.layers[i].tableName);
  }
  EXPECT_EQ(in.head.topo, 0);
  EXPECT_EQ(in.head.minX, -10);
  EXPECT_EQ(in.head.minY, -20);
  EXPECT_EQ(in.head.maxX, 110);
  EXPECT_EQ(in.head.maxY, 220);

  ASSERT_EQ(in.features.size(), 11u);
  const auto& f = in.features;
  // Points, numbered within their layer.
  EXPECT_EQ(f[0].id, 1);
  EXPECT_EQ(f[1].id, 2);
  EXPECT_EQ(f[1].x, 3);
  EXPECT_EQ(f[1].y, 4);
  // LINE, closed POLYLINE (first point repeated), open POLYLINE.
  EXPECT_EQ(f[2].lineType, 1);
  ExpectNear(f[2].coords, Points({0, 0, 10, 5}));
  ExpectNear(f[3].coords, Points({0, 0, 4, 0, 4, 3, 0, 3, 0, 0}));
  ExpectNear(f[4].coords, Points({1, 1, 2, 2, 3, 1}));
  EXPECT_EQ(f[4].id, 65539);
  // ARC from 350 to 10 degrees: its middle point lies at 0 degrees.
  EXPECT_EQ(f[5].lineType, 2);
  EXPECT_NEAR(f[5].coords[2], 60, 1e-6);
  EXPECT_NEAR(f[5].coords[3], 50, 1e-6);
  EXPECT_NEAR(f[5].coords[0], 50 + 10 * std::cos(350 * kPi / 180), 1e-6);
  EXPECT_EQ(f[6].lineType, 3);
  ExpectNear(f[6].coords, Points({20, 35, 25, 30, 20, 25}));
  // SOLID with coinciding third and fourth corners: a triangle; otherwise 1, 2, 4, 3.
  ASSERT_EQ(f[7].rings.size(), 1u);
  ExpectNear(f[7].rings[0], Points({0, 0, 6, 0, 6, 6, 0, 0}));
  ExpectNear(f[8].rings[0], Points({10, 10, 20, 10, 20, 20, 10, 20, 10, 10}));
  EXPECT_EQ(f[8].id, 3 * 65536 + 2);
  // The label point is the corners' mean, not a value left over from another entity.
  EXPECT_NEAR(f[7].x, 4, 1e-6);
  EXPECT_NEAR(f[7].y, 2, 1e-6);
  // TEXT without group 41: width = height; with 41 = 1.5: width = 1.5 * height.
  const Annotation& a = f[9].annotation;
  EXPECT_EQ(a.text, "Main Street");
  EXPECT_EQ(a.fontName, gbk::kSongTi);
  EXPECT_EQ(a.fontWeight, 400);
  EXPECT_EQ(a.fontFlag, 'F');
  EXPECT_EQ(a.charHeight, 2.5);
  EXPECT_EQ(a.charWidth, 2.5);
  ExpectNear(a.anchors, Points({5, 6, 30}));
  EXPECT_EQ(f[10].annotation.charWidth, 3);
  EXPECT_EQ(f[10].id, 4 * 65536 + 2);

  // The block reference is not converted, and is reported.
  EXPECT_EQ(in.skipped, (std::vector<std::pair<std::string, long>>{{"INSERT", 2}}));
}

TEST(DxfImporter, ReadsLwpolylineAndEllipseOfARelease2000File) {
  Imported in = Import(test::DataPath("dxf/r2000_lwpolyline.dxf"));
  ASSERT_EQ(in.layerCodes, (std::vector<std::string>{"PARCELSL", "SHAPESL"}));
  ASSERT_EQ(in.features.size(), 3u);
  EXPECT_EQ(in.features[0].lineType, 1);
  ExpectNear(in.features[0].coords, Points({0, 0, 5, 0, 5, 5, 0, 0}));  // closed
  ExpectNear(in.features[1].coords, Points({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(in.features[2].lineType, 4);
  ExpectNear(in.features[2].coords, Points({14, 10, 10, 8, 6, 10, 10, 12}));
  EXPECT_EQ(in.skipped, (std::vector<std::pair<std::string, long>>{{"MTEXT", 1}, {"HATCH", 1}}));
}

// Partial ellipses against the points ezdxf computes on them (make_fixtures.py): every point
// where ezdxf puts it for the same parameter, so the direction, the wrap past parameter 0, the
// ratio and the mirrored extrusion all show; the step count and the exact ends follow from it.
TEST(DxfImporter, PartialEllipsesFollowEzdxfsPoints) {
  Imported in = Import(test::DataPath("dxf/r2000_ellipse.dxf"));
  ASSERT_EQ(in.layerCodes, (std::vector<std::string>{"PARTSL", "WHOLEL"}));
  std::istringstream expected(test::ReadFile(test::DataPath("dxf/r2000_ellipse.points")));
  std::size_t i = 0;
  for (std::string line; std::getline(expected, line); ++i) {
    SCOPED_TRACE(i);
    std::vector<double> xy;
    std::istringstream values(line);
    for (double v; values >> v;) xy.push_back(v);
    ASSERT_LT(i, in.features.size());
    EXPECT_EQ(in.features[i].lineType, 1);
    ExpectNear(in.features[i].coords, xy);
  }
  ASSERT_EQ(i, 6u);
  ASSERT_EQ(in.features.size(), 8u);
  EXPECT_EQ(in.features[3].coords.size(), 2u * 19);  // 90 degrees: 18 steps
  EXPECT_EQ(in.features[5].coords.size(), 2u * 73);
  // A turn from 1 to 1 + 2 pi, and 0 to 6.283185: whole ellipses, the ends of both axes.
  for (std::size_t w = 6; w < 8; ++w) {
    EXPECT_EQ(in.features[w].lineType, 4);
    ExpectNear(in.features[w].coords, Points({2, 0, 0, -1, -2, 0, 0, 1}));
  }
}

// Small files that show one rule each; groups are "code\nvalue\n".
std::string Entities(const std::string& body) {
  return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

TEST(DxfImporter, InlineCases) {
  struct Case {
    const char* name;
    std::string dxf;
    std::vector<std::string> layers;
    std::vector<std::vector<double>> coords;  // per line feature
  };
  const Case cases[] = {
      {"line_and_point_on_one_layer",
       Entities("0\nLINE\n8\nROAD\n10\n1\n20\n2\n11\n3\n21\n4\n0\nPOINT\n8\nROAD\n10\n5\n20\n6\n"),
       {"ROADL", "ROADP"},
       {{1, 2, 3, 4}}},
      {"names_are_case_sensitive", Entities("0\nline\n8\nA\n10\n1\n20\n2\n"), {}, {}},
      {"crlf_and_padded_codes",
       "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\nA\r\n 10\r\n1\r\n 20\r\n2\r\n"
       " 11\r\n3\r\n 21\r\n4\r\n  0\r\nEOF\r\n",
       {"AL"},
       {{1, 2, 3, 4}}},
      {"vertex_without_y_keeps_previous",
       Entities("0\nPOLYLINE\n8\nP\n0\nVERTEX\n10\n1\n20\n2\n0\nVERTEX\n10\n5\n0\nSEQEND\n"),
       {"PL"},
       {{1, 2, 5, 2}}},
      // A POLYLINE owns everything up to its SEQEND: the LINE is not a line of its own,
      // while the POINT still is one.
      {"polyline_without_seqend",
       Entities("0\nPOLYLINE\n8\nP\n70\n1\n0\nVERTEX\n10\n1\n20\n1\n0\nLINE\n8\nP\n10\n9\n20\n9\n"
                "0\nPOINT\n8\nP\n10\n7\n20\n7\n"),
       {"PL", "PP"},
       {{1, 1, 1, 1}}},
      {"blocks_are_not_read",
       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n0\nLINE\n8\nB\n0\nENDBLK\n0\nENDSEC\n" +
           Entities("0\nPOINT\n8\nE\n10\n1\n20\n1\n"),
       {"EP"},
       {}},
      {"truncated_entity",
       "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nT\n10\n1\n20\n2\n11\n3\n21",
       {"TL"},
       {{1, 2, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Imported in = ImportText(c.dxf);
    EXPECT_EQ(in.layerCodes, c.layers);
    std::vector<std::vector<double>> lines;
    for (const CapturedFeature& f : in.features) {
      if (f.section == kSectionLine) lines.push_back(f.coords);
    }
    EXPECT_EQ(lines, c.coords);
    EXPECT_EQ(in.head.minX, 0);
    EXPECT_EQ(in.head.maxY, 0);
  }
}

// A file that is no DXF at all must not pass for an empty drawing.
TEST(DxfImporter, SourceWithoutEntitiesSectionIsAnError) {
  for (const char* text : {"", "\n", "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nEOF\n",
                           "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nEOF\n"}) {
    SCOPED_TRACE(text);
    try {
      ImportText(text);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("in.dxf: no ENTITIES section"), std::string::npos)
          << e.what();
    }
  }
}

TEST(DxfImporter, IdsStayUniqueWhenALayerHoldsMoreThan65535Features) {
  std::string body;
  for (int i = 0; i < 70000; ++i) body += "0\nPOINT\n8\nA\n10\n1\n20\n2\n";
  body += "0\nPOINT\n8\nB\n10\n1\n20\n2\n0\nTEXT\n8\nC\n1\nx\n";
  Imported in = ImportText(Entities(body));
  ASSERT_EQ(in.features.size(), 70002u);
  EXPECT_EQ(in.features[69999].id, 70000);
  EXPECT_EQ(in.features[70000].id, 70001);          // layer B's base moved past layer A's ids
  EXPECT_EQ(in.features[70001].id, 2 * 65536 + 1);  // the usual base where nothing overlaps
}

TEST(DxfImporter, InterleavedLayersComeOutLayerByLayerInFileOrder) {
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += "0\nLINE\n8\nL" + std::to_string(i % 3) + "\n10\n" + std::to_string(i) +
            "\n20\n0\n11\n0\n21\n0\n";
  }
  Imported in = ImportText(Entities(body));
  ASSERT_EQ(in.features.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    const int layer = i / 100, n = i % 100;
    EXPECT_EQ(in.features[i].id, 65536L * layer + n + 1);
    EXPECT_EQ(in.features[i].coords[0], n * 3 + layer);
  }
}

// A code line that is not a whole number is an error at its line, wherever the pre-scan meets
// it: in the header, inside an entity (the fast skip to the next code 0), or last in the file.
TEST(DxfImporter, CodeLineThatIsNoNumberIsAnErrorAtItsLine) {
  struct Case {
    const char* name;
    std::string dxf;
    long line;
    const char* code;
  };
  const std::string head = "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n";
  std::string points;  // past the reader's first block of 1 MiB
  for (int i = 0; i < 50000; ++i) points += "0\nPOINT\n8\nA\n10\n1\n20\n2\n";
  const Case cases[] = {
      {"letters_in_header", head + "abc\n1\n", 7, "abc"},
      {"after_the_first_block", Entities(points + "1x\n1\n"), 400005, "1x"},
      {"digits_then_letter_in_entity", Entities("0\nLINE\n8\nA\n10\n1\n1x\n2\n11\n3\n21\n4\n"), 11,
       "1x"},
      {"blank_code_line_with_crlf", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nPOINT\r\n \r\nA\r\n", 7,
       " "},
      {"decimal_code_without_final_line_feed", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\nA\n10.5\n1",
       9, "10.5"},
      // Found by fuzzing: after a byte order mark, the pair at the end of the file was reported
      // from before the buffer.
      {"after_a_byte_order_mark_at_the_end", "\xEF\xBB\xBFN7 x\n $", 1, "N7 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ImportText(c.dxf);
      FAIL() << "no error";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(e.file().find("in.dxf"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.code + "\""), std::string::npos)
          << e.what();
    }
  }
}

// Codes with blanks around them or a sign are numbers; blank lines and a DOS end mark after
// the last pair are the end of the file, not a bad pair.
TEST(DxfImporter, PaddedCodesAndTrailingBlanksAreAccepted) {
  Imported in = ImportText(Entities("  0 \nPOINT\n+8\nA\n\t10\t\n1\n20\n2\n") + "\n\r\n\x1A");
  EXPECT_EQ(in.layerCodes, (std::vector<std::string>{"AP"}));
  ASSERT_EQ(in.features.size(), 1u);
  EXPECT_EQ(in.features[0].x, 1);
  EXPECT_EQ(in.features[0].y, 2);
}

// The reader's own delivery, without the hub writer in between.
class DeliveringImporter : public DxfImporter {
 public:
  using DxfImporter::DxfImporter;
  // The first x of every feature of each layer, by layer code.
  std::vector<std::pair<std::string, std::vector<double>>> FirstXByLayer() {
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (int i = 0; i < layerCount(); ++i) {
      out.emplace_back(layers[i].code, std::vector<double>{});
      for (int kind = NextFeature(i, 1); kind != 0; kind = NextFeature(i, 0)) {
        out.back().second.push_back(kind == kKindPoint ? pointX : partCoords[0][0]);
      }
    }
    return out;
  }
};

// Layer names are kept byte for byte: one starting with "-" is a layer like any other, and
// names differing only in the second byte of a GBK character (丄 ends in 'A', 乤 in 'a') or in
// the case of a letter stay apart. None of this is worth a message.
TEST(DxfImporter, LayerNamesAreKeptByteForByte) {
  const std::string shang = "\x81\x41", zha = "\x81\x61";
  std::string body;
  int x = 0;
  for (const std::string& layer :
       {std::string("-ROAD"), shang, zha, shang, std::string("road"), std::string("ROAD")}) {
    body += "0\nLINE\n8\n" + layer + "\n10\n" + std::to_string(++x) + "\n20\n0\n11\n0\n21\n0\n";
  }
  body += "0\nPOINT\n8\n-ROAD\n10\n7\n20\n0\n";
  test::ScratchDir dir;
  test::WriteFile(dir.File("names.dxf"), Entities(body));
  testing::internal::CaptureStderr();
  DeliveringImporter importer(dir.File("names.dxf"), dir.File("out.vct"));
  importer.PrepareLayers();
  auto got = importer.FirstXByLayer();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  using Layer = std::pair<std::string, std::vector<double>>;
  EXPECT_EQ(got, (std::vector<Layer>{{"-ROADL", {1}},
                                     {shang + "L", {2, 4}},
                                     {zha + "L", {3}},
                                     {"roadL", {5}},
                                     {"ROADL", {6}},
                                     {"-ROADP", {7}}}));
}

TEST(DxfImporter, MissingSourceIsAFileError) {
  test::ScratchDir dir;
  try {
    DxfImporter importer(dir.File("absent.dxf"), dir.File("out.vct"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("absent.dxf"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(FileExists(dir.File("out.vct")));
}

// An aligned TEXT is placed by its alignment point (group 11), where AutoCAD draws it; group 10
// is stale in these files (0, 0). "ABCD" at height 2 is taken as 4 wide.
TEST(DxfImporter, AlignedTextsAnchorWhereAutoCadDrawsThem) {
  struct Case {
    const char* name;
    std::string groups;  // after the text and its height
    double x, y, angle;
  };
  const Case cases[] = {
      {"left_ignores_11", "10\n5\n20\n6\n11\n50\n21\n60\n", 5, 6, 0},
      {"center", "72\n1\n11\n10\n21\n0\n", 8, 0, 0},
      {"right_turned_90", "50\n90\n72\n2\n11\n10\n21\n0\n", 10, -4, 90},
      {"middle", "72\n4\n11\n10\n21\n10\n", 8, 9, 0},
      {"top_left", "73\n3\n11\n0\n21\n10\n", 0, 8, 0},
      {"center_middle_turned_30", "50\n30\n72\n1\n73\n2\n11\n10\n21\n10\n",
       10 - (2 * std::cos(kPi / 6) - 1 * std::sin(kPi / 6)),
       10 - (2 * std::sin(kPi / 6) + 1 * std::cos(kPi / 6)), 30},
      // Aligned: from group 10 to group 11, which gives the angle.
      {"aligned", "10\n1\n20\n1\n72\n3\n11\n4\n21\n5\n", 1, 1, 53.130102354156},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Imported in = ImportText(Entities("0\nTEXT\n8\nT\n1\nABCD\n40\n2\n10\n0\n20\n0\n" + c.groups));
    ASSERT_EQ(in.features.size(), 1u);
    const std::vector<double>& a = in.features[0].annotation.anchors;
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], c.x, 1e-6);
    EXPECT_NEAR(a[1], c.y, 1e-6);
    EXPECT_NEAR(a[2], c.angle, 1e-6);
  }
}

// Characters the code page lacks stand as \U+XXXX; the hub holds their GBK bytes. A GBK
// character whose second byte is '\' (昞 95 5C) is no escape.
TEST(DxfImporter, UnicodeEscapesBecomeGbk) {
  Imported in = ImportText(Entities("0\nTEXT\n8\nL\\U+0414\n1\n\\U+041c \x95\x5CU+0041\n40\n1\n"));
  ASSERT_EQ(in.features.size(), 1u);
  EXPECT_EQ(in.layerCodes[0], "L\xA7\xA5T");
  EXPECT_EQ(in.features[0].annotation.text, "\xA7\xAE \x95\x5CU+0041");
}

}  // namespace
}  // namespace vecconv
