// The E00 import against GDAL (its AVCE00 reader of E00 and its AVCBin reader of binary
// coverages) and against e00compr's e00conv. Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "CoverageTestUtil.h"

namespace vecconv::test {
namespace {

std::string OgrInfo(const std::string& args) {
  CommandResult r = RunCommand("ogrinfo -ro -q -al " + args);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

// ogrinfo's listing by layer, without metadata lines.
std::map<std::string, std::string> Layers(const std::string& info) {
  std::map<std::string, std::string> layers;
  std::istringstream in(info);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("Layer name: ", 0) == 0) {
      name = line.substr(12);
      continue;
    }
    if (line.find("Metadata") != std::string::npos || line.find("DBF_DATE") != std::string::npos)
      continue;
    if (!name.empty() && !line.empty()) layers[name] += line + "\n";
  }
  return layers;
}

// The geometry lines of a listing (arc lists and WKT).
std::string Geometry(const std::string& block) {
  std::istringstream in(block);
  std::string out, line;
  while (std::getline(in, line))
    if (line.find("ArcIds") != std::string::npos ||
        (line.find("(") != std::string::npos && line.find(" = ") == std::string::npos &&
         line.rfind("OGRFeature", 0) != 0))
      out += line + "\n";
  return out;
}

struct GdalCase {
  const char* fixture;
  const char* regionLayer;  // the region subclass, which GDAL's E00 reader calls RPL
};

void PrintTo(const GdalCase& c, std::ostream* os) {
  *os << c.fixture;
}

class CoverageAgainstGdal : public testing::TestWithParam<GdalCase> {};

// The binary coverage we write holds what GDAL reads from the E00 itself: every layer of the
// E00 listing (arcs, labels, polygons with their PAT rows, regions) appears unchanged in
// GDAL's listing of the coverage.
TEST_P(CoverageAgainstGdal, AvcBinReadsWhatAvcE00Reads) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin not installed";
  std::string e00 = DataPath(std::string("e00/") + GetParam().fixture + ".e00");
  Unpacked cov(e00, GetParam().fixture);
  auto fromE00 = Layers(OgrInfo("'" + e00 + "'"));
  auto fromCoverage = Layers(OgrInfo("'" + cov.coverage + "'"));
  ASSERT_TRUE(fromE00.count("ARC"));
  for (const auto& [name, block] : fromE00) {
    if (name == "RPL") {
      const std::string& region = fromCoverage[GetParam().regionLayer];
      EXPECT_EQ(Geometry(region), Geometry(block));
      // GDAL joins the subclass's PAT rows to the region polygons.
      EXPECT_NE(region.find("SIDE (String) = WEST"), std::string::npos) << region;
    } else {
      EXPECT_EQ(fromCoverage[name], block) << name;
    }
  }
  if (std::string(GetParam().fixture) == "texts") {
    const std::string& texts = fromCoverage["TXT"];
    for (const char* text : {"Main St", "Two points", "North Road"})
      EXPECT_NE(texts.find(std::string("Text (String) = ") + text), std::string::npos) << texts;
    EXPECT_NE(texts.find("Height (Real) = 2.5"), std::string::npos) << texts;
  }
}

const GdalCase kGdalCases[] = {
    {"square", ""}, {"squared", ""}, {"texts", ""}, {"regions", "HALVES"}};

