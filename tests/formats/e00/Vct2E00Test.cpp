// VCT to E00: number fields, the sections and INFO tables written for the hub's kinds, the
// precision rule, computed lengths and areas, and failures that leave no target behind.
#include "formats/e00/Vct2E00.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "E00TestUtil.h"
#include "formats/e00/E00Numbers.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/Topology.h"

namespace vecconv {
namespace {

using test::ExportE00;
using test::Hub;
using test::PolygonHub;
using test::ReadFile;
using test::RegionHub;
using test::ScratchDir;
namespace fs = std::filesystem;

// The lines of a file (LF ends).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of a section from its head line ("ARC  2") up to the next section head.
std::vector<std::string> Section(const std::string& text, const std::string& head) {
  std::vector<std::string> all = Lines(text), out;
  bool in = false;
  for (const std::string& line : all) {
    if (line == head) {
      in = true;
    } else if (in && line.size() == 6 && line[3] == ' ' && line[4] == ' ' &&
               std::isupper(static_cast<unsigned char>(line[0]))) {
      break;
    }
    if (in) out.push_back(line);
  }
  return out;
}

// The record lines of an INFO table, joined: the lines after its item lines.
std::string TableRecords(const std::string& text, const std::string& name) {
  std::vector<std::string> all = Lines(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(name + " ", 0) != 0) continue;
    int items = std::stoi(all[i].substr(34, 4));
    std::string records;
    for (std::size_t k = i + 1 + items; k < all.size() && all[k] != "EOI"; ++k) {
      if (all[k].size() > 34 && all[k].substr(32, 2) == "XX") break;
      records += all[k] + "\n";
    }
    return records;
  }
  return "";
}

// Every layout of `value` as printf gives it; the text layout has three exponent digits.
void ExpectLayoutsOfPrintf(double value) {
  char expected[64];
  std::snprintf(expected, sizeof expected, "%14.7E", value);
  ASSERT_EQ(e00::FormatReal(value), expected) << value;
  std::snprintf(expected, sizeof expected, "%21.14E", value);
  ASSERT_EQ(e00::FormatDouble(value), expected) << value;
  std::snprintf(expected, sizeof expected, "%24.15E", value);
  ASSERT_EQ(e00::FormatInfoDouble(value), expected) << value;
  std::snprintf(expected, sizeof expected, "%.6E", value);
  std::string text = expected;
  std::size_t e = text.find('E');
  if (text.size() - e == 4) text.insert(e + 2, "0");
  if (text.size() < 14) text.insert(0, 14 - text.size(), ' ');
  ASSERT_EQ(e00::FormatTextReal(value), text) << value;
}

TEST(E00Numbers, Fields) {
  struct Case {
    double value;
    const char* single;
    const char* wide;
  } cases[] = {
      {1.5, " 1.5000000E+00", " 1.50000000000000E+00"},
      {-1234.5, "-1.2345000E+03", "-1.23450000000000E+03"},
      {0, " 0.0000000E+00", " 0.00000000000000E+00"},
      {2.5e15, " 2.5000000E+15", " 2.50000000000000E+15"},
      {-0.0, "-0.0000000E+00", "-0.00000000000000E+00"},
      {1e-300, "1.0000000E-300", "1.00000000000000E-300"},
      {123456789.0, " 1.2345679E+08", " 1.23456789000000E+08"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(e00::FormatReal(c.value), c.single);
    EXPECT_EQ(e00::FormatDouble(c.value), c.wide);
  }
  EXPECT_EQ(e00::FormatTextReal(12.5), " 1.250000E+001");
  EXPECT_EQ(e00::FormatTextReal(-0.25), "-2.500000E-001");
  EXPECT_TRUE(e00::KeepsSinglePrecision(500000.5));
  EXPECT_TRUE(e00::KeepsSinglePrecision(12.25));
  EXPECT_FALSE(e00::KeepsSinglePrecision(4200100.25));  // nine significant digits
  EXPECT_FALSE(e00::KeepsSinglePrecision(0.1 + 0.2));

  // The quick path (shortest digits, padded) against printf, on values read from text with few
  // decimals and on arbitrary doubles.
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> coordinate(-5e6, 5e6);
  std::uniform_int_distribution<int> decimals(0, 9);
  for (int i = 0; i < 20000; ++i) {
    double value;
    if (i % 2 == 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", decimals(random), coordinate(random));
      value = std::strtod(text, nullptr);
    } else {
      std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value) || std::fabs(value) > 1e99 || std::fabs(value) < 1e-99) continue;
    }
    ExpectLayoutsOfPrintf(value);
    if (testing::Test::HasFatalFailure()) return;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.7E", value);
    ASSERT_EQ(e00::KeepsSinglePrecision(value), std::strtod(expected, nullptr) == value) << value;
  }
}

