// The topology builder: arcs, their polygons on each side, rings rebuilt from the arc lists,
// nodes of lines, and what is copied as it stands.
#include "vct/Topology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "TestUtil.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/Geometry.h"
#include "vct/TopologyGraph.h"
#include "vct/VctTestSupport.h"

namespace vecconv {
namespace {

using test::CapturedFeature;
using test::CaptureExporter;
using test::ScratchDir;

using Ring = std::vector<std::pair<double, double>>;
struct Polygon {
  std::vector<Ring> rings;
};

Ring Square(double x0, double y0, double x1, double y1, bool clockwise = true, bool closed = true) {
  Ring r = clockwise ? Ring{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}
                     : Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (closed) r.push_back(r.front());
  return r;
}

// A Topo 0 hub: one polygon layer (ids 1, 2, ...; NAME "P1", "P2", ...), one line layer
// (ids 101, ...), a point and a text.
std::string Topo0Hub(const std::vector<Polygon>& polygons, const std::vector<Ring>& lines = {}) {
  std::string s =
      "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: 0\nMinX: 0\nMinY: "
      "0\nMaxX: 10\nMaxY: 10\nScaleM: 10000\nProjection: \nSpheroid: \nParameters: \nDate: "
      "2024\nSeparator: ,\nHeadEnd\n\nFeatureCodeBegin\n3001,3001,Polygon,0,3001,0\n"
      "2001,2001,Line,0,2001,0\n1001,1001,Point,0,1001,0\n4001,4001,Annotation,0,4001,0\n"
      "FeatureCodeEnd\n\nTableStructureBegin\n3001,1\nNAME,Char,10\n2001,1\nNAME,Char,10\n1001,"
      "0\n4001,0\nTableStructureEnd\n\nPointBegin\n501\n1001\n1001\n1\n3.5,4.5\n\nPointEnd\n\n"
      "LineBegin\n";
  auto xy = [](double x, double y) { return std::to_string(x) + "," + std::to_string(y) + "\n"; };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    s += std::to_string(101 + i) + "\n2001\n2001\n1\n" + std::to_string(lines[i].size()) + "\n";
    for (auto [x, y] : lines[i]) s += xy(x, y);
    s += "\n";
  }
  s += "LineEnd\n\nPolygonBegin\n";
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    s += std::to_string(i + 1) + "\n3001\n3001\n" + xy(0.5 + i, 0.25);
    for (const Ring& r : polygons[i].rings) {
      s += std::to_string(r.size()) + "\n";
      for (auto [x, y] : r) s += xy(x, y);
    }
    s += "0\n\n";
  }
  s += "PolygonEnd\n\nAnnotationBegin\n601\n4001\n4001\nfont\n1\n400,0,F\n2.0,2.0\n0.0\nhello\n1\n"
       "1.0,1.0,0.0\n\nAnnotationEnd\n\nAttributeBegin\n\n3001\n";
  for (std::size_t i = 0; i < polygons.size(); ++i)
    s += std::to_string(i + 1) + ",P" + std::to_string(i + 1) + "\n";
  s += "TableEnd\n\n2001\n";
  for (std::size_t i = 0; i < lines.size(); ++i)
    s += std::to_string(101 + i) + ",L" + std::to_string(101 + i) + "\n";
  s += "TableEnd\nAttributeEnd\n";
  return s;
}

// The target read back through the exporter framework.
struct Result {
  std::map<long, CapturedFeature> arcs;  // lines of the arc layer, by id
  std::map<long, CapturedFeature> lines;
  std::vector<CapturedFeature> polygons, points, texts;
  std::vector<std::string> layerCodes;
};

