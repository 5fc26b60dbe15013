// MIF/MID import: objects, header clauses, MID rows kept in step with their objects.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "MifTestUtil.h"
#include "formats/mif/MifImporter.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "vct/Geometry.h"

namespace vecconv::test {
namespace {

constexpr char kHead[] =
    "Version 300\n"
    "Delimiter \",\"\n"
    "CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)\n"
    "Columns 2\n"
    "  NAME Char(20)\n"
    "  N Integer\n"
    "Data\n\n";

std::vector<std::string> Names(const std::vector<LayerEntry>& layers) {
  std::vector<std::string> out;
  for (const LayerEntry& l : layers) out.push_back(l.code);
  return out;
}

TEST(MifImport, LayersFollowTheObjectKindsPresent) {
  ScratchDir dir;
  VctContent a = ImportMif(
      dir, std::string(kHead) + "Point 1 2\nRegion 1\n 4\n0 0\n1 0\n1 1\n0 0\n", nullptr, "roads");
  EXPECT_EQ(Names(a.layers), (std::vector<std::string>{"roads_P", "roads_S"}));
  VctContent b = ImportMif(dir, std::string(kHead) + "Arc 0 0 10 10\n 0 90\n", nullptr, "arcs");
  EXPECT_EQ(Names(b.layers), (std::vector<std::string>{"arcs_L"}));
  ASSERT_EQ(b.layers[0].fields.size(), 2u);
  EXPECT_EQ(b.layers[0].fields[0].name, "NAME");
  EXPECT_EQ(b.layers[0].fields[0].width, 20);
}

// The kinds are found by the first word of each line, whatever stands before it or around it.
TEST(MifImport, KindsAreFoundWhereverTheirLinesStand) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> layers;
  };
  // Objects on the lines that start and end the blocks the scan reads (1 MiB at a time).
  auto atBlockEnd = [](std::size_t before) {
    std::string data = "\nPline 2\n0 0\n";
    const std::size_t at = (std::size_t(1) << 20) - before;  // from the start of the Data part
    data += "1 1" + std::string(at - data.size() - 4, ' ') + "\n";
    // The blank line after Data is the first of the Data part.
    return data.substr(1) + "Text\n \"x\"\n 1 2 3 4\nPoint 1 1";
  };
  const Case cases[] = {
      {"blanks_and_tabs_before", " \t Text\n \"a\"\n 1 2 3 4\n", {"t_A"}},
      {"any_case", "pLiNe 2\n0 0\n1 1\nrEcT 0 0 1 1\n", {"t_L", "t_S"}},
      {"crlf", "Point 1 2\r\nLine 0 0 1 1\r\n", {"t_P", "t_L"}},
      {"last_line_without_feed", "Point 1 2\nRect 0 0 1 1", {"t_P", "t_S"}},
      {"first_line_of_the_data", "Multipoint 2 1 1 2 2\n", {"t_P"}},
      {"words_that_are_no_keywords",
       "Point 1 2\n  Symbol (35,0,12)\nPen (1,2,0)\nPointer\nRegions\n",
       {"t_P"}},
      {"after_numbers", "Pline 2\n-1 -1\n.5 0\nEllipse 0 0 1 1\n", {"t_L", "t_S"}},
      {"feed_in_the_last_bytes", "Point 1 2\nArc 0 0 1 1\n 0 9\n", {"t_P", "t_L"}},
      {"across_block_end", atBlockEnd(2), {"t_P", "t_L", "t_A"}},
      {"at_block_end", atBlockEnd(0), {"t_P", "t_L", "t_A"}},
      {"before_block_end", atBlockEnd(7), {"t_P", "t_L", "t_A"}},
  };
  ScratchDir dir;
  for (const Case& c : cases)
    EXPECT_EQ(Names(ImportMif(dir, std::string(kHead) + c.data).layers), c.layers) << c.name;
}

