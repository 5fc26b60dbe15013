// Writes the VCT hub as an MGE ASCII Loader data set: the target ".txt" data file with one
// record per point, line or polygon, and the ".CLS" class file beside it.
#pragma once

#include <string>

#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv {

class MgeExporter : public VctExporter {
 public:
  MgeExporter(std::string vctPath, std::string targetPath);
  ~MgeExporter() override;

 protected:
  int BeginOutput() override;
  int BeginLayer(int layer) override;
  int WriteFeature(int layer) override;
  int EndOutput() override;

 private:
  void WriteValueLines(const LayerEntry& layer);
  void WriteCoordinate(const double* point);
  void WriteLine();
  void WritePolygon();

  TextWriter data_;
  TextWriter classes_;
  std::string line_;
  long skippedAnnotations_ = 0;
  long skippedFields_ = 0;
  PartList parts_;  // rings, or a curve or composite line, as x, y points
  UnknownLineCount unknown_;
};

}  // namespace vecconv