Result Build(const std::string& hub, TopologyReport* report = nullptr) {
  ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), hub);
  TopologyReport r = BuildTopology(dir.File("in.vct"), dir.File("out.vct"));
  if (report != nullptr) *report = r;
  CaptureExporter reader(dir.File("out.vct"), dir.File("unused"));
  EXPECT_TRUE(reader.Run());
  EXPECT_NE(test::ReadFile(dir.File("out.vct")).find("Topo: 2"), std::string::npos);
  Result result;
  for (const LayerEntry& l : reader.layersAtBegin) result.layerCodes.push_back(l.code);
  for (const CapturedFeature& f : reader.features) {
    const std::string& code = reader.layersAtBegin[f.layer].code;
    if (f.section == kSectionLine && code == "3001_ARC") result.arcs[f.id] = f;
    if (f.section == kSectionLine && code == "2001") result.lines[f.id] = f;
    if (f.section == kSectionPolygon) result.polygons.push_back(f);
    if (f.section == kSectionPoint) result.points.push_back(f);
    if (f.section == kSectionAnnotation) result.texts.push_back(f);
  }
  return result;
}

using PointSet = std::vector<std::pair<double, double>>;

PointSet Points(const Ring& ring) {
  PointSet s(ring.begin(), ring.end());
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

// The polygon's rings from its arc list, as sorted point sets.
std::multiset<PointSet> RebuiltRings(const CapturedFeature& polygon, const Result& result) {
  PartList parts;
  long unknown = AssembleRings(
      polygon.arcIds,
      [&](long id, std::vector<double>& xy) {
        auto it = result.arcs.find(std::labs(id));
        if (it == result.arcs.end()) return false;
        std::vector<double> c = it->second.coords;
        std::size_t n = c.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
          std::size_t k = id > 0 ? i : n - 1 - i;
          xy.push_back(c[2 * k]);
          xy.push_back(c[2 * k + 1]);
        }
        return true;
      },
      parts);
  EXPECT_EQ(unknown, 0);
  std::multiset<PointSet> rings;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Ring r;
    auto xy = parts.Part(p);
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) r.push_back({xy[i], xy[i + 1]});
    // A ring rebuilt from its arcs is closed: it ends where it starts.
    EXPECT_EQ(r.front(), r.back());
    rings.insert(Points(r));
  }
  return rings;
}

bool InsideRings(const std::vector<Ring>& rings, double px, double py) {
  bool inside = false;
  for (const Ring& r : rings)
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
      auto [xi, yi] = r[i];
      auto [xj, yj] = r[j];
      if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
  return inside;
}

// The id of the one polygon that holds the point, 0 when none does, -1 when several do.
long PolygonAt(const std::vector<Polygon>& polygons, double x, double y) {
  long found = 0;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (!InsideRings(polygons[i].rings, x, y)) continue;
    if (found != 0) return -1;
    found = static_cast<long>(i) + 1;
  }
  return found;
}

struct Case {
  const char* name;
  std::vector<Polygon> polygons;
  std::size_t arcs;
  long overlaps = 0;
  long duplicates = 0;
};

