// The DXF writer: the hub data as an AutoCAD release 12 DXF text file (no attributes).
#pragma once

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

 protected:
  int BeginOutput() override;
  int WriteFeature(int layer) override;
  int EndOutput() override;

 private:
  void Group(std::string_view code, std::string_view value);
  void Real(std::string_view code, double value);
  void EntityHead(std::string_view entity, std::string_view layer);
  void Vertex(std::string_view layer, double vx, double vy);
  // An open polyline over `count` points spaced `stride` doubles apart.
  void Polyline(std::string_view layer, const double* points, int count, int stride);
  void Polylines(std::string_view layer, const PartList& parts);
  void WriteArcOrCircle(std::string_view layer);
  void WriteAnnotation(std::string_view layer);

  TextWriter out_;
  std::vector<std::string> layerNames_;  // per layer
  PartList parts_;  // the current feature's rings, or parts of a composite line
  UnknownLineCount unknown_;
};

}  // namespace vecconv
