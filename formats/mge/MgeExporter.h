// Writes the VCT hub as an MGE ASCII Loader data set: the target ".txt" data file with one
// record per point, line or polygon, and the ".CLS" class file beside it.
#pragma once

#include <memory>
#include <span>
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
  int EndOutput() override;
  std::unique_ptr<FeatureFormatter> NewFeatureFormatter() const override;
  void CommitText(FeatureText& text, std::span<const ExportFeature> features) override;

 private:
  class Formatter;

  TextWriter data_;
  TextWriter classes_;
  long skippedAnnotations_ = 0;
  long skippedFields_ = 0;
};

}  // namespace vecconv
