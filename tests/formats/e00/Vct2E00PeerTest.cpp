// The E00 export read back by peers: GDAL's AVCE00 driver (ogrinfo) for arcs, labels, polygons,
// their areas and attribute values; avcimport for a binary coverage that GDAL reads again.
// Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "E00TestUtil.h"

namespace vecconv {
namespace {

using test::CommandResult;
using test::ExportE00;
using test::HaveTool;
using test::PolygonHub;
using test::RunCommand;
using test::ScratchDir;

std::string OgrInfo(const std::string& args) {
  CommandResult r = RunCommand("ogrinfo -ro -q " + args);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The values ogrinfo prints for a field ("  NAME (String) = x"), in feature order.
std::vector<std::string> Values(const std::string& info, const std::string& field) {
  std::vector<std::string> values;
  std::istringstream in(info);
  std::string line;
  const std::string key = "  " + field + " (";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::size_t eq = line.find(") = ");
    values.push_back(eq == std::string::npos ? "" : line.substr(eq + 4));
  }
  return values;
}

#define REQUIRE_GDAL()                                                 \
  do {                                                                 \
    if (!HaveTool("ogrinfo")) GTEST_SKIP() << "ogrinfo not installed"; \
  } while (0)

TEST(Vct2E00Peer, GdalReadsArcsPolygonsAreasAndValues) {
  REQUIRE_GDAL();
  ScratchDir dir;
  std::string target = dir.File("out.e00");
  ASSERT_EQ(ExportE00(dir, PolygonHub(), target), 0);

  // Each line keeps its own layer's values; the shared edge is one arc with both polygons.
  std::string arcs = OgrInfo(target + " ARC");
  EXPECT_EQ(Values(arcs, "UserId"), (std::vector<std::string>{"1", "2", "3", "4", "51", "61"}));
  EXPECT_EQ(Values(arcs, "LPOLY_")[0], "2");
  EXPECT_EQ(Values(arcs, "RPOLY_")[0], "3");
  EXPECT_EQ(Values(arcs, "NAME")[4], E00_RENMINLU);
  EXPECT_EQ(Values(arcs, "NAME_2")[5], "river");
  EXPECT_EQ(Values(arcs, "WIDTH")[5], "12");
  EXPECT_EQ(Values(arcs, "LENGTH")[1], "30.000");

  // GDAL's own areas from the arcs, and ours in the table, equal the source polygons'.
  std::string pal = OgrInfo(target +
                            " -sql \"SELECT OGR_GEOM_AREA, AREA, NAME, SURVEYED, VALUE, "
                            "RANK FROM PAL\"");
  std::vector<std::string> gdalAreas = Values(pal, "OGR_GEOM_AREA");
  std::vector<std::string> areas = Values(pal, "AREA");
  const double expected[] = {91, 100, 9};
  ASSERT_EQ(gdalAreas.size(), 3u) << pal;
  ASSERT_EQ(areas.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::atof(gdalAreas[i].c_str()), expected[i], expected[i] * 1e-6) << i;
    EXPECT_NEAR(std::atof(areas[i].c_str()), expected[i], expected[i] * 1e-6) << i;
  }
  EXPECT_EQ(Values(pal, "NAME"), (std::vector<std::string>{E00_DONGHU, "B", ""}));
  EXPECT_EQ(Values(pal, "SURVEYED")[0], "20240601");
  EXPECT_EQ(Values(pal, "SURVEYED")[1], "20240602");
  EXPECT_EQ(std::atof(Values(pal, "VALUE")[0].c_str()), 12.5);
  EXPECT_EQ(Values(pal, "RANK"), (std::vector<std::string>{"7", "8", "0"}));