// Every object takes its own row, also those that share one among several features (Pline
// sections, Multipoint points, Collection parts) and those that give no feature (none).
TEST(MifImport, RowsStayWithTheirObjects) {
  ScratchDir dir;
  std::string mif =
      std::string(kHead) +
      "Pline Multiple 2\n  3\n0 0\n1 1\n2 0\n  4\n5 5\n6 6\n7 5\n8 8\n    Pen (1,2,0)\n"
      "Arc 0 0 20 10\n  0 90\n"
      "none\n"
      "Multipoint 2\n1 1\n2 2\n"
      "Collection 2\n"
      "  Region 1\n    4\n0 0\n4 0\n4 4\n0 0\n"
      "  Pline 2\n0 0\n9 9\n"
      "Ellipse 0 0 20 10\n    Brush (1,0,16777215)\n"
      "Point 50 60\n";
  std::string mid =
      "\"pline\",1\n\"arc\",2\n\"none\",3\n\"multi\",4\n\"coll\",5\n\"ellipse\",6\n\"point\",7\n";
  VctContent v = ImportMif(dir, mif, &mid);

  auto lines = v.OfSection(kSectionLine);
  ASSERT_EQ(lines.size(), 4u);  // two Pline sections, the Arc, the Collection's Pline
  EXPECT_EQ(lines[0]->coords.size(), 6u);
  EXPECT_EQ(lines[1]->coords.size(), 8u);
  for (int i : {0, 1}) EXPECT_EQ(lines[i]->values, (std::vector<std::string>{"pline", "1"}));
  EXPECT_EQ(lines[2]->values, (std::vector<std::string>{"arc", "2"}));
  EXPECT_EQ(lines[3]->values, (std::vector<std::string>{"coll", "5"}));

  auto points = v.OfSection(kSectionPoint);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0]->values, (std::vector<std::string>{"multi", "4"}));
  EXPECT_EQ(points[1]->values, (std::vector<std::string>{"multi", "4"}));
  EXPECT_EQ(points[2]->values, (std::vector<std::string>{"point", "7"}));
  EXPECT_EQ(points[2]->x, 50);
  EXPECT_EQ(points[2]->y, 60);

  auto polygons = v.OfSection(kSectionPolygon);
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0]->values, (std::vector<std::string>{"coll", "5"}));
  EXPECT_EQ(polygons[1]->values, (std::vector<std::string>{"ellipse", "6"}));

  // Ids are the features' places in the file, counted over all kinds.
  std::set<long> ids;
  for (auto* p : points) ids.insert(p->id);
  for (auto* p : polygons) ids.insert(p->id);
  EXPECT_EQ(ids.size(), 5u);
}

TEST(MifImport, EllipseBecomesARingAndLaterObjectsAreRead) {
  ScratchDir dir;
  VctContent v =
      ImportMif(dir, std::string(kHead) + "Ellipse 0 0 20 10\nEllipse 0 0 2 2\nPoint 1 1\n");
  auto polygons = v.OfSection(kSectionPolygon);
  ASSERT_EQ(polygons.size(), 2u);
  ASSERT_EQ(polygons[0]->rings.size(), 1u);
  const std::vector<double>& ring = polygons[0]->rings[0];
  ASSERT_EQ(ring.size(), 2u * (MifImporter::kEllipsePoints + 1));
  EXPECT_EQ(ring.front(), ring[ring.size() - 2]);  // closed
  for (std::size_t i = 0; i < ring.size(); i += 2) {
    double dx = (ring[i] - 10) / 10, dy = (ring[i + 1] - 5) / 5;
    EXPECT_NEAR(dx * dx + dy * dy, 1.0, 1e-6);  // the hub holds six decimals
  }
  EXPECT_EQ(polygons[0]->x, 10);
  EXPECT_EQ(polygons[0]->y, 5);
  EXPECT_EQ(v.OfSection(kSectionPoint).size(), 1u);
}

