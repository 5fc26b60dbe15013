// Base of the class-based target writers: parses a VCT file into the dataset model and walks
// its features, calling the writer's hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vct/Dataset.h"
#include "vct/FeatureBlocks.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"

namespace vecconv {

class VctExporter {
 public:
  VctExporter(std::string vctPath, std::string targetPath);
  virtual ~VctExporter();
  VctExporter(const VctExporter&) = delete;
  VctExporter& operator=(const VctExporter&) = delete;

  // 0 when the file is a VCT file it can read, -1 otherwise. Throws FileError when the file
  // cannot be opened.
  int ReadVctHeader();
  // Feature codes, table structures and attribute rows; returns 1.
  int ReadVctLayers();
  // Walks every feature and calls the hooks. Throws FormatError on a truncated record.
  void ConvertFeatures();

  // The line whose id is |id| (the first in the file, from any line section); null for 0 or an
  // unknown id. Valid until the current feature's hooks have run.
  const StoredLine* FindArc(long id);

  const VctHeader& header() const { return head; }
  const std::vector<LayerEntry>& layerTable() const { return layers; }

  // Blocks of features the last ConvertFeatures formatted on worker threads.
  std::size_t blocksOnWorkers() const { return blocksOnWorkers_; }

 protected:
  // Hooks, in the order they run (see ConvertFeatures). Return values are ignored; a hook
  // reports failure by throwing.
  virtual int BeginOutput() { return 0; }
  virtual int BeginLayer(int /*layer*/) { return 0; }
  virtual int WriteAttributes(int /*layer*/) { return 0; }
  virtual int EndLayer(int /*layer*/) { return 0; }
  virtual int BeforeFeature(int /*layer*/) { return 0; }
  virtual int WriteFeature(int /*layer*/) { return 0; }
  virtual int AfterFeature(int /*layer*/) { return 0; }
  virtual int EndOutput() { return 0; }
  // A target that writes no attributes says so, and no row is looked up for its features.
  virtual bool WritesAttributes() const { return true; }
  // A target whose features are formatted apart from the walk of the hub gives a formatter for
  // each thread that formats; the feature hooks (BeforeFeature to AfterFeature) are then not
  // called. With several threads, blocks of features are formatted on workers and their text
  // committed in the order of the hub.
  virtual std::unique_ptr<FeatureFormatter> NewFeatureFormatter() const { return nullptr; }
  // Appends the text of `features`, formatted since the last call, to the outputs; called for
  // one block at a time, in the order of the hub, on any thread.
  virtual void CommitText(FeatureText& /*text*/, std::span<const ExportFeature> /*features*/) {}
  // With a formatter: whether the polygons of a hub with topology get their rings from their
  // lines (ExportFeature::parts).
  virtual bool PolygonsFromLines() const { return true; }
  // The feature's attribute record, or empty.
  RecordView RowOf(const ExportFeature& feature) const;
  // With a formatter: what the features left out because their lines are not in the hub.
  const UnknownLineCount& unknownLines() const { return unknownLines_; }

  std::string vctPath;
  std::string targetPath;
  VctHeader head = VctHeader::ForExporter();
  std::vector<LayerEntry> layers;
  int layerCount() const { return static_cast<int>(layers.size()); }

  // The current feature, valid while its hooks run.
  long featureId = 0;
  std::string featureCode;
  std::string layerName;
  int sectionKind = kSectionNone;
  int pointType = 0;
  double x = 0, y = 0, z = 0;
  double x2 = 0, y2 = 0, z2 = 0;
  int lineType = 0;
  std::vector<double> coords;  // lines: dim values per point
  long fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0;
  std::vector<long> arcIds;  // polygons when topo is not 0, and lines of type 100
  std::vector<std::vector<double>> ringCoords;  // polygons when topo is 0: dim values per point
  Annotation annotation;
  RecordView currentRecord;  // the feature's first attribute record, or empty

  int pointCount() const { return static_cast<int>(coords.size() / head.dim); }
  int arcCount() const { return static_cast<int>(arcIds.size()); }
  int ringCount() const { return static_cast<int>(ringCoords.size()); }
  int ringPointCount(int ring) const {
    return static_cast<int>(ringCoords[ring].size() / head.dim);
  }

 private:
  void TakeRecord(VctRecord& record);
  class Steps;
  void ConvertInBlocks(FeatureFormatter& own);
  void Finish();  // the layers' and the output's end hooks, and the warnings
  // On the caller's thread: the row and the lines of a feature; false when it is not written.
  bool Prepare(const VctRecord& record, ExportFeature& feature, bool wantsRows);

  UnknownLineCount unknownLines_;
  std::size_t blocksOnWorkers_ = 0;
  bool packRowsLater_ = false;  // rows found as text by Prepare, packed where they are formatted

  std::unique_ptr<VctReader> reader_;
  VctRecord record_;
  std::vector<unsigned char> recordBytes_;
  std::unordered_map<long, StoredLine> arcCache_;  // lines looked up for the current feature
  mutable std::vector<double> curveGiven_;

 protected:
  // Appends the x, y points of the stored line |signedId| to xy, backwards for a negative id,
  // arcs, circles and ellipses as polylines that follow them; false for an unknown id. Fits
  // LineLookup (vct/Geometry.h). A composite line (type 100) has no points of its own.
  bool AppendArcPoints(long signedId, std::vector<double>& xy);
  // AppendArcPoints as the LineLookup of AssembleRings and ResolveCompositeLine.
  LineLookup Lines() {
    return [this](long id, std::vector<double>& xy) { return AppendArcPoints(id, xy); };
  }
  // The current line (types 1 to 4) as one polyline part, x and y per point: arcs, circles and
  // ellipses as polylines that follow them, for targets that have no such curve.
  void CurrentLineAsPolyline(PartList& parts) const;
  // The same for a line given as its type and dim values per point; `given` is scratch.
  static void LineAsPolyline(int lineType, const std::vector<double>& coords, int dim,
                             std::vector<double>& given, PartList& parts);
};

}  // namespace vecconv