const Case kCases[] = {
    {"shared_edge_any_orientation_closed_or_not",
     {{{Square(0, 0, 1, 1, false)}}, {{Square(1, 0, 2, 1, true, false)}}},
     3},
    {"hole", {{{Square(0, 0, 10, 10), Square(4, 4, 6, 6)}}}, 2},
    {"island_inside_the_hole",
     {{{Square(0, 0, 10, 10), Square(4, 4, 6, 6)}}, {{Square(4.5, 4.5, 5.5, 5.5)}}},
     3},
    {"polygon_fills_the_hole",
     {{{Square(0, 0, 10, 10, false), Square(4, 4, 6, 6, false)}}, {{Square(4, 4, 6, 6)}}},
     2},
    {"hole_and_island_in_one_polygon",
     {{{Square(4.5, 4.5, 5.5, 5.5), Square(0, 0, 10, 10), Square(4, 4, 6, 6)}}},
     3},
    {"touching_corners", {{{Square(0, 0, 1, 1)}}, {{Square(1, 1, 2, 2, false)}}}, 2},
    {"three_in_a_row_and_one_on_top",
     {{{Square(0, 0, 1, 1)}},
      {{Square(1, 0, 2, 1)}},
      {{Square(2, 0, 3, 1)}},
      {{Ring{{0, 1}, {0, 2}, {3, 2}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}}}},
     // outer boundary pieces between the nodes (1,0) (2,0) (1,1) (2,1), plus three inner edges
     // and the two top pieces
     9},
    {"duplicate_rings", {{{Square(0, 0, 1, 1)}}, {{Square(0, 0, 1, 1, false)}}}, 2, 0, 1},
    {"overlap_without_shared_vertices", {{{Square(0, 0, 2, 2)}}, {{Square(2, 1, 4, 3)}}}, 2, 1},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class TopologyCases : public testing::TestWithParam<Case> {};

TEST_P(TopologyCases, ArcsSidesRingsAndRows) {
  const Case& c = GetParam();
  TopologyReport report;
  Result r = Build(Topo0Hub(c.polygons), &report);
  EXPECT_EQ(r.arcs.size(), c.arcs);
  EXPECT_EQ(report.overlaps, c.overlaps);
  EXPECT_EQ(report.duplicates, c.duplicates);
  ASSERT_EQ(r.polygons.size(), c.polygons.size());

  for (const auto& [id, arc] : r.arcs) {
    // Every arc is used: by the polygons on its sides, and only by them.
    std::set<long> users;
    for (const CapturedFeature& p : r.polygons)
      for (long a : p.arcIds)
        if (std::labs(a) == id) users.insert(a > 0 ? p.id : -p.id);
    long left = arc.nodes[2], right = arc.nodes[3];
    std::set<long> expected;
    if (right != 0) expected.insert(right);  // runs with the arc: polygon on the right
    if (left != 0) expected.insert(-left);
    EXPECT_EQ(users, expected) << "arc " << id;
    if (c.duplicates != 0 || c.overlaps != 0) continue;  // polygons that share a side
    // The sides are where the source polygons are.
    const std::vector<double>& xy = arc.coords;
    double dx = xy[2] - xy[0], dy = xy[3] - xy[1];
    double mx = (xy[0] + xy[2]) / 2, my = (xy[1] + xy[3]) / 2, e = 1e-6;
    EXPECT_EQ(PolygonAt(c.polygons, mx + e * dy, my - e * dx), right) << "arc " << id;
    EXPECT_EQ(PolygonAt(c.polygons, mx - e * dy, my + e * dx), left) << "arc " << id;
    // Nodes: an arc that closes on itself starts and ends at one node.
    bool closed = xy[0] == xy[xy.size() - 2] && xy[1] == xy.back();
    EXPECT_EQ(arc.nodes[0] == arc.nodes[1], closed) << "arc " << id;
  }

  for (std::size_t i = 0; i < c.polygons.size(); ++i) {
    const CapturedFeature& p = r.polygons[i];
    EXPECT_EQ(p.id, static_cast<long>(i) + 1);
    EXPECT_DOUBLE_EQ(p.x, 0.5 + static_cast<double>(i));  // the label point is kept
    EXPECT_EQ(std::count(p.arcIds.begin(), p.arcIds.end(), 0L) + 1,
              static_cast<long>(c.polygons[i].rings.size()));
    std::multiset<PointSet> source;
    for (const Ring& ring : c.polygons[i].rings) source.insert(Points(ring));
    EXPECT_EQ(RebuiltRings(p, r), source) << "polygon " << p.id;
    ASSERT_TRUE(p.hasRecord);
    EXPECT_EQ(p.values, std::vector<std::string>{"P" + std::to_string(i + 1)});
  }
}

INSTANTIATE_TEST_SUITE_P(Topology, TopologyCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Topology, LinesShareNodesWhereTheirEndsMeetAndTheRestIsCopied) {
  TopologyReport report;
  Result r = Build(Topo0Hub({{{Square(0, 0, 1, 1)}}},
                            {{{0, 0}, {5, 0}}, {{5, 0}, {6, 1}, {7, 1}}, {{8, 8}, {9, 9}}}),
                   &report);
  ASSERT_EQ(r.lines.size(), 3u);
  const CapturedFeature &a = r.lines[101], &b = r.lines[102], &c = r.lines[103];
  EXPECT_EQ(a.nodes[1], b.nodes[0]);
  std::set<long> distinct{a.nodes[0], a.nodes[1], b.nodes[1], c.nodes[0], c.nodes[1]};
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_EQ(a.nodes[2], 0);
  EXPECT_EQ(a.nodes[3], 0);
  // The polygon's corner (0,0) is where line 101 starts: one node for both.
  ASSERT_EQ(r.arcs.size(), 1u);
  const CapturedFeature& arc = r.arcs.begin()->second;
  EXPECT_EQ(arc.nodes[0], a.nodes[0]);
  EXPECT_GT(arc.id, 601);  // arc ids follow every id of the source
  EXPECT_EQ(b.coords, (std::vector<double>{5, 0, 6, 1, 7, 1}));
  EXPECT_EQ(b.values, std::vector<std::string>{"L102"});

  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0].x, 3.5);
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].annotation.text, "hello");
  EXPECT_EQ(r.layerCodes, (std::vector<std::string>{"3001", "2001", "1001", "4001", "3001_ARC"}));
  EXPECT_TRUE(report.Warning("out.vct").empty());
}

