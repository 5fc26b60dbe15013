// The exporter framework: the hub is read through VctReader and every feature handed to the
// target writer's hooks.
#include "vct/VctExporter.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Progress.h"
#include "vct/Geometry.h"
#include "vct/VctRecordStream.h"

namespace vecconv {

// Runs a conversion in three calls that must come in this order: ReadVctHeader opens the source
// and fills head, ReadVctLayers copies the layer table and selects each layer, ConvertFeatures
// writes. If the target supplies a FeatureFormatter, records go through Steps in blocks, with
// workers where there are any. Otherwise each record is swapped into the member fields, where the
// hooks find it. Both ways end in Finish, which drops the reader, so another conversion has to
// start from ReadVctHeader again.
VctExporter::VctExporter(std::string vctPathIn, std::string targetPathIn)
    : vctPath(std::move(vctPathIn)), targetPath(std::move(targetPathIn)) {}

VctExporter::~VctExporter() = default;

// Returns 0, or -1 when the source does not open; the reader is dropped then, so the later steps
// find none and do nothing.
int VctExporter::ReadVctHeader() {
  reader_ = std::make_unique<VctReader>(vctPath);
  if (!reader_->Open()) {
    reader_.reset();
    return -1;
  }
  head = reader_->header();
  return 0;
}

int VctExporter::ReadVctLayers() {
  if (!reader_) return 1;
  // Selection lives in this copy. Prepare uses one layer number for both this table and the
  // reader's, so the order must stay the same.
  layers = reader_->layers();
  for (LayerEntry& layer : layers) layer.selected = 1;
  return 1;
}

// The sign only gives direction, so -7 and 7 share the entry under 7. Null for 0 or an unknown
// line. Don't keep the pointer beyond the current feature: the cache is emptied after each one.
const StoredLine* VctExporter::FindArc(long id) {
  if (id == 0 || !reader_) return nullptr;
  long key = id < 0 ? -id : id;
  auto it = arcCache_.find(key);
  if (it != arcCache_.end()) return &it->second;
  StoredLine line;
  if (!reader_->FindLine(key, line)) return nullptr;
  return &arcCache_.emplace(key, std::move(line)).first->second;
}

// The record's fields become the current feature's; its vectors are swapped, not copied.
void VctExporter::TakeRecord(VctRecord& r) {
  layerName.swap(r.layerName);
  pointType = r.pointType;
  x = r.x, y = r.y, z = r.z;
  x2 = r.x2, y2 = r.y2, z2 = r.z2;
  lineType = r.lineType;
  coords.swap(r.coords);
  fromNode = r.fromNode, toNode = r.toNode;
  leftPolygon = r.leftPolygon, rightPolygon = r.rightPolygon;
  arcIds.swap(r.arcIds);
  ringCoords.swap(r.rings);
  // The section is unchanged when the record is handed back, so the second call swaps the
  // annotation back as well.
  if (r.section == kSectionAnnotation) std::swap(annotation, r.annotation);
}

void VctExporter::ConvertFeatures() {
  if (vctPath.empty() || targetPath.empty() || !reader_) return;
  blocksOnWorkers_ = 0;
  unknownLines_ = UnknownLineCount();
  BeginOutput();
  for (int i = 0; i < layerCount(); ++i) BeginLayer(i);
  if (std::unique_ptr<FeatureFormatter> formatter = NewFeatureFormatter()) {
    ConvertInBlocks(*formatter);
    Finish();
    return;
  }

  const bool wantsRows = WritesAttributes();
  VctRecord& r = record_;
  VctRecordStream records(*reader_);
  while (records.Next(r)) {
    const int layer = r.layer;
    featureId = r.id;
    featureCode = r.code;
    sectionKind = r.section;
    // Layer -1 means the code names no layer. BeforeFeature and AfterFeature also run for layers
    // that are not selected.
    if (layer != -1) BeforeFeature(layer);
    TakeRecord(r);
    bool selected = layer != -1 && layers[layer].selected;
    if (layer != -1 && wantsRows && reader_->ReadRecord(layers[layer], featureId, recordBytes_))
      currentRecord = RecordView(&layers[layer].fields, &layers[layer].layout, recordBytes_.data());
    if (selected) {
      try {
        WriteFeature(layer);
      } catch (const RepeatedLineError& e) {
        throw FormatError(vctPath, 0, "feature " + std::to_string(featureId) + ": " + e.what());
      }
      WriteAttributes(layer);
    }
    if (layer == -1 || selected) AdvanceProgress();
    // The view points into recordBytes_, which the next feature's row overwrites.
    currentRecord = RecordView();
    if (!arcCache_.empty()) arcCache_.clear();
    // The record's vectors come back to it for the next feature, emptied.
    TakeRecord(r);
    r.ClearGeometry();
    // TakeRecord has just copied the scalars in a second time, so they can only be zeroed after
    // it.
    pointType = 0;
    x = y = z = x2 = y2 = z2 = 0;
    lineType = 0;
    fromNode = toNode = leftPolygon = rightPolygon = 0;
    if (layer != -1) AfterFeature(layer);
  }
  Finish();
}

// The layers are closed before the output, and the count of unknown codes is read before the
// reader goes.
void VctExporter::Finish() {
  for (int i = 0; i < layerCount(); ++i) EndLayer(i);
  EndOutput();
  if (long unknown = reader_->unknownCodeCount(); unknown > 0) {
    ShowMessage(MessageKind::Warning,
                vctPath + ": " + std::to_string(unknown) +
                    (unknown == 1 ? " feature whose code names no layer was"
                                  : " features whose code names no layer were") +
                    " not converted");
  }
  reader_.reset();
}

// Does on the block path what the loop in ConvertFeatures does before writing: false for a record
// that is not to be written, with progress advanced for an unknown layer but not for an unselected
// one.
bool VctExporter::Prepare(const VctRecord& r, ExportFeature& feature, bool wantsRows) {
  if (r.layer == -1) {
    AdvanceProgress();
    return false;
  }
  LayerEntry& layer = layers[static_cast<std::size_t>(r.layer)];
  if (!layer.selected) return false;
  if (!wantsRows) {
    feature.hasRow = false;
  } else if (packRowsLater_) {
    // Finding the row is this thread's; packing it is the worker's. The reader's own entry of
    // the layer (the same table) is found without a look-up of its name.
    FindRowText(*reader_, reader_->layers()[static_cast<std::size_t>(r.layer)], r.id, feature);
  } else {
    feature.hasRow = reader_->ReadRecord(layer, r.id, feature.row);
  }
  try {
    // The parts are assembled from lines only here and for line type 100; other records leave
    // feature.parts untouched.
    if (r.section == kSectionPolygon && head.topo != 0 && PolygonsFromLines()) {
      unknownLines_.rings += AssembleRings(r.arcIds, Lines(), feature.parts);
    } else if (r.section == kSectionLine && r.lineType == 100) {
      unknownLines_.parts += ResolveCompositeLine(r.arcIds, Lines(), feature.parts);
    }
  } catch (const RepeatedLineError& e) {
    throw FormatError(vctPath, 0, "feature " + std::to_string(r.id) + ": " + e.what());
  }
  if (!arcCache_.empty()) arcCache_.clear();
  AdvanceProgress();
  return true;
}

// The view points into f.row, so it is valid only while f keeps that row. When packing is left for
// later, Complete must have filled the row first.
RecordView VctExporter::RowOf(const ExportFeature& f) const {
  if (!f.hasRow) return RecordView();
  const LayerEntry& layer = layers[static_cast<std::size_t>(f.record.layer)];
  return RecordView(&layer.fields, &layer.layout, f.row.data());
}

// The target's hooks as the steps of FormatFeatures.
class VctExporter::Steps : public FeatureSteps {
 public:
  Steps(VctExporter& e, bool wantsRows) : e_(e), wantsRows_(wantsRows) {}
  bool Prepare(const VctRecord& record, ExportFeature& feature) override {
    return e_.Prepare(record, feature, wantsRows_);
  }
  std::unique_ptr<FeatureFormatter> NewFormatter() const override {
    return e_.NewFeatureFormatter();
  }
  // Does nothing when Prepare has already read the packed row.
  void Complete(ExportFeature& feature) const override {
    if (e_.packRowsLater_ && feature.hasRow)
      e_.reader_->PackRow(e_.layers[static_cast<std::size_t>(feature.record.layer)],
                          feature.rowText, feature.row);
  }
  RecordView RowOf(const ExportFeature& feature) const override { return e_.RowOf(feature); }
  void Commit(FeatureText& text, std::span<const ExportFeature> features) override {
    e_.CommitText(text, features);
  }