// Every layout against printf on the values a hub holds: few decimals (the quick path), the
// places where rounding carries into the exponent, the ends of the quick path's range, and the
// sixteen-digit INFO field, where a six-decimal value may lie too far from its own digits.
TEST(E00Numbers, LayoutsMatchPrintf) {
  for (double v : {9.9999995,
                   9.99999949,
                   99999.995,
                   0.999999,
                   0.000001,
                   -0.000001,
                   0.0000015,
                   1.0,
                   10.0,
                   999999999.999999,
                   999999999.0,
                   1e9,
                   -1e9,
                   123456.123456,
                   -98765432.1,
                   0.1,
                   0.25,
                   5e-7,
                   1e-6 / 3,
                   1.23456785,
                   12345678.5,
                   99999999.5,
                   9.5367431640625e-07,
                   4294967296.0,
                   2147483647.0,
                   -0.0})
    ExpectLayoutsOfPrintf(v);
  std::mt19937_64 random(977);
  std::uniform_int_distribution<int> decimals(0, 6);
  std::uniform_int_distribution<int> scale(-6, 9);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  for (int i = 0; i < 200000; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals(random),
                  mantissa(random) * std::pow(10.0, scale(random)));
    const double value = std::strtod(text, nullptr);
    ExpectLayoutsOfPrintf(value);
    if (testing::Test::HasFatalFailure()) return;
    // Such values take the quick path of the precision check too.
    std::snprintf(text, sizeof text, "%.7E", value);
    ASSERT_EQ(e00::KeepsSinglePrecision(value), std::strtod(text, nullptr) == value) << value;
  }
}

// printf's "%*lld" at the widths the layouts use, and past them.
TEST(E00Numbers, Integers) {
  for (long long v :
       {0LL, 1LL, -1LL, 9LL, 10LL, -10LL, 99LL, 100LL, 2147483647LL, -2147483647LL, 9999999999LL,
        -999999999LL, 12345678901234LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
    for (int width : {0, 5, 10, 11}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*lld", width, v);
      std::string out = "x";
      e00::AppendInteger(out, v, width);
      EXPECT_EQ(out, std::string("x") + expected) << v << " " << width;
    }
  }
}

TEST(E00Numbers, HeldBySixDecimals) {
  auto held = [](double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%.6f", value);
    return std::strtod(text, nullptr);
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  // Ties either way of the sixth decimal, signed zeros, values beyond the quick path.
  for (double v : {0.0, -0.0, -1e-7, 4e-7, 5e-7, 1.5e-6, 2.5e-6, 0.0000005, -0.0000025, 123.4567895,
                   1e300, -4.5e15, 1e-300, 120.035203, 38.029429, 1e9 + 0.1234565})
    EXPECT_TRUE(same(e00::HeldBySixDecimals(v), held(v))) << v;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-5e6, 5e6);
  std::uniform_int_distribution<int> decimals(0, 9);
  for (int i = 0; i < 20000; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals(random), coordinate(random) / (i % 7 + 1));
    double value = std::strtod(text, nullptr);
    if (i % 3 == 0) value = std::ldexp(value, -(i % 60));
    ASSERT_TRUE(same(e00::HeldBySixDecimals(value), held(value))) << text;
  }
}

