// Reads a MapInfo interchange pair (.mif with its .MID) into the VCT hub: up to four layers,
// one per geometry kind, named after the file with "_P", "_L", "_S" and "_A".
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/mif/MifReader.h"
#include "vct/VctImporter.h"

namespace vecconv {
namespace mif {

// One feature-to-be of the current object: a Pline (all its sections), a polygon, the points
// of a point or Multipoint, or a text. A Collection gives several parts.
struct ObjectPart {
  GeometryKind kind = kKindTable;
  std::vector<std::vector<double>> pieces;  // line sections or polygon rings: x, y per point
  std::vector<double> points;               // points: x, y per point
  double labelX = 0, labelY = 0;
  bool hasLabel = false;
  Annotation text;
  double textBox[4] = {};  // x1 y1 x2 y2 of a Text, for its anchor once the angle is read
  long featureCount = 0;   // features it stands for (sections, points), when only counted
  Box box;                 // of its coordinates, when `boxed` (read by a worker)
  bool boxed = false;
  bool boxPoints = false;  // whether the box was extended by any point

  // As a new part, keeping the room its vectors have: parts are reused object after object.
  void Reset() {
    kind = kKindTable;
    pieces.clear();
    points.clear();
    labelX = labelY = 0;
    hasLabel = false;
    if (!text.text.empty() || !text.anchors.empty() || !text.fontName.empty()) text.Clear();
    std::fill(std::begin(textBox), std::end(textBox), 0.0);
    featureCount = 0;
    box = Box();
    boxed = false;
    boxPoints = false;
  }
};

}  // namespace mif

class MifImporter : public VctImporter {
 public:
  MifImporter(std::string sourcePath, std::string vctPath);
  ~MifImporter() override;

  // Points on a full ellipse when it becomes a polygon ring (the ring closes with one more).
  static constexpr int kEllipsePoints = 72;
  // Largest angle between two points of an arc, in degrees.
  static constexpr double kArcStepDegrees = 5.0;

  // Bytes of the Data part each worker thread reads at a time (a knob for tests); a file with
  // less than two such chunks of data is read on one thread.
  static void SetChunkBytes(std::size_t bytes);

 protected:
  int ScanSource() override;
  int ReadFeature(int layer, int flag) override;
  int NextFeature(int layer, int rewind) override;
  void ReadPointRuns(int layer, const std::function<void(const PointRun&)>& write) override;

 private:
  void OpenMifFiles();
  // Header and columns; then notes which object kinds the file holds and returns to the Data.
  void ReadMifHeader();
  // Notes the object kinds of the Data part on several threads; false when it was not done.
  bool ScanKindsInParallel();
  void ReadColumn(std::string_view name);
  void UseEncoding(const std::string& encoding);
  void ReadBounds();
  // Reads the next object into parts_ (its MID row into row_); false at the end of the file.
  bool ReadMifObject();
  // ReadMifObject, or the next object the worker threads have read.
  bool NextObject();
  // Starts the worker threads for a pass when they can read the Data part in chunks.
  void StartWorkers();
  void Extend(double px, double py);
  void ExtendBy(const Box& box);
  bool Deliver();

  mif::MifLineReader mif_;
  mif::MidReader mid_;
  // The texts into GBK, one per file (each keeps the line it gave out), set from the header.
  GbkTranscoder mifText_;
  GbkTranscoder midText_;
  bool encodingFixed_ = false;  // by --source-encoding or a byte order mark: no Charset counts
  bool lossesChecked_ = false;
  std::vector<FieldDef> columns_;
  long declaredColumns_ = 0;
  char delimiter_ = '\t';
  bool headerBounds_ = false;
  std::int64_t dataOffset_ = -1;
  long dataLine_ = 0;
  bool presence_[4] = {false, false, false, false};  // point, line, polygon, text
  bool sawColumns_ = false;
  bool sawCollection_ = false;  // its parts start lines the way objects do: read on one thread

  // The current object.
  std::vector<mif::ObjectPart> parts_;
  std::size_t nextPart_ = 0;
  std::size_t nextPoint_ = 0;
  mif::MidRow row_;
  bool hasRow_ = false;
  bool rowTextMade_ = false;  // rowText holds row_ in the hub's form
  GeometryKind passKind_ = kKindTable;
  Box dataBox_;
  long missingRows_ = 0;
  bool warned_ = false;
  class ParallelReader;
  std::unique_ptr<ParallelReader> parallel_;
  bool dataEnded_ = false;
};

}  // namespace vecconv