TEST(MifImport, ArcRunsCounterClockwiseFromStartToEnd) {
  ScratchDir dir;
  VctContent v = ImportMif(dir, std::string(kHead) + "Arc 0 0 20 10\n  270 90\n");
  auto lines = v.OfSection(kSectionLine);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<double>& c = lines[0]->coords;
  ASSERT_EQ(c.size(), 2u * (180 / 5 + 1));
  EXPECT_NEAR(c[0], 10, 1e-6);  // 270 degrees: bottom of the ellipse
  EXPECT_NEAR(c[1], 0, 1e-6);
  EXPECT_NEAR(c[c.size() / 2 - 1], 20, 1e-6);  // through 0 degrees on the right
  EXPECT_NEAR(c[c.size() - 2], 10, 1e-6);      // 90 degrees: top
  EXPECT_NEAR(c[c.size() - 1], 10, 1e-6);
}

TEST(MifImport, RegionRingsAndLabelPoint) {
  ScratchDir dir;
  std::string mif = std::string(kHead) +
                    "Region 1\n  4\n0 0\n10 0\n10 10\n0 0\n    Pen (1,2,0)\n    Center 5 5\n"
                    // no Center (as GDAL writes): a point inside, not (0, 0), and the next object
                    // is still read
                    "Region 2\n  5\n10 10\n20 10\n20 20\n10 20\n10 10\n  5\n12 12\n12 18\n18 18\n"
                    "18 12\n12 12\n"
                    "Rect 10 20 0 0\n"
                    "Roundrect 0 0 4 2 0.5\n";
  VctContent v = ImportMif(dir, mif);
  auto polygons = v.OfSection(kSectionPolygon);
  ASSERT_EQ(polygons.size(), 4u);
  EXPECT_EQ(polygons[0]->x, 5);
  EXPECT_EQ(polygons[0]->y, 5);
  EXPECT_EQ(polygons[0]->rings[0], (std::vector<double>{0, 0, 10, 0, 10, 10, 0, 0}));

  ASSERT_EQ(polygons[1]->rings.size(), 2u);
  EXPECT_TRUE(polygons[1]->x < 12 || polygons[1]->x > 18) << polygons[1]->x;  // not in the hole
  EXPECT_GT(polygons[1]->x, 10);
  EXPECT_LT(polygons[1]->x, 20);
  EXPECT_EQ(polygons[1]->y, 15);

  EXPECT_EQ(polygons[2]->rings[0], (std::vector<double>{0, 0, 10, 0, 10, 20, 0, 20, 0, 0}));
  EXPECT_EQ(polygons[2]->x, 5);
  EXPECT_EQ(polygons[2]->y, 10);
  EXPECT_EQ(polygons[3]->rings[0], (std::vector<double>{0, 0, 4, 0, 4, 2, 0, 2, 0, 0}));
}

TEST(MifImport, PointsAndLinesKeepDoublePrecision) {
  ScratchDir dir;
  VctContent v = ImportMif(dir, std::string(kHead) +
                                    "Point 500000.123456 4000000.654321\n"
                                    "Line 500000.123456 4000000.654321 500001.5 4000001.25\n"
                                    "Pline 2\n523456.789012 4123456.789012\n523457 4123457\n");
  auto points = v.OfSection(kSectionPoint);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->x, 500000.123456);
  EXPECT_EQ(points[0]->y, 4000000.654321);
  auto lines = v.OfSection(kSectionLine);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->coords,
            (std::vector<double>{500000.123456, 4000000.654321, 500001.5, 4000001.25}));
  EXPECT_EQ(lines[1]->coords[0], 523456.789012);
  EXPECT_EQ(lines[1]->coords[1], 4123456.789012);
}

struct TextCase {
  const char* name;
  const char* object;
  std::string text;
  double angle;
  double anchorX = 100;  // a turned text's anchor is found from its box and angle, as GDAL does
};

class MifTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(MifTextTest, TextAndAngle) {
  ScratchDir dir;
  VctContent v = ImportMif(dir, std::string(kHead) + GetParam().object + "Point 1 1\n");
  auto texts = v.OfSection(kSectionAnnotation);
  ASSERT_EQ(texts.size(), 1u);
  const Annotation& a = texts[0]->text;
  EXPECT_EQ(a.text, GetParam().text);
  EXPECT_EQ(a.fontName, gbk::kSongTi);
  EXPECT_EQ(a.charHeight, 10);
  EXPECT_EQ(a.charWidth, 10);
  ASSERT_EQ(a.anchors.size(), 3u);
  EXPECT_NEAR(a.anchors[0], GetParam().anchorX, 1e-6);  // the hub holds six decimals
  EXPECT_NEAR(a.anchors[1], 200, 1e-6);
  EXPECT_EQ(a.anchors[2], GetParam().angle);
  EXPECT_EQ(v.OfSection(kSectionPoint).size(), 1u);  // the object after the text is kept
}

const TextCase kTextCases[] = {
    {"next_line_with_font_and_angle",
     "Text\n    \"A\"\n    100 200 130 210\n    Font (\"Arial\",0,0,0)\n    Angle 45\n", "A", 45,
     100 + 10 * std::sqrt(0.5)},
    {"angle_200_anchor_top_right", "Text \"A\"\n 100 190 130 200\n Angle 200\n", "A", 200,
     130 + 10 * std::sin(200 * kPi / 180)},
    {"backslash_escapes", "Text \"a\\\"b\\\\c\"\n  100 200 130 210\n", "a\"b\\c", 0},
    // The GBK character 81 5C: its trail byte is a backslash and escapes nothing.
    {"gbk_trail_backslash", "Text \"\x81\x5C\"\n  100 200 130 210\n", "\x81\x5C", 0},
    {"blanks_inside_kept", "Text \"two  words \"\n  100 200 130 210\n", "two  words ", 0},
    {"chr_joins_parts", "Text \"one\" + Chr$(45) + \"two\"\n  100 200 130 210\n", "one-two", 0},
    // The hub holds a text on one line: a line break becomes a blank there.
    {"chr_line_break", "Text \"one\"+CHR$(13)+\"two\"\n  100 200 130 210\n", "one two", 0},
    {"doubled_quote", "Text \"say \"\"hi\"\"\"\n  100 200 130 210\n", "say \"hi\"", 0},
    {"no_clause_after_box", "Text \"last\"\n  100 200 130 210\n", "last", 0},
};

INSTANTIATE_TEST_SUITE_P(MifImport, MifTextTest, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MifImport, MidRowForms) {
  ScratchDir dir;
  std::string longName(1500, 'x');
  std::string mif =
      "Version 300\nDelimiter \";\"\nColumns 5\n  NAME Char(254)\n  DAY Date\n"
      "  WHEN DateTime\n  FLAG Logical\n  V Decimal(10,2)\nData\n"
      "Point 1 1\nPoint 2 2\nPoint 3 3\nPoint 4 4\nPoint 5 5\n";
  std::string mid =
      "\"a; b\";20240131;20240131123000;T;1.5\n"   // the delimiter inside quotes
      "  \"blank before\";\"2024/01/31\";x;F;2\n"  // blanks before the opening quote
      "\"two\nlines\";;;;3\n"                      // a value holding a line break
      "\"" +
      longName +
      "\";1;2;T;4\n"                   // a row longer than 1280 bytes
      "\"say \"\"hi\"\"\";1;2;F;5\n";  // doubled quotes
  VctContent v = ImportMif(dir, mif, &mid);
  auto points = v.OfSection(kSectionPoint);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0]->values[0], "a; b");
  EXPECT_EQ(points[1]->values[0], "blank before");
  EXPECT_EQ(points[2]->values[0], "two lines");  // the hub keeps a row on one line
  EXPECT_EQ(points[3]->values[0], longName.substr(0, 254));
  EXPECT_EQ(points[4]->values[0], "say \"hi\"");
  // The unknown DateTime column is text, so the later columns keep their values.
  EXPECT_EQ(points[0]->values[2], "20240131123000");
  EXPECT_EQ(points[1]->values[3], "F");
  const char* values[] = {"1.5", "2", "3", "4", "5"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(points[i]->values[4], values[i]) << i;

  // Date values reach the hub as their text.
  std::string vct = ReadFile(dir.File("t.vct"));
  EXPECT_NE(vct.find(",a; b,20240131,"), std::string::npos);
  EXPECT_NE(vct.find(",blank before,2024/01/31,"), std::string::npos);
}

