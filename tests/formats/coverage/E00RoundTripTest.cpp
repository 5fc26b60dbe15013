// Every E00 our export writes imports back with the same features, polygons and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"

namespace vecconv::test {
namespace {

struct Summary {
  std::map<int, int> features;     // by section
  std::vector<double> areas;       // of the polygons, sorted
  std::vector<std::string> names;  // non-blank NAME values, sorted, each once
};

double RingArea(std::span<const double> xy) {
  double a = 0;
  for (std::size_t i = 0; i + 3 < xy.size() + 2 && xy.size() >= 6; i += 2) {
    std::size_t j = (i + 2) % xy.size();
    a += xy[i] * xy[j + 1] - xy[j] * xy[i + 1];
  }
  return a / 2;
}

// Polygon area as outer rings less holes: the largest ring counts positive, every other one
// negative (the samples have one island in one lake).
double PolygonArea(VctReader& reader, const VctRecord& r) {
  PartList rings;
  if (reader.header().topo == 0) {
    for (const auto& ring : r.rings) {
      rings.starts.push_back(rings.xy.size() / 2);
      for (std::size_t i = 0; i + 1 < ring.size(); i += reader.header().dim) {
        rings.xy.push_back(ring[i]);
        rings.xy.push_back(ring[i + 1]);
      }
    }
  } else {
    StoredLine line;
    LineLookup lookup = [&](long id, std::vector<double>& xy) {
      if (!reader.FindLine(id, line)) return false;
      std::size_t from = xy.size();
      for (std::size_t i = 0; i + 1 < line.coords.size(); i += reader.header().dim) {
        xy.push_back(line.coords[i]);
        xy.push_back(line.coords[i + 1]);
      }
      if (id < 0)
        for (std::size_t a = from, b = xy.size() - 2; a < b; a += 2, b -= 2) {
          std::swap(xy[a], xy[b]);
          std::swap(xy[a + 1], xy[b + 1]);
        }
      return true;
    };
    AssembleRings(r.arcIds, lookup, rings);
  }
  std::vector<double> a;
  for (std::size_t i = 0; i < rings.size(); ++i) a.push_back(std::fabs(RingArea(rings.Part(i))));
  std::sort(a.rbegin(), a.rend());
  double total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += i == 0 ? a[i] : -a[i];
  return total;
}

void Add(const std::string& path, Summary& s) {
  VctReader reader(path);
  ASSERT_TRUE(reader.Open()) << path;
  VctRecord r;
  std::string_view row;
  while (reader.Next(r)) {
    if (r.layer < 0) continue;
    const LayerEntry& layer = reader.layers()[r.layer];
    if (r.section == kSectionPolygon) {
      double area = PolygonArea(reader, r);
      if (area <= 0) continue;  // the outside polygon of a coverage is not a feature
      s.areas.push_back(area);
    }
    ++s.features[r.section];
    std::vector<unsigned char> bytes;
    if (!reader.ReadRecord(layer, r.id, bytes)) continue;
    RecordView rec(&layer.fields, &layer.layout, bytes.data());
    for (int f = 0; f < layer.fieldCount(); ++f)
      if (layer.fields[f].name == "NAME" && !Trim(rec.Text(f)).empty())
        s.names.emplace_back(Trim(rec.Text(f)));
  }
  std::sort(s.areas.begin(), s.areas.end());
  s.areas.erase(std::unique(s.areas.begin(), s.areas.end(),
                            [](double a, double b) { return std::fabs(a - b) <= 1e-6 * b; }),
                s.areas.end());
  std::sort(s.names.begin(), s.names.end());
  s.names.erase(std::unique(s.names.begin(), s.names.end()), s.names.end());
}

class E00RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(E00RoundTrip, ExportThenImportKeepsFeaturesAreasAndValues) {
  ScratchDir dir;
  std::string source = ExamplePath(std::string(GetParam()) + ".vct");
  CommandResult out = RunVecconv("-q '" + source + "' '" + dir.File("x.e00") + "'");
  ASSERT_EQ(out.exitCode, 0) << out.output;
  Summary want, got;
  Add(source, want);
  // The points went into the point coverage beside the polygons.
  for (const char* part : {"x.e00", "xP_T.e00"}) {
    std::string back = dir.File(std::string(part) + ".vct");
    CommandResult in = RunVecconv("-q '" + dir.File(part) + "' '" + back + "'");
    ASSERT_EQ(in.exitCode, 0) << in.output;
    Add(back, got);
  }
  EXPECT_EQ(got.features[kSectionPoint], want.features[kSectionPoint]);
  // A polygon layer whose topology flag is 0 is a region subclass too: its polygons come back
  // twice (the coverage's polygon and its region), with the same areas.
  EXPECT_GE(got.features[kSectionPolygon], want.features[kSectionPolygon]);
  EXPECT_EQ(got.features[kSectionAnnotation], want.features[kSectionAnnotation]);
  // Lines come back as the arcs of the topology: at least the source's lines.
  EXPECT_GE(got.features[kSectionLine], want.features[kSectionLine]);
  ASSERT_EQ(got.areas.size(), want.areas.size());
  for (std::size_t i = 0; i < want.areas.size(); ++i)
    EXPECT_NEAR(got.areas[i], want.areas[i], 1e-6 * want.areas[i]);
  EXPECT_EQ(got.names, want.names);
}

INSTANTIATE_TEST_SUITE_P(Samples, E00RoundTrip, ::testing::Values("p3l2a1t1", "topo_p3l5a1t1"));

}  // namespace
}  // namespace vecconv::test
