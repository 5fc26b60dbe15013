// Base of the class-based source readers: a derived class delivers the layers (ScanSource) and
// their features one at a time (NextFeature, ReadFeature); WriteVct writes them into the VCT
// file through VctWriter.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vct/Dataset.h"

namespace vecconv {

class VctImporter {
 public:
  VctImporter(std::string sourcePath, std::string vctPath);
  virtual ~VctImporter();
  VctImporter(const VctImporter&) = delete;
  VctImporter& operator=(const VctImporter&) = delete;

  // ScanSource, then every layer selected; returns 1.
  int PrepareLayers();
  // Writes the VCT file. Throws FileError when it cannot be created or written.
  void WriteVct();

  char separator = ',';

  const VctHeader& header() const { return head; }
  const std::vector<LayerEntry>& layerTable() const { return layers; }

 protected:
  // First pass over the source: fills the layer table and the head fields the source gives.
  virtual int ScanSource() = 0;
  // Reads the feature NextFeature positioned on into the current feature fields and writes its
  // attribute values into the record block (Record()); 0 when the block holds its values,
  // kRowAsText when it gave the values in rowText instead, other values when it has no
  // attribute row.
  virtual int ReadFeature(int layer, int flag) = 0;
  static constexpr int kRowAsText = 2;
  // rewind 1: position on the layer's first feature; 0: on the next one. Returns the kind of
  // the feature now current, or 0 when there is none.
  virtual int NextFeature(int layer, int rewind) = 0;
  virtual int BeforeWrite() { return 0; }

  // Points of a point layer read ahead in one go (on other threads), written as their features
  // one by one would be: the feature number of the first (the others follow it), x and y of each
  // point, and, where the layer's rows are given as text, each point's rowText one after another
  // (rowEnds: where each ends).
  struct PointRun {
    long firstNumber = 0;
    std::span<const double> xy;
    std::string_view rows;
    std::span<const std::size_t> rowEnds;
  };
  // Called between the features of a point layer's pass: hands `write` the runs that start at
  // the next feature, if any, and leaves the reading at the feature after them for NextFeature.
  virtual void ReadPointRuns(int /*layer*/, const std::function<void(const PointRun&)>& /*write*/) {
  }

  // Releases the current feature's geometry and clears the geometry block.
  void FreeGeometry(int kind);

  // The record block of the layer being written (zero-filled at the start of the layer and not
  // cleared between features). Only valid for layers that have an attribute block.
  RecordWriter Record();

  std::string sourcePath;
  std::string vctPath;
  VctHeader head = VctHeader::ForImporter();
  std::vector<LayerEntry> layers;
  int layerCount() const { return static_cast<int>(layers.size()); }

  // The current feature.
  long featureNumber = 0;
  double pointX = 0, pointY = 0;
  int lineType = 0;
  std::vector<std::vector<double>> partCoords;  // lines: per part, x and y of each point
  std::vector<long> arcIds;                     // composed lines; polygons when topo is 2
  std::vector<std::vector<double>> ringCoords;  // polygons when topo is 0: x and y per point
  long fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0;
  Annotation annotation;
  Box featureBox;
  // The row's values in the hub's form, each led by the separator (AppendRowValue), when
  // ReadFeature returns kRowAsText.
  std::string rowText;

 private:
  class Writer;
  std::vector<unsigned char> record_;
  int recordLayer_ = -1;
};

}  // namespace vecconv
