// Writes one shapefile's main file (.shp) and index (.shx): record framing and both headers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"

namespace vecconv {

// Records of one shape type made apart from the files, on any thread, and appended in order by
// ShapeWriter::AppendRecords: each record with its header, and an index entry for it (its
// content length and the corners it extends the file's box by). The record numbers are filled
// in when the records are appended.
class ShapeRecordMaker {
 public:
  explicit ShapeRecordMaker(int shapeType) : shapeType_(shapeType) {}
  // A record without geometry (shape type 0), so that the record keeps its table row.
  void Null(std::string& records, std::string& index) const;
  void Point(double x, double y, std::string& records, std::string& index) const;
  // A PolyLine or Polygon record: partStarts are indices into the points, xy holds x and y of
  // each point. No points or no parts make a null record.
  void Parts(std::span<const std::int32_t> partStarts, std::span<const double> xy,
             std::string& records, std::string& index) const;

 private:
  int shapeType_;
};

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
  // Appends records a ShapeRecordMaker of the file's shape type made, numbering them. Throws
  // Error where the file would outgrow what the index addresses.
  void AppendRecords(std::string& records, std::string_view index);
  // Writes both headers and moves both files into place.
  void Close();

  std::int32_t recordCount() const { return recordCount_; }

 private:
  void Extend(double x, double y);

  OutputFile shp_;
  OutputFile shx_;
  int shapeType_;
  std::int32_t recordCount_ = 0;
  std::int64_t offsetWords_ = 50;  // the 100-byte header
  bool haveBox_ = false;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
  ShapeRecordMaker maker_;
  std::string records_, index_, indexBytes_;  // scratch
};

}  // namespace vecconv
