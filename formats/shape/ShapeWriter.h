// Writes one shapefile's main file (.shp) and index (.shx): record framing and both headers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/TextFile.h"

namespace vecconv {

class ShapeWriter {
 public:
  // Creates basePath + ".shp" and basePath + ".shx" (moved into place by Close). Throws
  // FileError.
  ShapeWriter(const std::string& basePath, int shapeType);
  ShapeWriter(const ShapeWriter&) = delete;
  ShapeWriter& operator=(const ShapeWriter&) = delete;

  // A record without geometry (shape type 0), so that the record keeps its table row.
  void WriteNull();
  void WritePoint(double x, double y);
  // A PolyLine or Polygon record of the file's shape type: partStarts are indices into the
  // points, xy holds x and y of each point.
  void WriteParts(std::span<const std::int32_t> partStarts, std::span<const double> xy);
  // Writes both headers and moves both files into place.
  void Close();

  std::int32_t recordCount() const { return recordCount_; }

 private:
  void WriteRecord(std::size_t contentBytes);
  void Extend(double x, double y);

  OutputFile shp_;
  OutputFile shx_;
  int shapeType_;
  std::int32_t recordCount_ = 0;
  std::int64_t offsetWords_ = 50;  // the 100-byte header
  bool haveBox_ = false;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  std::vector<unsigned char> content_;
};

}  // namespace vecconv