TEST(MifImport, WithoutMidValuesAreBlankOrZero) {
  ScratchDir dir;
  VctContent v = ImportMif(dir, std::string(kHead) + "Point 1 1\n");
  ASSERT_EQ(v.features.size(), 1u);
  EXPECT_EQ(v.features[0].values, (std::vector<std::string>{std::string(20, ' '), "0"}));
}

// A missing logical value gives an empty text (copying from the empty value's null pointer was
// undefined behaviour).
TEST(MifImport, ShortMidRowLeavesLogicalEmpty) {
  ScratchDir dir;
  std::string mif =
      "Version 300\nColumns 2\n  N Integer\n  FLAG Logical\nData\n"
      "Point 1 1\n";
  std::string mid = "7\n";
  VctContent v = ImportMif(dir, mif, &mid);
  ASSERT_EQ(v.features.size(), 1u);
  EXPECT_EQ(v.features[0].values, (std::vector<std::string>{"7", ""}));
}

// Objects beyond the last row get no attribute row, not the row of the object before them.
TEST(MifImport, ObjectsWithoutRowHaveNoRecord) {
  ScratchDir dir;
  std::string mid = "\"one\",1\n";
  VctContent v = ImportMif(dir, std::string(kHead) + "Point 1 1\nPoint 2 2\n", &mid);
  ASSERT_EQ(v.features.size(), 2u);
  EXPECT_EQ(v.features[0].values, (std::vector<std::string>{"one", "1"}));
  EXPECT_TRUE(v.features[1].values.empty());
}

TEST(MifImport, MidFoundWhateverItsCase) {
  ScratchDir dir;
  WriteFile(dir.File("t.mid"), "\"lower\",4\n");
  VctContent v = ImportMif(dir, std::string(kHead) + "Point 1 1\n");
  ASSERT_EQ(v.features.size(), 1u);
  EXPECT_EQ(v.features[0].values, (std::vector<std::string>{"lower", "4"}));
}

TEST(MifImport, HeadBoundsAndUnit) {
  ScratchDir dir;
  // Bounds inside CoordSys.
  VctContent a = ImportMif(dir, std::string(kHead) + "Point 5 5\n", nullptr, "a");
  EXPECT_EQ(a.head.unit, 'M');
  EXPECT_EQ(a.head.minX, 0);
  EXPECT_EQ(a.head.maxX, 100);
  EXPECT_EQ(a.head.maxY, 100);
  // Old-style Units and Bounds lines.
  VctContent b =
      ImportMif(dir,
                "Version 300\nUnits \"km\"\nBounds (1, 2) (3, 4)\nColumns 1\n A Char(1)\n"
                "Data\nPoint 2 3\n",
                nullptr, "b");
  EXPECT_EQ(b.head.unit, 'K');
  EXPECT_EQ(b.head.minX, 1);
  EXPECT_EQ(b.head.minY, 2);
  EXPECT_EQ(b.head.maxX, 3);
  EXPECT_EQ(b.head.maxY, 4);
  // No bounds in the header: those of the features, over every kind.
  VctContent c = ImportMif(dir,
                           "Version 300\nCoordSys Earth Projection 1, 104\nColumns 1\n A Char(1)\n"
                           "Data\nPoint 117.5 39.25\nPline 2\n116 38\n118 40.5\n",
                           nullptr, "c");
  EXPECT_EQ(c.head.minX, 116);
  EXPECT_EQ(c.head.minY, 38);
  EXPECT_EQ(c.head.maxX, 118);
  EXPECT_EQ(c.head.maxY, 40.5);
}

