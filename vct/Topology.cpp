// Arc-node topology builder: one pass gathers the polygon rings into a graph per polygon layer,
// then the target is written section by section, the arcs after the source's own lines.
#include "vct/Topology.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/TopologyGraph.h"
#include "vct/VctReader.h"
#include "vct/VctWriter.h"

namespace vecconv {

namespace {

// Node numbers by exact end point, shared by every line and arc of the target.
class NodeIndex {
 public:
  long Of(double x, double y) { return static_cast<long>(index_.Add(x, y)) + 1; }

 private:
  VertexIndex index_;
};

// The polygon layer's arcs, in a line layer of their own.
struct ArcLayer {
  int polygonLayer = -1;
  LayerEntry entry;
  PolygonGraph graph;
  std::vector<long> polygonIds;  // by polygon number in the graph
  long firstId = 0;
};

struct PolygonRef {
  int layer;
  std::uint32_t graphIndex;  // index into the arc layers
  std::uint32_t number;      // in the graph
  long id;
  double x, y;
};

// A code (or name) after `base` that no layer has, compared without regard to case.
std::string FreeName(const std::string& base, const std::unordered_set<std::string>& taken) {
  std::string name = base;
  for (int n = 2; taken.count(gbk::FoldCase(name)) != 0; ++n) name = base + std::to_string(n);
  return name;
}

class Builder {
 public:
  Builder(const std::string& source, const std::string& target)
      : source_(source), target_(target), reader_(source) {}

  TopologyReport Run() {
    int lastSection = kSectionNone;
    std::vector<VctFeatureRun> found;
    bool opened = reader_.OpenWithRuns(found);
    for (const VctFeatureRun& run : found) {
      const int section = run.position.section;
      if (section >= kSectionPoint && section <= kSectionAnnotation && section != lastSection)
        runs_[section].push_back(run.position);
      lastSection = section;
      maxId_ = std::max(maxId_, run.maxId);
    }
    if (!opened)
      throw FormatError(source_, 0,
                        "not a VCT file (it must begin with HeadBegin and its DataMark with "
                        "CNSDTF-VCT)");
    const VctHeader& head = reader_.header();
    if (head.topo == 2) {
      CopyFileIntoPlace(source_, target_);
      return report_;
    }
    if (head.topo != 0)
      throw FormatError(source_, 0,
                        "Topo " + std::to_string(head.topo) +
                            ": topology is built from hubs with Topo 0 (rings) only");
    GatherPolygons();
    Write();
    return report_;
  }

 private:
  void GatherPolygons() {
    const int dim = reader_.header().dim;
    std::vector<int> arcLayerOf(reader_.layers().size(), -1);
    VctRecord record;
    for (const VctPosition& start : runs_[kSectionPolygon]) {
      reader_.Seek(start);
      while (reader_.Next(record) && record.section == kSectionPolygon) {
        AdvanceProgress();
        if (record.layer < 0) {
          ++report_.unknownCodes;
          continue;
        }
        int& g = arcLayerOf[record.layer];
        if (g < 0) {
          g = static_cast<int>(arcLayers_.size());
          arcLayers_.push_back(std::make_unique<ArcLayer>());
          arcLayers_.back()->polygonLayer = record.layer;
        }
        ArcLayer& arcs = *arcLayers_[g];
        auto number = static_cast<std::uint32_t>(arcs.graph.polygonCount());
        arcs.graph.AddPolygon(record.rings, dim);
        arcs.polygonIds.push_back(record.id);
        polygons_.push_back(
            {record.layer, static_cast<std::uint32_t>(g), number, record.id, record.x, record.y});
      }
    }

    std::unordered_set<std::string> taken;
    for (const LayerEntry& l : reader_.layers()) {
      taken.insert(gbk::FoldCase(l.code));
      taken.insert(gbk::FoldCase(l.name));
      taken.insert(gbk::FoldCase(l.tableName));
    }
    long nextId = maxId_ + 1;
    for (auto& arcs : arcLayers_) {
      arcs->graph.Build();
      arcs->firstId = nextId;
      nextId += static_cast<long>(arcs->graph.arcCount());
      report_.overlaps += arcs->graph.overlaps();
      report_.duplicates += arcs->graph.duplicates();
      report_.degenerateRings += arcs->graph.degenerateRings();

      const LayerEntry& polygons = reader_.layers()[arcs->polygonLayer];
      LayerEntry& e = arcs->entry;
      e.code = ArcLayerCode(polygons.code, taken);
      e.name = e.code;
      e.tableName = e.code;
      e.kind = kKindLine;
    }
  }