TEST(Topology, ArcLayerNameNeverCollides) {
  std::string hub = Topo0Hub({{{Square(0, 0, 1, 1)}}});
  // A layer that already holds the name the arcs would get.
  std::string taken = "2001,2001,Line,0,2001,0\n";
  hub.replace(hub.find(taken), taken.size(), "3001_arc,3001_arc,Line,0,3001_arc,0\n");
  hub.replace(hub.find("2001,1\nNAME"), 6, "3001_arc,1\n");
  ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), hub);
  BuildTopology(dir.File("in.vct"), dir.File("out.vct"));
  std::string out = test::ReadFile(dir.File("out.vct"));
  EXPECT_NE(out.find("3001_ARC2,3001_ARC2,Line,0,3001_ARC2,0"), std::string::npos) << out;
}

TEST(Topology, ReportsAndWarnsWhatItCouldNotJoin) {
  TopologyReport report;
  Build(Topo0Hub({{{Square(0, 0, 2, 2)}},
                  {{Square(2, 1, 4, 3)}},
                  {{Ring{{5, 5}, {6, 6}, {5, 5}}, Square(7, 7, 8, 8)}}}),
        &report);
  EXPECT_EQ(report.overlaps, 1);
  EXPECT_EQ(report.degenerateRings, 1);
  EXPECT_EQ(report.Warning("out.vct"),
            "out.vct: 1 boundary overlaps another without sharing its vertices and was kept as "
            "its own arc; 1 polygon ring with fewer than three points or no area was left out");
}

TEST(Topology, Topo2SourceIsCopiedAsItStands) {
  ScratchDir dir;
  std::string source = test::ExamplePath("topo_p3l5a1t1.vct");
  BuildTopology(source, dir.File("out.vct"));
  EXPECT_EQ(test::ReadFile(dir.File("out.vct")), test::ReadFile(source));
}