TEST(MifImport, LongLinesAreReadWhole) {
  ScratchDir dir;
  std::string pad(100, ' ');
  VctContent v = ImportMif(dir, std::string(kHead) + "Point" + pad + "123456789.123456" + pad +
                                    "987654321.654321\nRegion 1\n 3\n" + pad + "0 0\n1 0\n0 1\n");
  ASSERT_EQ(v.OfSection(kSectionPoint).size(), 1u);
  EXPECT_EQ(v.OfSection(kSectionPoint)[0]->x, 123456789.123456);
  EXPECT_EQ(v.OfSection(kSectionPoint)[0]->y, 987654321.654321);
  EXPECT_EQ(v.OfSection(kSectionPolygon).size(), 1u);
}

TEST(MifImport, Errors) {
  ScratchDir dir;
  WriteFile(dir.File("r.mif"), std::string(kHead) + "Point 1 1\nRegion\n 3\n0 0\n1 0\n0 1\n");
  try {
    ImportToVct(dir.File("r.mif"), dir.File("r.vct"), FormatCode::Mif);
    FAIL() << "no error";
  } catch (const FormatError& e) {
    EXPECT_EQ(e.line(), 10);
    EXPECT_NE(std::string(e.what()).find("It must be Circle numbers after Region!"),
              std::string::npos);
  }
  WriteFile(dir.File("p.mif"), std::string(kHead) + "Pline 3\n0 0\n1 1\n");
  EXPECT_THROW(ImportToVct(dir.File("p.mif"), dir.File("p.vct"), FormatCode::Mif), FormatError);
  EXPECT_THROW(ImportToVct(dir.File("missing.mif"), dir.File("m.vct"), FormatCode::Mif), FileError);
}

// Declarations that cannot be are refused with their line before anything is made of them,
// and a file without objects or columns is no MIF.
TEST(MifImport, ImpossibleDeclarationsAndFilesWithoutData) {
  struct Case {
    const char* name;
    std::string mif;
    const char* message;
  };
  const std::string columns = "Version 300\nColumns 1\n  NAME Char(2000000000)\nData\n";
  const Case cases[] = {
      {"char_width", columns + "Point 1 1\n",
       "m.mif:3: the column NAME declares the width 2000000000"},
      {"decimal_width", "Columns 1\n V Decimal(70000,2)\nData\nPoint 1 1\n", "m.mif:2:"},
      {"pline_count", std::string(kHead) + "Pline 1e30\n0 0\n", "bad vertex count"},
      {"pline_fraction", std::string(kHead) + "Pline 2.5\n0 0\n1 1\n", "bad vertex count"},
      {"region_rings", std::string(kHead) + "Region 1e30\n 3\n0 0\n1 0\n0 1\n",
       "bad number of rings after Region"},
      {"negative_section_count", std::string(kHead) + "Pline Multiple -2\n", "bad the number"},
      {"empty", "", "m.mif: no MIF objects and no Columns block"},
      {"newline", "\n", "no MIF objects and no Columns block"},
      {"words", "lake road map\nthe town of the river\n", "no MIF objects and no Columns block"},
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "no MIF objects"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir.File("m.mif"), c.mif);
    try {
      ImportToVct(dir.File("m.mif"), dir.File("m.vct"), FormatCode::Mif);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_FALSE(FileExists(dir.File("m.vct"))) << c.name;
  }
}

}  // namespace
}  // namespace vecconv::test