 private:
  VctExporter& e_;
  bool wantsRows_;
};

void VctExporter::ConvertInBlocks(FeatureFormatter& own) {
  Steps steps(*this, WritesAttributes());
  const int workers = FormattingWorkers(vctPath);
  // Must be set before FormatFeatures starts, since Prepare and Complete both go by it: one leaves
  // the row as text, the other packs it.
  packRowsLater_ = workers > 0;
  // With the formatting off this thread, parsing on one thread would be the limit (on a machine
  // whose cores are taken by others, reading ahead on one thread costs less).
  VctRecordStream records(*reader_, true, workers > 0);
  blocksOnWorkers_ = FormatFeatures(records, steps, own, workers);
}

// Appends x and y only, dropping z: nine numbers at dim 3 give three points, six numbers. An
// unknown line returns false and leaves xy as it was.
bool VctExporter::AppendArcPoints(long signedId, std::vector<double>& xy) {
  const StoredLine* line = FindArc(signedId);
  if (line == nullptr) return false;
  const std::size_t dim = head.dim == 3 ? 3 : 2;
  const std::size_t n = line->coords.size() / dim;
  const std::size_t from = xy.size();
  const bool curve = line->lineType >= 2 && line->lineType <= 4;
  std::vector<double> given;
  // Curve types 2 to 4 are gathered apart, as their given points are input to AppendCurvePoints;
  // other lines go straight into xy.
  std::vector<double>& plain = curve ? given : xy;
  plain.reserve(plain.size() + 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    plain.push_back(line->coords[i * dim]);
    plain.push_back(line->coords[i * dim + 1]);
  }
  if (curve) AppendCurvePoints(line->lineType, given, xy);
  // Reverses only the points just added, after the curve is worked out in its stored direction.
  // With from = 4 and three points, 4 and 8 change places, then i and j meet at 6. The size test
  // keeps size() - 2 from wrapping round when xy is empty.
  if (signedId < 0 && xy.size() > from) {
    for (std::size_t i = from, j = xy.size() - 2; i < j; i += 2, j -= 2) {
      std::swap(xy[i], xy[j]);
      std::swap(xy[i + 1], xy[j + 1]);
    }
  }
  return true;
}

// curveGiven_ is scratch room shared by calls on this exporter, so two threads must not call this
// at once; LineAsPolyline takes the caller's own buffer instead.
void VctExporter::CurrentLineAsPolyline(PartList& parts) const {
  LineAsPolyline(lineType, coords, head.dim, curveGiven_, parts);
}

void VctExporter::LineAsPolyline(int lineType, const std::vector<double>& coords, int dimIn,
                                 std::vector<double>& given, PartList& parts) {
  parts.Clear();
  const std::size_t dim = dimIn == 3 ? 3 : 2;
  const bool curve = lineType >= 2 && lineType <= 4;
  std::vector<double>& plain = curve ? given : parts.xy;
  plain.clear();
  // The test on i + 1 drops a last x without its y: five numbers at dim 2 give two points.
  for (std::size_t i = 0; i + 1 < coords.size(); i += dim) {
    plain.push_back(coords[i]);
    plain.push_back(coords[i + 1]);
  }
  if (curve) AppendCurvePoints(lineType, given, parts.xy);
  // A line without points yields no part at all, rather than an empty one.
  if (!parts.xy.empty()) parts.starts.push_back(0);
}

}  // namespace vecconv