  // The point coverage beside it.
  std::string points = OgrInfo(dir.File("outP_T.e00") + " LAB");
  EXPECT_EQ(Values(points, "DEPTH").size(), 3u);
  EXPECT_EQ(std::atof(Values(points, "DEPTH")[2].c_str()), 5.5);
  EXPECT_TRUE(Has(points, "POINT (4 4)")) << points;
}

TEST(Vct2E00Peer, AvcimportMakesACoverageGdalReads) {
  REQUIRE_GDAL();
  if (!HaveTool("avcimport")) GTEST_SKIP() << "avcimport not installed";
  ScratchDir dir;
  std::string target = dir.File("out.e00");
  ASSERT_EQ(ExportE00(dir, PolygonHub(), target), 0);
  CommandResult r = RunCommand("cd '" + dir.path() + "' && avcimport out.e00 cover");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string pal = OgrInfo(dir.File("cover") + " -sql \"SELECT OGR_GEOM_AREA FROM PAL\"");
  std::vector<std::string> areas = Values(pal, "OGR_GEOM_AREA");
  ASSERT_GE(areas.size(), 3u) << pal;
  EXPECT_NEAR(std::atof(areas[areas.size() - 3].c_str()), 91, 1e-4);
  // The text comes back whole from its subclass, longer than one line of the file.
  std::string texts = OgrInfo(dir.File("cover") + " TX");
  EXPECT_TRUE(Has(texts, "Text (String) = " + std::string(100, 'x'))) << texts;
  EXPECT_TRUE(Has(texts, "POINT (5 5)")) << texts;

  // A region subclass becomes a region layer with its table.
  ASSERT_EQ(ExportE00(dir, test::RegionHub(), dir.File("rg.e00")), 0);
  r = RunCommand("cd '" + dir.path() + "' && avcimport rg.e00 regions");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string districts = OgrInfo(dir.File("regions") + " RG");
  EXPECT_EQ(Values(districts, "NAME"), (std::vector<std::string>{"north"})) << districts;
  EXPECT_EQ(Values(districts, "AREA"), (std::vector<std::string>{"200.000"}));
  EXPECT_EQ(Values(OgrInfo(dir.File("regions") + " PG"), "RG#").size(), 0u);
  EXPECT_EQ(Values(OgrInfo(dir.File("regions") + " PG"), "PG#").size(), 3u);
}

TEST(Vct2E00Peer, LargeCoordinatesKeepEveryVertex) {
  REQUIRE_GDAL();
  ScratchDir dir;
  std::string hub =
      test::Hub("BD,bounds,Line,0,,0\nPG,parcels,Polygon,0,,1\n", "",
                "LineBegin\n" +
                    test::Line(1, "BD",
                               "512345.678901,3456789.012345 512345.678901,3456799.012345 "
                               "512355.678901,3456799.012345 512345.678901,3456789.012345",
                               1, 1, 0, 9) +
                    "LineEnd\nPolygonBegin\n9\nPG\nparcels\n512347,3456795\n1\n1\n\nPolygonEnd\n");
  ASSERT_EQ(ExportE00(dir, hub, dir.File("big.e00")), 0);
  std::string arcs = OgrInfo(dir.File("big.e00") + " ARC");
  EXPECT_TRUE(Has(arcs,
                  "LINESTRING (512345.678901 3456789.012345,512345.678901 3456799.012345,"
                  "512355.678901 3456799.012345,512345.678901 3456789.012345)"))
      << arcs;
  std::string pal = OgrInfo(dir.File("big.e00") + " -sql \"SELECT OGR_GEOM_AREA, AREA FROM PAL\"");
  EXPECT_NEAR(std::atof(Values(pal, "AREA")[0].c_str()), 50, 1e-6);
  EXPECT_NEAR(std::atof(Values(pal, "OGR_GEOM_AREA")[0].c_str()), 50, 1e-6);
}

// The bundled examples from the command line: the topological one directly, the flat one
// through the topology builder (skipped while the build has none).
TEST(Vct2E00Peer, TopologicalExample) {
  REQUIRE_GDAL();
  ScratchDir dir;
  CommandResult r = test::RunVecconv("'" + test::ExamplePath("topo_p3l5a1t1.vct") + "' '" +
                                     dir.File("t.e00") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string pal = OgrInfo(dir.File("t.e00") + " -sql \"SELECT OGR_GEOM_AREA, AREA FROM PAL\"");
  EXPECT_EQ(Values(pal, "OGR_GEOM_AREA"), (std::vector<std::string>{"190000"})) << pal;
  std::string towns = OgrInfo(dir.File("tP_T.e00") + " LAB");
  EXPECT_EQ(Values(towns, "POP"), (std::vector<std::string>{"12000", "830", "2400"}));
  EXPECT_EQ(Values(towns, "SURVEYED")[0], "20200501");
  EXPECT_TRUE(Has(towns, "POINT (500100.5 4200100.25)")) << towns;
}

TEST(Vct2E00Peer, FlatExample) {
  REQUIRE_GDAL();
  ScratchDir dir;
  CommandResult r =
      test::RunVecconv("'" + test::ExamplePath("p3l2a1t1.vct") + "' '" + dir.File("f.e00") + "'");
  if (r.exitCode != 0 && Has(r.output, "not available")) GTEST_SKIP() << "no topology builder";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string flat = OgrInfo(dir.File("f.e00"));
  EXPECT_TRUE(Has(flat, "PAL")) << flat;
  EXPECT_TRUE(Has(flat, "ARC")) << flat;
}

// A Shapefile of adjacent polygons, one with a hole that an island fills: through the topology
// builder each shared boundary becomes one arc (skipped while the build has no builder).
TEST(Vct2E00Peer, ShapefileWithSharedEdgesHolesAndIslands) {
  REQUIRE_GDAL();
  if (!HaveTool("ogr2ogr")) GTEST_SKIP() << "ogr2ogr not installed";
  ScratchDir dir;
  test::WriteFile(dir.File("parcels.geojson"),
                  R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"NAME":"A"},"geometry":{"type":"Polygon","coordinates":
 [[[0,0],[0,10],[10,10],[10,0],[0,0]],[[3,3],[6,3],[6,6],[3,6],[3,3]]]}},
{"type":"Feature","properties":{"NAME":"B"},"geometry":{"type":"Polygon","coordinates":
 [[[10,0],[10,10],[20,10],[20,0],[10,0]]]}},
{"type":"Feature","properties":{"NAME":"C"},"geometry":{"type":"Polygon","coordinates":
 [[[3,3],[3,6],[6,6],[6,3],[3,3]]]}}]})");
  CommandResult r = RunCommand("ogr2ogr -f 'ESRI Shapefile' '" + dir.File("parcels.shp") + "' '" +
                               dir.File("parcels.geojson") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = test::RunVecconv("'" + dir.File("parcels.shp") + "' '" + dir.File("p.e00") + "'");
  if (r.exitCode != 0 && Has(r.output, "not available")) GTEST_SKIP() << "no topology builder";
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The shared edge, the island's ring and the two outer boundaries.
  EXPECT_EQ(Values(OgrInfo(dir.File("p.e00") + " ARC"), "UserId").size(), 4u);
  std::string pal = OgrInfo(dir.File("p.e00") +
                            " -sql \"SELECT OGR_GEOM_AREA, AREA, NAME FROM PAL ORDER BY NAME\"");
  EXPECT_EQ(Values(pal, "NAME"), (std::vector<std::string>{"A", "B", "C"})) << pal;
  std::vector<std::string> gdalAreas = Values(pal, "OGR_GEOM_AREA"), areas = Values(pal, "AREA");
  ASSERT_EQ(gdalAreas.size(), 3u);
  ASSERT_EQ(areas.size(), 3u);
  const double expected[] = {91, 100, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(std::atof(gdalAreas[i].c_str()), expected[i], expected[i] * 1e-6) << i;
    EXPECT_NEAR(std::atof(areas[i].c_str()), expected[i], expected[i] * 1e-6) << i;
  }
}

}  // namespace
}  // namespace vecconv
