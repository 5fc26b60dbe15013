// The DXF writer: the hub data as an AutoCAD release 12 DXF text file (no attributes).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv {

class DxfExporter : public VctExporter {
 public:
  DxfExporter(std::string vctPath, std::string targetPath);
  ~DxfExporter() override;

 protected:
  int BeginOutput() override;
  int EndOutput() override;
  bool WritesAttributes() const override { return false; }
  std::unique_ptr<FeatureFormatter> NewFeatureFormatter() const override;
  void CommitText(FeatureText& text, std::span<const ExportFeature> features) override;

 private:
  void Group(std::string_view code, std::string_view value);
  void Real(std::string_view code, double value);
  // Waits until the writing thread has written what it was handed and ends it; throws its
  // error.
  void FinishWriter();
  // The groups that stay the same for every entity of a layer, as whole lines: a vertex costs
  // three writes and its two numbers.
  struct LayerTexts {
    std::string pointHead;     // POINT, its layer and line type, the code line of its x
    std::string polylineHead;  // POLYLINE, its layer and line type, 66
    std::string vertexHead;    // VERTEX, its layer and line type, the code line of its x
    std::string seqEnd;        // SEQEND, its layer and line type
  };
  class Formatter;
  struct Writer;

  TextWriter out_;
  std::vector<std::string> layerNames_;  // per layer: its code, made a valid DXF layer name
  std::vector<LayerTexts> layerTexts_;   // per layer
  bool onWorkers_ = false;               // features are formatted on workers
  std::unique_ptr<Writer> writer_;       // stops before out_ is closed
};

}  // namespace vecconv