TEST(Vct2E00, PolygonsWithSharedEdgeAndIsland) {
  ScratchDir dir;
  std::string target = dir.File("out.e00");
  ASSERT_EQ(test::ExportE00(dir, PolygonHub(), target), 0);
  std::string e00 = ReadFile(target);
  std::vector<std::string> lines = Lines(e00);
  ASSERT_FALSE(lines.empty());
  std::string upper = target;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(lines[0], "EXP  0 " + upper);

  // Six arcs numbered 1..6; the shared edge once, with both polygons.
  std::vector<std::string> arc = Section(e00, "ARC  2");
  ASSERT_FALSE(arc.empty());
  EXPECT_EQ(arc[1], "         1         1         1         2         2         3         2");
  EXPECT_EQ(arc[2], " 1.0000000E+01 0.0000000E+00 1.0000000E+01 1.0000000E+01");
  EXPECT_EQ(arc.back(), "        -1         0         0         0         0         0         0");

  // The outside polygon: arcs 2 and 3 with the outside on their right, one ring; then A with
  // its island ring after the separator.
  std::vector<std::string> pal = Section(e00, "PAL  2");
  ASSERT_GE(pal.size(), 6u);
  EXPECT_EQ(pal[1], "         3 0.0000000E+00 0.0000000E+00 2.0000000E+01 1.0000000E+01");
  EXPECT_EQ(pal[2], "         0         0         0         2         2         2");
  EXPECT_EQ(pal[3], "         3         1         3");
  EXPECT_EQ(pal[4], "         5 0.0000000E+00 0.0000000E+00 1.0000000E+01 1.0000000E+01");
  EXPECT_EQ(pal[5], "        -1         2         3        -2         1         1");
  EXPECT_EQ(pal[6], "         0         0         0        -4         3         4");

  // Every polygon has its label, and polygon labels stay in the main file.
  std::vector<std::string> lab = Section(e00, "LAB  2");
  ASSERT_EQ(lab.size(), 1 + 3 * 2 + 1u);
  EXPECT_EQ(lab[5].substr(0, 20), "         3         4");

  // Lengths and areas computed; the outside's area is minus the total.
  std::string aat = TableRecords(e00, "OUT.AAT");
  for (const char* length :
       {" 1.0000000E+01", " 3.0000000E+01", " 1.2000000E+01", " 8.0000000E+00"})
    EXPECT_NE(aat.find(length), std::string::npos) << length;
  std::string pat = TableRecords(e00, "OUT.PAT");
  std::vector<std::string> records = Lines(pat);
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records[0].substr(0, 28), "-2.0000000E+02 6.0000000E+01");
  EXPECT_NE(pat.find(" 9.1000000E+01 5.2000000E+01"), std::string::npos);
  EXPECT_NE(pat.find(" 1.0000000E+02 4.0000000E+01"), std::string::npos);
  EXPECT_NE(pat.find(" 9.0000000E+00 1.2000000E+01"), std::string::npos);
  // The date item is 8 characters, and the values after it stay in place.
  EXPECT_NE(pat.find(E00_DONGHU "20240601"), std::string::npos) << pat;
  EXPECT_EQ(e00.find("File is error"), std::string::npos);
  EXPECT_EQ(e00.substr(e00.size() - 8), "EOI\nEOS\n");

  // Points beside polygons: a coverage of their own, its tables named after it.
  std::string points = ReadFile(dir.File("outP_T.e00"));
  EXPECT_EQ(Lines(points)[0], "EXP  0 " + upper.substr(0, upper.size() - 4) + "P_T.E00");
  EXPECT_EQ(Section(points, "LAB  2").size(), 1 + 3 * 2 + 1u);
  EXPECT_NE(points.find("OUTP_T.PAT"), std::string::npos);
  EXPECT_EQ(points.find("ARC  2"), std::string::npos);
}