  // Visits the records of one section kind in file order.
  template <typename Visit>
  void ForEachInSection(int section, Visit&& visit) {
    VctRecord record;
    for (const VctPosition& start : runs_[section]) {
      reader_.Seek(start);
      while (reader_.Next(record) && record.section == section) {
        AdvanceProgress();
        if (record.layer < 0) {
          ++report_.unknownCodes;
          continue;
        }
        visit(record, reader_.layers()[record.layer]);
      }
    }
  }

  void CopyXY(const std::vector<double>& coords) {
    xy_.clear();
    const std::size_t stride = reader_.header().dim == 3 ? 3 : 2;
    for (std::size_t p = 0; p + 1 < coords.size(); p += stride) {
      xy_.push_back(coords[p]);
      xy_.push_back(coords[p + 1]);
    }
  }

  // Start and end point of a composed line: those of its first and last part.
  bool ComposedEnds(const std::vector<long>& ids, LineNodes& nodes) {
    auto end = [&](long signedId, bool start, long& node) {
      StoredLine line;
      if (signedId == 0 || !reader_.FindLine(signedId < 0 ? -signedId : signedId, line) ||
          line.lineType == 100)
        return false;
      CopyXY(line.coords);
      curve_.clear();
      AppendCurvePoints(line.lineType, xy_, curve_);
      if (curve_.size() < 2) return false;
      bool first = start == (signedId > 0);
      std::size_t i = first ? 0 : curve_.size() - 2;
      node = nodes_.Of(curve_[i], curve_[i + 1]);
      return true;
    };
    auto nonZero = [](long v) { return v != 0; };
    auto firstPart = std::find_if(ids.begin(), ids.end(), nonZero);
    auto lastPart = std::find_if(ids.rbegin(), ids.rend(), nonZero);
    if (firstPart == ids.end()) return false;
    return end(*firstPart, true, nodes.fromNode) && end(*lastPart, false, nodes.toNode);
  }