TEST(Topology, RefusesWhatIsNoHubAndLeavesNoTarget) {
  ScratchDir dir;
  test::WriteFile(dir.File("in.vct"), "not a hub\n");
  EXPECT_THROW(BuildTopology(dir.File("in.vct"), dir.File("out.vct")), FormatError);
  std::string truncated = Topo0Hub({{{Square(0, 0, 1, 1)}}});
  truncated.resize(truncated.find("PolygonBegin") + 20);
  test::WriteFile(dir.File("cut.vct"), truncated);
  EXPECT_THROW(BuildTopology(dir.File("cut.vct"), dir.File("out.vct")), FormatError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.vct")));
}

// Per polygon of a Topo 0 hub (in file order): its rings as point sets, and its values.
std::vector<std::pair<std::multiset<PointSet>, std::vector<std::string>>> PolygonsOf(
    const std::string& hub) {
  CaptureExporter reader(hub, hub + ".unused");
  EXPECT_TRUE(reader.Run()) << hub;
  std::vector<std::pair<std::multiset<PointSet>, std::vector<std::string>>> out;
  for (const CapturedFeature& f : reader.features) {
    if (f.section != kSectionPolygon) continue;
    std::multiset<PointSet> rings;
    for (const std::vector<double>& ring : f.rings) {
      Ring r;
      for (std::size_t i = 0; i + 1 < ring.size(); i += 2) r.push_back({ring[i], ring[i + 1]});
      rings.insert(Points(r));
    }
    out.push_back({rings, f.values});
  }
  return out;
}

TEST(TopologyEndToEnd, CommandLineOptionGivesATopo2TargetAndTheSamePolygonsElsewhere) {
  ScratchDir dir;
  std::vector<Polygon> polygons = {
      {{Square(0, 0, 10, 10), Square(4, 4, 6, 6)}},  // with a hole
      {{Square(4.5, 4.5, 5.5, 5.5)}},                // an island in it
      {{Square(10, 0, 20, 10, false)}},              // sharing an edge, the other way round
      {{Square(20, 10, 30, 20)}},                    // touching a corner
  };
  test::WriteFile(dir.File("in.vct"), Topo0Hub(polygons));

  auto run =
      test::RunVecconv("--topology '" + dir.File("in.vct") + "' '" + dir.File("out.vct") + "'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  CaptureExporter reader(dir.File("out.vct"), dir.File("unused"));
  ASSERT_TRUE(reader.Run());
  int polygonCount = 0;
  for (const CapturedFeature& f : reader.features) {
    if (f.section != kSectionPolygon) continue;
    ++polygonCount;
    for (std::size_t k = 0; k < f.arcIds.size(); ++k)
      EXPECT_EQ(f.arcs[k] != nullptr, f.arcIds[k] != 0) << "polygon " << f.id;
  }
  EXPECT_EQ(polygonCount, 4);

  // Through each directory format and back: the same polygons with and without topology.
  for (const char* tag : {"shp", "mif"}) {
    std::string plain = dir.File(std::string("plain_") + tag);
    std::string topo = dir.File(std::string("topo_") + tag);
    std::filesystem::create_directory(plain);
    std::filesystem::create_directory(topo);
    for (auto [flag, target] :
         {std::pair<std::string, std::string>{"", plain}, {"--topology ", topo}}) {
      auto r =
          test::RunVecconv(flag + "-t " + tag + " '" + dir.File("in.vct") + "' '" + target + "'");
      ASSERT_EQ(r.exitCode, 0) << r.output;
      r = test::RunVecconv("'" + target + "/3001." + (tag == std::string("mif") ? "MIF" : "shp") +
                           "' '" + target + "/back.vct'");
      ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    auto expected = PolygonsOf(plain + "/back.vct");
    ASSERT_EQ(expected.size(), 4u) << tag;
    EXPECT_EQ(PolygonsOf(topo + "/back.vct"), expected) << tag;
  }
}

// What the graph gives back, in its order.
struct GraphResult {
  std::vector<std::vector<double>> arcs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sides;  // left, right
  std::vector<std::vector<long>> polygonArcs;
  long overlaps = 0, duplicates = 0, degenerate = 0;
};

GraphResult BuildGraph(const std::vector<std::vector<std::vector<double>>>& polygons,
                       std::size_t sortBytes,
                       PolygonGraph::Overlaps overlaps = PolygonGraph::Overlaps::kCount) {
  PolygonGraph graph(sortBytes, overlaps);
  for (const auto& rings : polygons) graph.AddPolygon(rings, 2);
  graph.Build();
  GraphResult r;
  std::vector<double> xy;
  std::uint32_t left = 0, right = 0;
  while (graph.NextArc(xy, left, right)) {
    r.arcs.push_back(xy);
    r.sides.push_back({left, right});
  }
  EXPECT_EQ(r.arcs.size(), graph.arcCount());
  std::vector<long> list;
  while (graph.NextPolygonArcs(list)) r.polygonArcs.push_back(list);
  EXPECT_EQ(r.polygonArcs.size(), polygons.size());
  r.overlaps = graph.overlaps();
  r.duplicates = graph.duplicates();
  r.degenerate = graph.degenerateRings();
  return r;
}

std::vector<double> Flat(const Ring& ring) {
  std::vector<double> xy;
  for (auto [x, y] : ring) xy.insert(xy.end(), {x, y});
  return xy;
}

// The sorts behind the graph hold one record at a time with the smallest budget: every sort is
// then as many runs as records, merged, and the arcs must come out as with one run.
TEST(TopologyGraph, ArcsDoNotDependOnTheSortBudget) {
  const std::vector<std::vector<std::vector<double>>> polygons = {
      // a hole, filled exactly by the next polygon, whose own hole an island fills
      {Flat(Square(0, 0, 10, 10)), Flat(Square(4, 4, 6, 6))},
      {Flat(Square(4, 4, 6, 6, false)), Flat(Square(4.5, 4.5, 5.5, 5.5))},
      {Flat(Square(4.5, 4.5, 5.5, 5.5))},
      // along x = 10 without the vertex (10, 10): an overlap
      {Flat(Square(10, 0, 12, 5))},
      // a ring given twice, the second time the other way round, and a neighbour of both
      {Flat(Square(20, 0, 21, 1))},
      {Flat(Square(20, 0, 21, 1, false, false))},
      {Flat(Ring{{30, 30}, {31, 31}, {30, 30}}), Flat(Square(21, 0, 22, 1))},
      // a polygon of degenerate rings only
      {Flat(Ring{{40, 40}, {41, 41}})},
  };
  GraphResult one = BuildGraph(polygons, PolygonGraph::kSortBytes);
  GraphResult tiny = BuildGraph(polygons, 1);
  EXPECT_EQ(tiny.arcs, one.arcs);
  EXPECT_EQ(tiny.sides, one.sides);
  EXPECT_EQ(tiny.polygonArcs, one.polygonArcs);
  // The copy makes arcs of its own over the same points; the hole and the island share theirs.
  EXPECT_EQ(one.polygonArcs, (std::vector<std::vector<long>>{
                                 {1, 0, 2}, {-2, 0, 3}, {-3}, {4}, {5, 6}, {7, 8}, {-5, 9}, {}}));
  EXPECT_EQ(one.sides[4], (std::pair<std::uint32_t, std::uint32_t>{7, 5}));
  EXPECT_EQ(one.arcs[6], (std::vector<double>{21, 1, 21, 0}));
  EXPECT_EQ(one.overlaps, 1);
  EXPECT_EQ(one.duplicates, 2);
  EXPECT_EQ(one.degenerate, 2);
  EXPECT_EQ(tiny.overlaps, one.overlaps);
  EXPECT_EQ(tiny.duplicates, one.duplicates);
  EXPECT_EQ(tiny.degenerate, one.degenerate);
  // Not looking for overlaps changes nothing else, with one run or many.
  for (std::size_t budget : {PolygonGraph::kSortBytes, std::size_t(1)}) {
    GraphResult r = BuildGraph(polygons, budget, PolygonGraph::Overlaps::kSkip);
    EXPECT_EQ(r.arcs, one.arcs) << "budget " << budget;
    EXPECT_EQ(r.sides, one.sides) << "budget " << budget;
    EXPECT_EQ(r.polygonArcs, one.polygonArcs) << "budget " << budget;
    EXPECT_EQ(r.overlaps, 0) << "budget " << budget;
    EXPECT_EQ(r.duplicates, one.duplicates) << "budget " << budget;
    EXPECT_EQ(r.degenerate, one.degenerate) << "budget " << budget;
  }
}

// A grid of squares sharing their sides, some with a hole that a square of the next row fills,
// joined on one thread and on several, in buckets of one edge end, of a few and of the default
// budget: the same arcs every time.
TEST(TopologyGraph, ArcsDoNotDependOnTheThreads) {
  std::vector<std::vector<std::vector<double>>> polygons;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      const double x = i, y = j;
      std::vector<std::vector<double>> rings = {Flat(Square(x, y, x + 1, y + 1, (i + j) % 2 == 0))};
      if ((i * 8 + j) % 5 == 0) rings.push_back(Flat(Square(x + 0.25, y + 0.25, x + 0.5, y + 0.5)));
      polygons.push_back(rings);
    }
  polygons.push_back({Flat(Square(0.25, 0.25, 0.5, 0.5, false))});  // fills the first hole
  struct Restore {
    ~Restore() { SetConversionThreads(0); }
  } restore;
  SetConversionThreads(1);
  const GraphResult one = BuildGraph(polygons, PolygonGraph::kSortBytes);
  for (int threads : {1, 2, 8})
    for (std::size_t budget : {std::size_t(1), std::size_t(2000), PolygonGraph::kSortBytes}) {
      SetConversionThreads(threads);
      const GraphResult r = BuildGraph(polygons, budget);
      EXPECT_EQ(r.arcs, one.arcs) << threads << " threads, budget " << budget;
      EXPECT_EQ(r.sides, one.sides) << threads << " threads, budget " << budget;
      EXPECT_EQ(r.polygonArcs, one.polygonArcs) << threads << " threads, budget " << budget;
      EXPECT_EQ(r.duplicates, one.duplicates) << threads << " threads, budget " << budget;
    }
  EXPECT_EQ(one.polygonArcs.back(), (std::vector<long>{-one.polygonArcs[0].back()}));
}

// Edges along one slanted line from two polygons that share no vertex there, among edges whose
// directions no other edge has: one overlap, with the edges held in memory and through the
// sorts alike.
TEST(TopologyGraph, OverlapAmongEdgesOfTheirOwnDirection) {
  const std::vector<std::vector<std::vector<double>>> polygons = {
      {Flat(Ring{{50, 50}, {60, 60}, {60, 50}, {50, 50}})},
      {Flat(Ring{{70, 70}, {73, 71}, {71, 75}, {70, 70}})},
      {Flat(Ring{{52, 52}, {58, 58}, {52, 58}, {52, 52}})},
  };
  for (std::size_t budget : {PolygonGraph::kSortBytes, std::size_t(1)}) {
    GraphResult r = BuildGraph(polygons, budget);
    EXPECT_EQ(r.overlaps, 1) << "budget " << budget;
    EXPECT_EQ(r.arcs.size(), 3u) << "budget " << budget;
  }
}

// Numbers in order of first sight whatever the budget: with one record a run every sort merges.
TEST(PointNumbering, FirstSightOrderWithAnySortBudget) {
  const std::vector<std::pair<double, double>> points = {
      {5, 5}, {1, 2}, {5, 5}, {0.0, -0.0}, {-0.0, 0.0}, {1, 2}, {2, 1}, {-1, -1}, {5, 5}};
  const std::vector<long> expected = {1, 2, 1, 3, 3, 2, 4, 5, 1};
  for (std::size_t budget : {std::size_t(1), PolygonGraph::kSortBytes}) {
    PointNumbering numbering(budget);
    std::vector<long> tickets, numbers;
    for (auto [x, y] : points) tickets.push_back(numbering.Add(x, y));
    numbering.Number();
    for (long t : tickets) numbers.push_back(numbering.NumberOf(t));
    EXPECT_EQ(numbers, expected) << "budget " << budget;
    EXPECT_EQ(numbering.NumberOf(tickets[2]), 1);  // asked for out of order
  }
}

}  // namespace
}  // namespace vecconv
