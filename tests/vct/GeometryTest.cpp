// The shared geometry helpers: curves as polylines, rings and composite lines from line ids,
// the warning text, and the exporter's lookup of stored lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv {
namespace {

using Xy = std::vector<double>;

struct CurveCase {
  const char* name;
  int lineType;
  Xy given;
  std::size_t points;  // expected point count; 0: the given points unchanged
  double cx, cy, r;    // circle the points lie on (r 0: not checked)
};

const CurveCase kCurveCases[] = {
    // From (10,0) through (0,-10) to (-10,0): half a turn clockwise.
    {"clockwise_arc", 2, {10, 0, 0, -10, -10, 0}, 72 / 2 + 1, 0, 0, 10},
    {"three_quarter_arc", 2, {10, 0, 0, 10, 0, -10}, 3 * 72 / 4 + 1, 0, 0, 10},
    {"tiny_arc_has_two_segments",
     2,
     {10, 0, 9.999995000000418, 0.009999998333333416, 9.999980000006666, 0.01999998666666933},
     3,
     0,
     0,
     10},
    {"clockwise_circle", 3, {0, 10, 10, 0, 0, -10}, 73, 0, 0, 10},
    {"collinear_arc", 2, {0, 0, 1, 1, 2, 2}, 0, 0, 0, 0},
    {"coinciding_circle", 3, {1, 1, 1, 1, 1, 1}, 0, 0, 0, 0},
    {"arc_with_two_points", 2, {0, 0, 1, 1}, 0, 0, 0, 0},
    {"ellipse_with_three_points", 4, {2, 0, 0, 1, -2, 0}, 0, 0, 0, 0},
    {"polyline", 1, {0, 0, 5, 5, 9, 0}, 0, 0, 0, 0},
};

class CurveTest : public testing::TestWithParam<CurveCase> {};

TEST_P(CurveTest, FollowsTheCurveOrKeepsTheGivenPoints) {
  const CurveCase& c = GetParam();
  Xy xy = {-1, -1};  // appended to, not replaced
  AppendCurvePoints(c.lineType, c.given, xy);
  ASSERT_EQ(xy[0], -1);
  xy.erase(xy.begin(), xy.begin() + 2);
  if (c.points == 0) {
    EXPECT_EQ(xy, c.given);
    return;
  }
  ASSERT_EQ(xy.size(), 2 * c.points);
  EXPECT_EQ(xy[0], c.given[0]);
  EXPECT_EQ(xy[1], c.given[1]);
  const std::size_t end = c.lineType == 3 ? 0 : 4;  // a circle returns to its start
  EXPECT_EQ(xy[xy.size() - 2], c.given[end]);
  EXPECT_EQ(xy[xy.size() - 1], c.given[end + 1]);
  for (std::size_t i = 0; i < xy.size(); i += 2) {
    EXPECT_NEAR(std::hypot(xy[i] - c.cx, xy[i + 1] - c.cy), c.r, 1e-6) << "point " << i / 2;
  }
  // The curve passes through the middle point: some point is close to it.
  double nearest = 1e9;
  for (std::size_t i = 0; i < xy.size(); i += 2) {
    nearest = std::min(nearest, std::hypot(xy[i] - c.given[2], xy[i + 1] - c.given[3]));
  }
  EXPECT_LT(nearest, 2 * kPi * c.r / kCurveSegments);
}

INSTANTIATE_TEST_SUITE_P(Geometry, CurveTest, testing::ValuesIn(kCurveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines for the lookups: 1 and 2 meet at (10,0) and close at (0,0); 7 has no points.
const std::map<long, Xy> kLines = {
    {1, {0, 0, 10, 0}}, {2, {10, 0, 10, 10, 0, 0}}, {3, {2, 2, 4, 2, 4, 4, 2, 2}}, {7, {}}};

bool Lookup(long id, Xy& xy) {
  auto it = kLines.find(id < 0 ? -id : id);
  if (it == kLines.end()) return false;
  const Xy& p = it->second;
  if (id > 0) {
    xy.insert(xy.end(), p.begin(), p.end());
  } else {
    for (std::size_t i = p.size(); i >= 2; i -= 2) {
      xy.push_back(p[i - 2]);
      xy.push_back(p[i - 1]);
    }
  }
  return true;
}

std::vector<Xy> Parts(const PartList& parts) {
  std::vector<Xy> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = parts.Part(i);
    out.emplace_back(part.begin(), part.end());
  }
  return out;
}

struct IdsCase {
  const char* name;
  std::vector<long> ids;
  std::vector<Xy> parts;
  long leftOut;
};

const IdsCase kRingCases[] = {
    {"junction_kept_once", {1, 2}, {{0, 0, 10, 0, 10, 10, 0, 0}}, 0},
    {"negative_ids_run_backwards", {-2, -1}, {{0, 0, 10, 10, 10, 0, 0, 0}}, 0},
    {"zeros_make_no_empty_ring",
     {0, 1, 2, 0, 0, 3, 0},
     {{0, 0, 10, 0, 10, 10, 0, 0}, {2, 2, 4, 2, 4, 4, 2, 2}},
     0},
    // The next ring starts where the last one ended: its first point is its own.
    {"no_junction_across_rings", {1, 0, -1}, {{0, 0, 10, 0}, {10, 0, 0, 0}}, 0},
    {"unknown_line_leaves_its_ring_out",
     {1, 2, 0, 3, 99, 1, 0, 3, 0, 42},
     {{0, 0, 10, 0, 10, 10, 0, 0}, {2, 2, 4, 2, 4, 4, 2, 2}},
     2},
    {"line_without_points", {7, 0, 7, 1}, {{0, 0, 10, 0}}, 0},
    {"no_ids", {}, {}, 0},
};

class RingTest : public testing::TestWithParam<IdsCase> {};

TEST_P(RingTest, AssemblesRings) {
  const IdsCase& c = GetParam();
  PartList rings;
  rings.xy = {5, 5};  // what a previous polygon left behind
  rings.starts = {0};
  EXPECT_EQ(AssembleRings(c.ids, Lookup, rings), c.leftOut);
  EXPECT_EQ(Parts(rings), c.parts);
}

INSTANTIATE_TEST_SUITE_P(Geometry, RingTest, testing::ValuesIn(kRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

const IdsCase kCompositeCases[] = {
    // Every line one part with all its points: the junction stays in both.
    {"each_line_a_part", {1, -2}, {{0, 0, 10, 0}, {0, 0, 10, 10, 10, 0}}, 0},
    {"unknown_ids_counted", {99, 1, 0, 98, 7}, {{0, 0, 10, 0}}, 2},
};

class CompositeTest : public testing::TestWithParam<IdsCase> {};

TEST_P(CompositeTest, ResolvesParts) {
  const IdsCase& c = GetParam();
  PartList parts;
  EXPECT_EQ(ResolveCompositeLine(c.ids, Lookup, parts), c.leftOut);
  EXPECT_EQ(Parts(parts), c.parts);
}

INSTANTIATE_TEST_SUITE_P(Geometry, CompositeTest, testing::ValuesIn(kCompositeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, JoinedPartsKeepEachJunctionOnce) {
  // Lines 1 and 2 meet at (10, 0); line 3 starts apart from 2; xy's own last point counts.
  PartList parts;
  const std::vector<long> ids = {1, 2, 3};
  ResolveCompositeLine(ids, Lookup, parts);
  std::vector<double> xy = {5, 5, 0, 0};
  JoinParts(parts, xy);
  EXPECT_EQ(xy, (std::vector<double>{5, 5, 0, 0, 10, 0, 10, 10, 0, 0, 2, 2, 4, 2, 4, 4, 2, 2}));
}

TEST(Geometry, ALineNamedMoreThanTwiceIsNoGeometry) {
  // A boundary runs along a line once on each side at most; a list that repeats one line is a way
  // to make a few bytes write gigabytes.
  const LineLookup lookup = [](long, std::vector<double>& xy) {
    xy.insert(xy.end(), {0, 0, 1, 1});
    return true;
  };
  PartList parts;
  const std::vector<long> twice = {1, -1, 0, 2};
  EXPECT_NO_THROW(AssembleRings(twice, lookup, parts));
  const std::vector<long> thrice = {1, 2, 0, -1, 3, 0, 1};
  EXPECT_THROW(AssembleRings(thrice, lookup, parts), RepeatedLineError);
  EXPECT_THROW(ResolveCompositeLine(thrice, lookup, parts), RepeatedLineError);
}

TEST(Geometry, UnknownLineWarning) {
  struct Case {
    long rings, parts;
    const char* text;
  } cases[] = {
      {0, 0, ""},
      {1, 0, "out.mif: 1 polygon ring that names an unknown line was left out"},
      {3, 0, "out.mif: 3 polygon rings that name an unknown line were left out"},
      {0, 2, "out.mif: 2 parts of composite lines that name an unknown line were left out"},
      {1, 1,
       "out.mif: 1 polygon ring and 1 part of composite lines that name an unknown line were "
       "left out"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((UnknownLineCount{c.rings, c.parts}.Warning("out.mif")), c.text);
  }
}

// The exporter's lookup over its stored lines: x and y only (the file is 3-D), backwards for a
// negative id, curves as polylines, false for an unknown id.
class LookupProbe : public VctExporter {
 public:
  using VctExporter::VctExporter;
  std::map<long, Xy> found;
  std::vector<long> missing;

 protected:
  int WriteFeature(int) override {
    if (sectionKind != kSectionPolygon) return 0;
    for (long id : arcIds) {
      Xy xy;
      if (AppendArcPoints(id, xy)) {
        found[id] = xy;
      } else {
        missing.push_back(id);
        EXPECT_TRUE(xy.empty());
      }
    }
    return 0;
  }
};

TEST(Geometry, ExporterLooksUpStoredLines) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("in.vct"),
                  "HeadBegin\nDataMark: CNSDTF-VCT\nDim: 3\nTopo: 2\nHeadEnd\n"
                  "FeatureCodeBegin\nL,L,Line,0,L,0\nA,A,Polygon,0,A,0\nFeatureCodeEnd\n"
                  "TableStructureBegin\nTableStructureEnd\n"
                  "LineBegin\n"
                  "1\nL\nL\n1\n3\n0,0,7\n1,0,7\n1,1,7\n0\n0\n0\n0\n"
                  "2\nL\nL\n3\n3\n5,10,0\n10,5,0\n5,0,0\n0\n0\n0\n0\n"
                  "LineEnd\n"
                  "PolygonBegin\n9\nA\nA\n0,0\n4\n-1,2,0,5\nPolygonEnd\n");
  LookupProbe probe(dir.File("in.vct"), dir.File("out"));
  ASSERT_EQ(probe.ReadVctHeader(), 0);
  probe.ReadVctLayers();
  probe.ConvertFeatures();
  EXPECT_EQ(probe.found[-1], (Xy{1, 1, 1, 0, 0, 0}));
  ASSERT_EQ(probe.found[2].size(), 2u * (kCurveSegments + 1));
  EXPECT_NEAR(probe.found[2][2 * 18], 10, 1e-9);  // a quarter of the way round: (10, 5)
  EXPECT_NEAR(probe.found[2][2 * 18 + 1], 5, 1e-9);
  EXPECT_EQ(probe.missing, (std::vector<long>{0, 5}));
}

}  // namespace
}  // namespace vecconv