TEST(Vct2E00, RegionSubclassesForPolygonLayersOfTopologyZero) {
  ScratchDir dir;
  ASSERT_EQ(ExportE00(dir, RegionHub(), dir.File("out.e00")), 0);
  std::string e00 = ReadFile(dir.File("out.e00"));
  std::vector<std::string> rxp = Section(e00, "RXP  2");
  ASSERT_EQ(rxp.size(), 12u);
  EXPECT_EQ(rxp[1], "PG");
  EXPECT_EQ(rxp[4], "         3         4");
  EXPECT_EQ(rxp[5], "        -1         0");
  // The district holds the polygons its arcs enclose, the island found from A.
  EXPECT_EQ(rxp[6], "RG");
  EXPECT_EQ(rxp[7], "         1         2");
  EXPECT_EQ(rxp[8], "         1         3");
  EXPECT_EQ(rxp[9], "         1         4");
  EXPECT_EQ(rxp[10], "        -1         0");
  EXPECT_EQ(rxp[11], "JABBERWOCKY");
  std::vector<std::string> rpl = Section(e00, "RPL  2");
  ASSERT_GE(rpl.size(), 3u);
  EXPECT_EQ(rpl[3], "        -1         2         0        -2         1         0");
  // The district is no polygon of PAL, but has its region table with its area.
  EXPECT_EQ(Section(e00, "PAL  2")[0], "PAL  2");
  EXPECT_NE(e00.find("OUT.PAT "), std::string::npos);
  std::string districts = TableRecords(e00, "OUT.PATRG");
  EXPECT_EQ(districts.substr(0, 28), " 2.0000000E+02 6.0000000E+01") << districts;
  EXPECT_NE(districts.find("north"), std::string::npos);
  std::string pat = TableRecords(e00, "OUT.PAT");
  // The outside and A, B, C with both layers' fields: 105 characters, each on two lines.
  std::vector<std::string> records = Lines(pat);
  ASSERT_EQ(records.size(), 8u) << pat;
  EXPECT_EQ(records[0].size(), 80u);
  EXPECT_EQ(records[1].size(), 25u);
}