  void Write() {
    VctHeader head = reader_.header();
    head.topo = 2;
    VctWriter writer(target_);
    writer.WriteHead(head);
    // Polygons built from their rings are plain polygons, not regions drawn over other
    // polygons: their layer's topology flag says so (2, as a coverage's polygon table has it), so
    // that an E00 export writes them into the PAT and not as a region subclass as well.
    std::vector<LayerEntry> entries = reader_.layers();
    for (const auto& arcs : arcLayers_) entries[arcs->polygonLayer].topology = 2;
    std::vector<const LayerEntry*> layers;
    for (const LayerEntry& l : entries) layers.push_back(&l);
    for (const auto& arcs : arcLayers_) layers.push_back(&arcs->entry);
    writer.WriteLayers(layers);

    writer.BeginSection(kSectionPoint);
    ForEachInSection(kSectionPoint, [&](const VctRecord& r, const LayerEntry& layer) {
      writer.WritePoint(layer, r.id, r.x, r.y);
    });
    writer.EndSection();

    writer.BeginSection(kSectionLine);
    ForEachInSection(kSectionLine, [&](const VctRecord& r, const LayerEntry& layer) {
      LineNodes nodes;
      if (r.lineType == 100) {
        ComposedEnds(r.arcIds, nodes);
        writer.WriteComposedLine(layer, r.id, r.arcIds, nodes);
        return;
      }
      CopyXY(r.coords);
      curve_.clear();
      AppendCurvePoints(r.lineType, xy_, curve_);
      if (curve_.size() >= 2) {
        nodes.fromNode = nodes_.Of(curve_[0], curve_[1]);
        nodes.toNode = nodes_.Of(curve_[curve_.size() - 2], curve_.back());
      }
      writer.WriteLine(layer, r.id, r.lineType, xy_, nodes);
    });
    for (const auto& arcs : arcLayers_) {
      PolygonGraph& graph = arcs->graph;
      auto polygonId = [&](std::uint32_t side) {
        return side == PolygonGraph::kOutside ? 0L : arcs->polygonIds[side - 1];
      };
      std::uint32_t left = 0, right = 0;
      for (std::size_t k = 0; graph.NextArc(xy_, left, right); ++k) {
        LineNodes nodes;
        nodes.fromNode = nodes_.Of(xy_[0], xy_[1]);
        nodes.toNode = nodes_.Of(xy_[xy_.size() - 2], xy_.back());
        nodes.leftPolygon = polygonId(left);
        nodes.rightPolygon = polygonId(right);
        writer.WriteLine(arcs->entry, arcs->firstId + static_cast<long>(k), 1, xy_, nodes);
      }
    }
    writer.EndSection();

    writer.BeginSection(kSectionPolygon);
    std::vector<long> ids, arcList;
    for (const PolygonRef& p : polygons_) {
      ArcLayer& arcs = *arcLayers_[p.graphIndex];
      ids.clear();
      arcs.graph.NextPolygonArcs(arcList);
      for (long n : arcList)
        ids.push_back(n == 0 ? 0 : (n > 0 ? 1 : -1) * (arcs.firstId + std::labs(n) - 1));
      writer.WritePolygon(reader_.layers()[p.layer], p.id, p.x, p.y, {}, ids);
    }
    writer.EndSection();

    writer.BeginSection(kSectionAnnotation);
    ForEachInSection(kSectionAnnotation, [&](const VctRecord& r, const LayerEntry& layer) {
      writer.WriteAnnotation(layer, r.id, r.annotation);
    });
    writer.EndSection();

    const char separator = reader_.header().separator;
    for (const LayerEntry& layer : reader_.layers()) {
      bool open = false;
      reader_.ForEachRow(layer, [&](long id, std::string_view values) {
        if (!open) writer.BeginTable(layer);
        open = true;
        writer.BeginRow(id);
        AttributeValues tok(values, separator);
        std::string_view value;
        while (tok.Next(value)) writer.RowText(value);
        writer.EndRow();
      });
      if (open) writer.EndTable();
    }
    writer.Finish(head);
  }

  std::string source_, target_;
  VctReader reader_;
  std::vector<VctPosition> runs_[kSectionAnnotation + 1];
  long maxId_ = 0;
  std::vector<std::unique_ptr<ArcLayer>> arcLayers_;
  std::vector<PolygonRef> polygons_;
  NodeIndex nodes_;
  std::vector<double> xy_, curve_;
  TopologyReport report_;
};

}  // namespace

std::string ArcLayerCode(const std::string& polygonCode, std::unordered_set<std::string>& taken) {
  std::string code = FreeName(polygonCode + "_ARC", taken);
  taken.insert(gbk::FoldCase(code));
  return code;
}

std::string TopologyReport::Warning(std::string_view target) const {
  std::string text;
  auto add = [&](long count, const char* one, const char* many) {
    if (count == 0) return;
    text += text.empty() ? std::string(target) + ": " : std::string("; ");
    text += std::to_string(count) + " " + (count == 1 ? one : many);
  };
  add(overlaps,
      "boundary overlaps another without sharing its vertices and was kept as its own arc",
      "boundaries overlap others without sharing their vertices and were kept as arcs of their "
      "own");
  add(duplicates, "boundary repeats another and was kept as its own arc",
      "boundaries repeat others and were kept as arcs of their own");
  add(degenerateRings, "polygon ring with fewer than three points or no area was left out",
      "polygon rings with fewer than three points or no area were left out");
  add(unknownCodes, "feature whose code names no layer was left out",
      "features whose code names no layer were left out");
  return text;
}

TopologyReport BuildTopology(const std::string& source, const std::string& target) {
  return Builder(source, target).Run();
}

}  // namespace vecconv
