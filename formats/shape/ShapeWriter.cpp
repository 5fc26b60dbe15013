// Shapefile main file and index writer: big-endian framing, little-endian content.
#include "formats/shape/ShapeWriter.h"

#include <algorithm>
#include <limits>

#include "formats/shape/ShapeExportFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

namespace {

constexpr std::size_t kHeaderBytes = 100;

std::string_view Bytes(const unsigned char* p, std::size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

}  // namespace

ShapeWriter::ShapeWriter(const std::string& basePath, int shapeType) : shapeType_(shapeType) {
  shp_.Open(basePath + ".shp", OutputFile::Mode::Commit);
  shx_.Open(basePath + ".shx", OutputFile::Mode::Commit);
  const unsigned char zeros[kHeaderBytes] = {};
  shp_.Write(zeros, kHeaderBytes);
  shx_.Write(zeros, kHeaderBytes);
}

void ShapeWriter::Extend(double x, double y) {
  if (!haveBox_) {
    minX_ = maxX_ = x;
    minY_ = maxY_ = y;
    haveBox_ = true;
    return;
  }
  minX_ = std::min(minX_, x);
  maxX_ = std::max(maxX_, x);
  minY_ = std::min(minY_, y);
  maxY_ = std::max(maxY_, y);
}

void ShapeWriter::WriteRecord(std::size_t contentBytes) {
  std::int64_t contentWords = static_cast<std::int64_t>(contentBytes / 2);
  // Offsets and lengths are 32-bit counts of 16-bit words.
  if (offsetWords_ + 4 + contentWords > std::numeric_limits<std::int32_t>::max()) {
    throw Error(shp_.path() + ": the shapefile would exceed the 4 GB a .shx offset can address");
  }
  ++recordCount_;
  unsigned char head[8];
  StoreI32Be(head, recordCount_);
  StoreI32Be(head + 4, static_cast<std::int32_t>(contentWords));
  shp_.Write(head, 8);
  shp_.Write(content_.data(), contentBytes);
  unsigned char index[8];
  StoreI32Be(index, static_cast<std::int32_t>(offsetWords_));
  StoreI32Be(index + 4, static_cast<std::int32_t>(contentWords));
  shx_.Write(index, 8);
  offsetWords_ += 4 + contentWords;
}

void ShapeWriter::WriteNull() {
  content_.assign(4, 0);
  StoreI32Le(content_.data(), shapeout::kShapeNull);
  WriteRecord(4);
}

void ShapeWriter::WritePoint(double x, double y) {
  content_.resize(20);
  StoreI32Le(content_.data(), shapeout::kShapePoint);
  StoreF64Le(content_.data() + 4, x);
  StoreF64Le(content_.data() + 12, y);
  Extend(x, y);
  WriteRecord(20);
}

void ShapeWriter::WriteParts(std::span<const std::int32_t> partStarts, std::span<const double> xy) {
  std::size_t points = xy.size() / 2;
  if (points == 0 || partStarts.empty()) {
    WriteNull();
    return;
  }
  double bx0 = xy[0], by0 = xy[1], bx1 = xy[0], by1 = xy[1];
  for (std::size_t i = 1; i < points; ++i) {
    bx0 = std::min(bx0, xy[2 * i]);
    bx1 = std::max(bx1, xy[2 * i]);
    by0 = std::min(by0, xy[2 * i + 1]);
    by1 = std::max(by1, xy[2 * i + 1]);
  }
  std::size_t bytes = 44 + 4 * partStarts.size() + 16 * points;
  content_.resize(bytes);
  unsigned char* p = content_.data();
  StoreI32Le(p, shapeType_);
  StoreF64Le(p + 4, bx0);
  StoreF64Le(p + 12, by0);
  StoreF64Le(p + 20, bx1);
  StoreF64Le(p + 28, by1);
  StoreI32Le(p + 36, static_cast<std::int32_t>(partStarts.size()));
  StoreI32Le(p + 40, static_cast<std::int32_t>(points));
  p += 44;
  for (std::int32_t start : partStarts) {
    StoreI32Le(p, start);
    p += 4;
  }
  for (std::size_t i = 0; i < 2 * points; ++i) {
    StoreF64Le(p, xy[i]);
    p += 8;
  }
  Extend(bx0, by0);
  Extend(bx1, by1);
  WriteRecord(bytes);
}

void ShapeWriter::Close() {
  for (OutputFile* file : {&shp_, &shx_}) {
    unsigned char header[kHeaderBytes] = {};
    StoreI32Be(header, 9994);
    StoreI32Be(header + 24, static_cast<std::int32_t>(file->Tell() / 2));
    StoreI32Le(header + 28, 1000);
    StoreI32Le(header + 32, shapeType_);
    StoreF64Le(header + 36, minX_);
    StoreF64Le(header + 44, minY_);
    StoreF64Le(header + 52, maxX_);
    StoreF64Le(header + 60, maxY_);
    file->Overwrite(0, Bytes(header, kHeaderBytes));
    file->Close();
  }
}

}  // namespace vecconv
