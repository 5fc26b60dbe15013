// Benchmark of the topology builder: a Topo 0 hub with 100,000 adjacent polygons on a grid, each
// with a hole and its edges in four pieces shared exactly with its neighbours, and 200,000 lines
// whose ends meet, turned into a Topo 2 hub. Prints time, MB/s of hub text and peak memory.
// Usage: topology_bench [polygons] [lines] [work directory]
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "vct/Topology.h"
#include "vct/VctWriter.h"

namespace vecconv {
namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A cell's side from (x0, y0) to (x1, y1) in four pieces, without its last point.
void Side(std::vector<double>& ring, double x0, double y0, double x1, double y1) {
  for (int k = 0; k < 4; ++k) {
    ring.push_back(x0 + (x1 - x0) * k / 4);
    ring.push_back(y0 + (y1 - y0) * k / 4);
  }
}

void WriteSource(const std::string& path, long polygons, long lines) {
  const long columns = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(polygons))));
  const double size = 100, x0 = 500000, y0 = 4200000;
  VctHeader head = VctHeader::ForImporter();
  head.topo = 0;
  head.minX = x0, head.minY = y0;
  head.maxX = x0 + size * static_cast<double>(columns);
  head.maxY = y0 + size * static_cast<double>(polygons / columns + 1);
  LayerEntry area, road;
  area.code = area.name = area.tableName = "3001";
  area.kind = kKindPolygon;
  FieldDef name;
  name.name = "NAME";
  name.type = 'C';
  name.width = 12;
  area.fields.push_back(name);
  road.code = road.name = road.tableName = "2001";
  road.kind = kKindLine;
  VctWriter writer(path);
  writer.WriteHead(head);
  const LayerEntry* layers[] = {&area, &road};
  writer.WriteLayers(layers);
  writer.BeginSection(kSectionPoint);
  writer.EndSection();
  writer.BeginSection(kSectionLine);
  std::vector<double> xy;
  for (long i = 0; i < lines; ++i) {
    // Chains of 100 lines whose ends meet.
    double x = x0 + static_cast<double>(i % 100) * 10, y = y0 - 10 - static_cast<double>(i / 100);
    xy = {x, y, x + 5, y + 0.5, x + 10, y};
    writer.WriteLine(road, 1000000 + i, 1, xy);
  }
  writer.EndSection();
  writer.BeginSection(kSectionPolygon);
  std::vector<std::vector<double>> rings(2);
  for (long i = 0; i < polygons; ++i) {
    double x = x0 + size * static_cast<double>(i % columns);
    double y = y0 + size * static_cast<double>(i / columns);
    std::vector<double>& outer = rings[0];
    outer.clear();
    Side(outer, x, y, x, y + size);
    Side(outer, x, y + size, x + size, y + size);
    Side(outer, x + size, y + size, x + size, y);
    Side(outer, x + size, y, x, y);
    outer.push_back(x);
    outer.push_back(y);
    rings[1] = {x + 40, y + 40, x + 60, y + 40, x + 60, y + 60, x + 40, y + 60, x + 40, y + 40};
    writer.WritePolygon(area, i + 1, x + 10, y + 10, rings);
  }
  writer.EndSection();
  writer.BeginSection(kSectionAnnotation);
  writer.EndSection();
  writer.BeginTable(area);
  for (long i = 0; i < polygons; ++i) {
    writer.BeginRow(i + 1);
    writer.RowText("cell" + std::to_string(i + 1));
    writer.EndRow();
  }
  writer.EndTable();
  writer.Finish(head);
}

double FileMb(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  double mb = static_cast<double>(ftello(f)) / 1e6;
  std::fclose(f);
  return mb;
}

}  // namespace
}  // namespace vecconv

int main(int argc, char** argv) {
  using namespace vecconv;
  long polygons = argc > 1 ? std::atol(argv[1]) : 100000;
  long lines = argc > 2 ? std::atol(argv[2]) : 200000;
  TempDirectory own;
  std::string dir = argc > 3 ? argv[3] : own.path();
  std::string source = dir + "/topo0.vct", target = dir + "/topo2.vct";
  WriteSource(source, polygons, lines);
  long before = PeakKb();
  auto start = std::chrono::steady_clock::now();
  TopologyReport report = BuildTopology(source, target);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double mb = FileMb(source);
  std::printf(
      "topology: %ld polygons, %ld lines, %.1f MB hub -> %.1f MB: %.2f s, %.1f MB/s, peak %.1f MB "
      "(%.1f MB before), overlaps %ld\n",
      polygons, lines, mb, FileMb(target), seconds, mb / seconds,
      static_cast<double>(PeakKb()) / 1024, static_cast<double>(before) / 1024, report.overlaps);
  return 0;
}