INSTANTIATE_TEST_SUITE_P(Fixtures, CoverageAgainstGdal, testing::ValuesIn(kGdalCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

// Areas of the polygons of an ogrinfo listing, in order: outer ring less its holes.
std::vector<double> PolygonAreas(const std::string& block) {
  std::vector<double> areas;
  std::istringstream in(block);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find("POLYGON ((");
    if (at == std::string::npos) continue;
    double total = 0;
    bool outer = true;
    std::string rings = line.substr(at + 9);
    for (std::size_t open = rings.find('('); open != std::string::npos;
         open = rings.find('(', open + 1)) {
      std::string ring = rings.substr(open + 1, rings.find(')', open) - open - 1);
      for (char& c : ring)
        if (c == ',') c = ' ';
      std::istringstream pts(ring);
      std::vector<double> xy;
      for (double v; pts >> v;) xy.push_back(v);
      double a = 0;
      for (std::size_t i = 0; i + 3 < xy.size(); i += 2)
        a += xy[i] * xy[i + 3] - xy[i + 2] * xy[i + 1];
      total += (outer ? 1 : -1) * std::fabs(a) / 2;
      outer = false;
    }
    areas.push_back(total);
  }
  return areas;
}

class E00ToShapefile : public testing::TestWithParam<const char*> {};

// E00 -> VCT -> Shapefile: GDAL reads the same polygons (areas) and values from the
// shapefiles as from the E00.
TEST_P(E00ToShapefile, PolygonsAndValuesAsGdalReadsTheE00) {
  if (!HaveTool("ogrinfo")) GTEST_SKIP() << "gdal-bin not installed";
  ScratchDir dir;
  std::string e00 = dir.File("cover.e00");
  std::filesystem::copy_file(DataPath(std::string("e00/") + GetParam() + ".e00"), e00);
  CommandResult r = RunVecconv("-t shp '" + e00 + "' '" + dir.File("shp") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // GDAL does not read compressed E00: the uncompressed file is the reference for its copy.
  std::string reference = GetParam();
  reference = reference.substr(0, reference.find('_'));
  auto fromE00 = Layers(OgrInfo("'" + DataPath("e00/" + reference + ".e00") + "'"));
  auto fromShp = Layers(OgrInfo("'" + dir.File("shp") + "'"));
  std::vector<double> expected = PolygonAreas(fromE00["PAL"]);
  std::vector<double> areas = PolygonAreas(fromShp["coverS"]);
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(areas.size(), expected.size());
  for (std::size_t i = 0; i < areas.size(); ++i)
    EXPECT_NEAR(areas[i], expected[i], 1e-6 * std::fabs(expected[i])) << i;
  for (const char* value : {"NAME (String) = West", "NAME (String) = Island", "VALUE (Real) = 12.5",
                            "VALUE (Real) = -3.25", "WHEN (Date) = 2001/07/04"}) {
    std::string v = value;
    EXPECT_NE(fromShp["coverS"].find(v), std::string::npos) << v << "\n" << fromShp["coverS"];
  }
  EXPECT_EQ(fromShp["coverL"].find("LINESTRING (7 4,7 6,8 6,8 4,7 4)") != std::string::npos, true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, E00ToShapefile,
                         testing::Values("square", "squared", "square_full"),
                         [](const auto& info) { return std::string(info.param); });

// Copies compressed by e00conv, at both levels, import exactly like the file they came from.
TEST(E00Compressed, E00convCopiesImportLikeTheirSource) {
  if (!HaveTool("e00conv")) GTEST_SKIP() << "e00compr not installed";
  for (const char* fixture : {"squared", "texts", "regions"}) {
    ScratchDir dir;
    std::string hubs[3];
    const char* levels[] = {"NONE", "PARTIAL", "FULL"};
    for (int i = 0; i < 3; ++i) {
      std::string sub = dir.File(levels[i]);
      MakeDirectory(sub);
      CommandResult r = RunCommand("e00conv '" + DataPath(std::string("e00/") + fixture + ".e00") +
                                   "' '" + sub + "/cover.e00' " + levels[i]);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      if (i > 0) {
        EXPECT_EQ(ReadFile(sub + "/cover.e00").substr(0, 6), "EXP  1") << fixture;
      }
      r = RunVecconv("'" + sub + "/cover.e00' '" + sub + "/out.vct'");
      ASSERT_EQ(r.exitCode, 0) << r.output;
      hubs[i] = ReadFile(sub + "/out.vct");
    }
    EXPECT_GT(hubs[0].size(), 500u) << fixture;
    EXPECT_EQ(hubs[1], hubs[0]) << fixture;
    EXPECT_EQ(hubs[2], hubs[0]) << fixture;
  }
}

}  // namespace
}  // namespace vecconv::test
