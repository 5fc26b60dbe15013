// Writes the VCT hub as MapInfo interchange files: one .MIF/.MID pair per layer in a target
// directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
  struct RingPiece {
    const double* coords;
    int count;
    bool reversed;
  };
  void WritePolygon(LayerFiles& files);
  void WriteText(LayerFiles& files);
  void WriteCoordinate(LayerFiles& files, double px, double py);

  bool madeDirectory_ = false;
  bool finished_ = false;
  std::vector<std::unique_ptr<LayerFiles>> files_;  // by layer index; null when not selected
  bool boundsFromFeatures_ = false;
  Box dataBox_;
  std::vector<std::vector<RingPiece>> rings_;  // the current polygon's rings
  std::string row_;
};

}  // namespace vecconv
