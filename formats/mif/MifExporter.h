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
  int EndOutput() override;
  std::unique_ptr<FeatureFormatter> NewFeatureFormatter() const override;
  void CommitText(FeatureText& text, std::span<const ExportFeature> features) override;

 private:
  class OutputText;
  struct LayerFiles;
  class Formatter;

  bool madeDirectory_ = false;
  bool finished_ = false;
  std::vector<std::unique_ptr<LayerFiles>> files_;  // by layer index; null when not selected
  bool boundsFromFeatures_ = false;
  Box dataBox_;
};

}  // namespace vecconv