TEST(Vct2E00, PrecisionFollowsTheCoordinates) {
  const std::string codes = "RD,roads,Line,0,,0\n";
  struct Case {
    const char* points;
    const char* head;
    const char* vertex;
  } cases[] = {
      {"1.5,2 3,4", "ARC  2", " 1.5000000E+00 2.0000000E+00 3.0000000E+00 4.0000000E+00"},
      {"500000.123,4200000.456 500001,4200001", "ARC  3",
       " 5.00000123000000E+05 4.20000045600000E+06"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(
        ExportE00(
            dir,
            Hub(codes, "", "LineBegin\n" + test::Line(7, "RD", c.points, 1, 2, 0, 0) + "LineEnd\n"),
            dir.File("l.e00")),
        0);
    std::string e00 = ReadFile(dir.File("l.e00"));
    std::vector<std::string> arc = Section(e00, c.head);
    ASSERT_GE(arc.size(), 3u) << e00;
    EXPECT_EQ(arc[2], c.vertex);
    // The INFO reals widen with the coordinates.
    EXPECT_NE(e00.find(std::string("IFO  ") + c.head[5]), std::string::npos);
  }
}

TEST(Vct2E00, PointsAloneAndComposedLines) {
  ScratchDir dir;
  std::string hub = Hub(
      "PT,wells,Point,0,PT,0\nRD,roads,Line,0,,0\nCL,trails,Line,0,,0\n", "PT,1\nNAME,Char,3\n",
      "PointBegin\n5\nPT\nwells\n1\n1,1\n\n6\nPT\nwells\n1\n2,2\n\nPointEnd\n"
      "LineBegin\n" +
          test::Line(1, "RD", "0,0 1,0", 1, 2, 0, 0) + test::Line(2, "RD", "2,0 1,0", 3, 2, 0, 0) +
          "9\nCL\ntrails\n100\n2\n1,-2\n0\n0\n0\n0\n\nLineEnd\n",
      "PT\n6,bbb\nTableEnd\n");
  // A dot in the name would be taken for the start of a table's kind.
  ASSERT_EQ(ExportE00(dir, hub, dir.File("p.v2.e00")), 0);
  std::string e00 = ReadFile(dir.File("p.v2.e00"));
  EXPECT_FALSE(fs::exists(dir.File("p.v2P_T.e00")));
  std::vector<std::string> arc = Section(e00, "ARC  2");
  ASSERT_GE(arc.size(), 8u);
  // The composed line: its lines' points, the junction once.
  EXPECT_EQ(arc[5].substr(60), "         3");
  EXPECT_EQ(arc[6], " 0.0000000E+00 0.0000000E+00 1.0000000E+00 0.0000000E+00");
  EXPECT_EQ(arc[7], " 2.0000000E+00 0.0000000E+00");
  EXPECT_EQ(Section(e00, "LAB  2").size(), 1 + 2 * 2 + 1u);
  EXPECT_EQ(e00.find("PAL  2"), std::string::npos);
  // Point 5 has no row: blanks of the field's width, never a shifted record.
  std::string pat = TableRecords(e00, "P_V2.PAT");
  std::vector<std::string> records = Lines(pat);
  ASSERT_EQ(records.size(), 2u) << pat;
  EXPECT_EQ(records[0].size(), records[1].size());
  EXPECT_EQ(records[1].substr(records[1].size() - 3), "bbb");
}

// A hub without polygons and without topology is exported from its own records, the nodes
// numbered on the way: the same file as from the hub the topology builder makes of it, down
// to values with more than six decimals, fields declared without widths, composed lines,
// texts and records whose code names no layer.
TEST(Vct2E00, WithoutTopologyAsFromTheBuiltHub) {
  ScratchDir dir;
  std::string hub =
      Hub("PT,wells,Point,0,PT,0\nRD,roads,Line,0,RD,0\nCL,trails,Line,0,,0\nTX,notes,"
          "Annotation,0,TX,0\n",
          "PT,3\nNAME,Char\nDEPTH,Float\nRANK,Integer\nRD,2\nWIDTH,Integer,0\nLEN,Float,0\n"
          "TX,1\nKIND,Char,6\n",
          "PointBegin\n5\nPT\nwells\n1\n1.12345678,2.0000004\n\n6\nPT\nwells\n1\n2,-0.0000001\n\n"
          // Without topology a line carries no nodes or sides.
          "7\nXX\nnone\n1\n3,3\n\nPointEnd\nLineBegin\n"
          "1\nRD\nroads\n1\n2\n0,0\n1.00000051,0\n\n2\nRD\nroads\n1\n2\n2,0\n1.0000005,0\n\n"
          "3\nRD\nroads\n2\n3\n5,5\n6,6\n7,5\n\n9\nCL\ntrails\n100\n2\n1,-2\n\nLineEnd\n"
          "AnnotationBegin\n71\nTX\nnotes\nSimSun\n0\n400,0,F\n2.1234567,2.5\n0\n"
          "\"  spaced \"\n1\n5.0000006,5,30\n\nAnnotationEnd\n",
          "PT\n5,alpha,1.123456789,4\n6,b,2,5\nTableEnd\nRD\n1,3,2.5\nTableEnd\n"
          "TX\n71,note\nTableEnd\n");
  hub.replace(hub.find("Topo: 2"), 7, "Topo: 0");
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  ASSERT_EQ(ExportE00(dir, hub, dir.File("a/out.e00")), 0);
  BuildTopology(dir.File("in.vct"), dir.File("built.vct"));
  std::string built = dir.File("built.vct");
  std::string target = dir.File("b/out.e00");
  const char* argv[] = {"VCT2E00", built.c_str(), target.c_str(), nullptr};
  ASSERT_EQ(Vct2E00(3, argv), 0);
  auto body = [](const std::string& e00) { return e00.substr(e00.find('\n')); };
  std::string direct = ReadFile(dir.File("a/out.e00"));
  EXPECT_EQ(body(direct), body(ReadFile(target)));
  EXPECT_NE(direct.find("ARC  3"), std::string::npos);  // seven decimals: double precision
}

// Polygons of a hub without topology have their arcs built in memory and taken straight from
// there: the same file as from the hub the topology builder writes, with its layer names
// ("PG_ARC" taken, so "PG_ARC2"), arc ids after every record's id (99, a code that names no
// layer), node numbers after the lines' own, shared edges, islands, a ring without area, two
// polygon layers and values with more than six decimals.
TEST(Vct2E00, PolygonsWithoutTopologyAsFromTheBuiltHub) {
  ScratchDir dir;
  auto ring = [](const std::string& points) {
    int count = 1;
    for (char c : points) count += c == ' ';
    std::string text = std::to_string(count) + "\n" + points + "\n";
    for (char& c : text)
      if (c == ' ') c = '\n';
    return text;
  };
  std::string hub =
      Hub("PG,parcels,Polygon,0,PG,0\nPG_ARC,taken,Line,0,,0\nQG,lots,Polygon,0,QG,0\nTX,notes,"
          "Annotation,0,TX,0\n",
          "PG,2\nNAME,Char,6\nVALUE,Float,10,2\nQG,1\nRANK,Integer\n",
          "LineBegin\n1\nPG_ARC\ntaken\n1\n2\n20,0\n20,10\n\nLineEnd\nPolygonBegin\n"
          "10\nPG\nparcels\n1,1\n" +
              ring("0,0 10,0 10,10 0,10 0,0") + ring("3,3 6,3 6,6 3,6") + ring("1,1 2,2 1,1") +
              "0\n\n"
              "11\nPG\nparcels\n15,5\n" +
              ring("10,0 10,10 20,10 20,0") +
              "0\n\n"
              "99\nXX\nnone\n1,1\n" +
              ring("0,0 1,0 1,1") +
              "0\n\n"
              "12\nQG\nlots\n5.12345678,12.5\n" +
              ring("4,11 6.00000051,11 6.0000005,14 4,14") +
              "0\n\nPolygonEnd\n"
              "AnnotationBegin\n71\nTX\nnotes\nSimSun\n0\n400,0,F\n2,2.5\n0\nnote\n1\n"
              "5,5,30\n\nAnnotationEnd\n",
          "PG\n10,A,1.5\n11,B,2.25\nTableEnd\nQG\n12,7\nTableEnd\n");
  hub.replace(hub.find("Topo: 2"), 7, "Topo: 0");
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  ASSERT_EQ(ExportE00(dir, hub, dir.File("a/out.e00")), 0);
  BuildTopology(dir.File("in.vct"), dir.File("built.vct"));
  std::string built = dir.File("built.vct");
  std::string target = dir.File("b/out.e00");
  const char* argv[] = {"VCT2E00", built.c_str(), target.c_str(), nullptr};
  ASSERT_EQ(Vct2E00(3, argv), 0);
  auto body = [](const std::string& e00) { return e00.substr(e00.find('\n')); };
  std::string direct = ReadFile(dir.File("a/out.e00"));
  EXPECT_EQ(body(direct), body(ReadFile(target)));
  // The built arcs' ids follow the largest id of the hub, 99.
  EXPECT_NE(direct.find("         2       100         3"), std::string::npos) << direct;
}

// The topology built here goes through work files: polygon numbers by sorts of the ids (a
// repeated id names the first polygon that has it, on every side), arc lists per layer, and
// the outside polygon chained through nodes where several of its rings meet, beside a line of
// the hub's own; a polygon layer may have no polygon. Each case gives the file the hub of the
// topology builder gives.
TEST(Vct2E00, BuiltTopologyInWorkFilesAsFromTheBuiltHub) {
  auto polygon = [](long id, const std::string& layer, const std::string& label,
                    std::initializer_list<const char*> rings) {
    std::string text = std::to_string(id) + "\n" + layer + "\n" + layer + "\n" + label + "\n";
    for (const char* points : rings) {
      std::string ring = points;
      int count = 1;
      for (char& c : ring) {
        count += c == ' ';
        if (c == ' ') c = '\n';
      }
      text += std::to_string(count) + "\n" + ring + "\n";
    }
    return text + "0\n\n";
  };
  struct Case {
    const char* name;
    std::string polygons;
  } cases[] = {
      // 10 twice: the second square's sides and its neighbour's shared edge name the first.
      {"repeated_id", polygon(10, "PG", "1,1", {"0,0 2,0 2,2 0,2"}) +
                          polygon(10, "PG", "3,1", {"2,0 4,0 4,2 2,2"}) +
                          polygon(11, "PG", "5,1", {"4,0 6,0 6,2 4,2"})},
      // Layers in turn: each has its own graph and arc layer, the numbers follow the file.
      {"layers_in_turn", polygon(1, "PG", "1,1", {"0,0 2,0 2,2 0,2"}) +
                             polygon(2, "QG", "1,1", {"0,0 2,0 2,2 0,2"}) +
                             polygon(3, "PG", "3,1", {"2,0 4,0 4,2 2,2"}) +
                             polygon(4, "QG", "1,5", {"0,4 2,4 2,6 0,6"})},
      // Squares meeting at corners: the outside's rings pass nodes with two ways on.
      {"corners", polygon(1, "PG", "1,1", {"0,0 2,0 2,2 0,2"}) +
                      polygon(2, "PG", "3,3", {"2,2 4,2 4,4 2,4"}) +
                      polygon(3, "PG", "1,5", {"0,4 2,4 2,6 0,6"}) +
                      polygon(4, "PG", "3,-1", {"2,-2 4,-2 4,0 2,0"}) +
                      polygon(5, "PG", "5,1", {"4,0 6,0 6,2 4,2"})},
      // A polygon layer without polygons: the hub's line alone.
      {"no_polygons", ""},
      // A hole shared with an inner polygon, and a polygon of two parts.
      {"hole_and_parts", polygon(1, "PG", "1,1", {"0,0 6,0 6,6 0,6", "2,2 2,4 4,4 4,2"}) +
                             polygon(2, "PG", "3,3", {"2,2 4,2 4,4 2,4"}) +
                             polygon(3, "PG", "8,1", {"7,0 9,0 9,2 7,2", "7,4 9,4 9,6 7,6"})},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string hub = Hub("PG,parcels,Polygon,0,PG,0\nQG,lots,Polygon,0,QG,0\nRD,roads,Line,0,,0\n",
                          "PG,1\nNAME,Char,6\n",
                          "LineBegin\n5\nRD\nroads\n1\n2\n0,-3\n6,-3\n\nLineEnd\nPolygonBegin\n" +
                              c.polygons + "PolygonEnd\n",
                          "PG\n1,A\n10,B\nTableEnd\n");
    hub.replace(hub.find("Topo: 2"), 7, "Topo: 0");
    fs::create_directories(dir.File("a"));
    fs::create_directories(dir.File("b"));
    ASSERT_EQ(ExportE00(dir, hub, dir.File("a/out.e00")), 0) << c.name;
    BuildTopology(dir.File("in.vct"), dir.File("built.vct"));
    std::string built = dir.File("built.vct");
    std::string target = dir.File("b/out.e00");
    const char* argv[] = {"VCT2E00", built.c_str(), target.c_str(), nullptr};
    ASSERT_EQ(Vct2E00(3, argv), 0) << c.name;
    auto body = [](const std::string& e00) { return e00.substr(e00.find('\n')); };
    std::string direct = ReadFile(dir.File("a/out.e00"));
    EXPECT_EQ(body(direct), body(ReadFile(target))) << c.name;
    EXPECT_EQ(direct.find("PAL  2") != std::string::npos, !c.polygons.empty()) << c.name;
  }
}

// Polygons built here from a hub large enough for workers: its records parsed, the arcs held and
// measured, and the sections formatted by blocks on them, filed in turn. A grid of squares with
// midpoints on their sides, a hole near the end (with more than six decimals, or with
// coordinates that break single precision, so that a late worker's arc decides the layout), and
// a coordinate that is no number late in the hub: the file, or the first error, of one thread.
TEST(Vct2E00, BuiltPolygonsOnWorkersAsOnOneThread) {
  constexpr int kSide = 100;
  constexpr long kHoled = 9000;
  auto grid = [&](const std::string& hole, long bad) {
    std::string polygons;
    auto point = [](double x, double y) {
      char text[64];
      std::snprintf(text, sizeof text, "%.10g,%.10g\n", x, y);
      return std::string(text);
    };
    for (long id = 1; id <= kSide * kSide; ++id) {
      const double x = static_cast<double>((id - 1) % kSide) * 2.5;
      const double y = static_cast<double>((id - 1) / kSide) * 2.5;
      polygons += std::to_string(id) + "\nPG\nparcels\n" + point(x + 0.5, y + 0.5) + "8\n";
      const double corners[][2] = {{0, 0},     {1.25, 0},   {2.5, 0}, {2.5, 1.25},
                                   {2.5, 2.5}, {1.25, 2.5}, {0, 2.5}, {0, 1.25}};
      for (const auto& c : corners)
        polygons += (id == bad ? "nan," : "") + point(x + c[0], y + c[1]);
      if (id == kHoled) polygons += "4\n" + hole;
      polygons += "0\n\n";
    }
    std::string hub =
        Hub("PG,parcels,Polygon,0,PG,0\n", "PG,1\nNAME,Char,6\n",
            "PolygonBegin\n" + polygons + "PolygonEnd\n", "PG\n1,A\n9000,B\nTableEnd\n");
    return hub.replace(hub.find("Topo: 2"), 7, "Topo: 0");
  };
  const double hx = ((kHoled - 1) % kSide) * 2.5, hy = ((kHoled - 1) / kSide) * 2.5;
  auto hole = [&](const char* fraction) {
    std::string ring;
    for (const auto& c : {std::pair{1.0, 1.0}, {1.0, 2.0}, {2.0, 2.0}, {2.0, 1.0}})
      ring += std::to_string(static_cast<long>(hx + c.first)) + fraction + "," +
              std::to_string(static_cast<long>(hy + c.second)) + fraction + "\n";
    return ring;
  };
  struct Case {
    const char* name;
    std::string hub;
    const char* expected;  // in the file, or in the error
  } cases[] = {
      {"held_single_precision", grid(hole(".2500004"), -1), "\nARC  2\n"},
      {"late_double_precision", grid(hole(".123457"), -1), "\nARC  3\n"},
      {"late_bad_coordinate", grid(hole(".25"), 9500), "feature 9500: "},
  };
  struct Restore {
    ~Restore() { SetConversionThreads(0); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string in = dir.File("in.vct"), target = dir.File("out.e00");
    test::WriteFile(in, c.hub);
    // Below a megabyte the hub would be read and formatted on the caller's thread alone.
    ASSERT_GT(fs::file_size(in), std::uintmax_t(1) << 20);
    auto run = [&](int threads) {
      SetConversionThreads(threads);
      const char* argv[] = {"VCT2E00", in.c_str(), target.c_str(), nullptr};
      try {
        Vct2E00(3, argv);
      } catch (const Error& e) {
        return std::string("error: ") + e.what();
      }
      return ReadFile(target);
    };
    const std::string one = run(1);
    EXPECT_NE(one.find(c.expected), std::string::npos) << one.substr(0, 300);
    for (int threads : {2, 8}) EXPECT_TRUE(run(threads) == one) << threads << " threads";
  }
}

TEST(Vct2E00, FailuresLeaveNoTarget) {
  const std::string codes = "BD,bounds,Line,0,,0\nPG,parcels,Polygon,0,,1\n";
  const std::string square = test::Line(1, "BD", "0,0 0,1 1,1 1,0 0,0", 1, 1, 0, 9);
  struct Case {
    const char* what;
    std::string hub;
    std::string message;
  } cases[] = {
      {"not a hub", "hello\n", "Format of File that you offer is Error!"},
      {"missing line",
       Hub(codes, "",
           "LineBegin\n" + square +
               "LineEnd\nPolygonBegin\n9\nPG\n"
               "parcels\n0.5,0.5\n1\n2\n\nPolygonEnd\n"),
       "polygon 9 names line 2"},
      {"polygon without lines",
       Hub(codes, "",
           "LineBegin\n" + square +
               "LineEnd\nPolygonBegin\n"
               "9\nPG\nparcels\n0.5,0.5\n1\n0\n\nPolygonEnd\n"),
       "polygon 9 has no lines"},
      {"nothing to write", Hub(codes, "", ""), "no point, line, polygon or text"},
      {"built polygon without lines",
       [] {
         std::string hub = Hub("PG,parcels,Polygon,0,,0\n", "",
                               "PolygonBegin\n9\nPG\nparcels\n0.5,0.5\n3\n0,0\n1,1\n0,0\n0\n\n"
                               "PolygonEnd\n");
         return hub.replace(hub.find("Topo: 2"), 7, "Topo: 0");
       }(),
       "polygon 9 has no lines"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string message;
    try {
      ExportE00(dir, c.hub, dir.File("out.e00"));
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    // Only the hub is left in the directory: no target, no half-written temporary.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << c.what;
  }
  ScratchDir dir;
  EXPECT_THROW(ExportE00(dir, PolygonHub(), dir.File("missing/out.e00")), FatalError);
  const char* argv[] = {"VCT2E00", "a.vct", nullptr};
  try {
    Vct2E00(2, argv);
    ADD_FAILURE();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Program must have two parameters !");
  }
}

}  // namespace
}  // namespace vecconv
