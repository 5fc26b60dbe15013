// Writes the VCT hub as MapInfo interchange files: one .MIF/.MID pair per layer in a target
// directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv {

class MifExporter : public VctExporter {
 public:
  MifExporter(std::string vctPath, std::string targetPath);
  ~MifExporter() override;

 protected:
  int BeginOutput() override;
  int WriteFeature(int layer) override;
  int WriteAttributes(int layer) override;
  int EndOutput() override;

 private:
  class OutputText;
  struct LayerFiles;
  // Points spaced `stride` doubles apart.
  struct PointRun {
    const double* coords;
    std::size_t count;
    int stride;
  };
  void WriteLine(LayerFiles& files);
  void WritePolygon(LayerFiles& files);
  void WriteRun(LayerFiles& files, const PointRun& run);
  void AddParts();  // parts_ as runs
  void WriteText(LayerFiles& files);
  void WriteCoordinate(LayerFiles& files, double px, double py);

  bool madeDirectory_ = false;
  bool finished_ = false;
  std::vector<std::unique_ptr<LayerFiles>> files_;  // by layer index; null when not selected
  bool boundsFromFeatures_ = false;
  Box dataBox_;
  std::vector<PointRun> runs_;  // the current feature's rings or line parts
  PartList parts_;              // rings or parts built from line ids, curves as polylines
  UnknownLineCount unknown_;
  std::string row_;
};

}  // namespace vecconv
