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

}  // namespace
}  // namespace vecconv::test
