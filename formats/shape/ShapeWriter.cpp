// Shapefile main file and index writer: big-endian framing, little-endian content.
#include "formats/shape/ShapeWriter.h"

#include <algorithm>
#include <limits>

#include "formats/shape/ShapeExportFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

namespace {

// Builds shapefile records in memory and appends them to the .shp and .shx in step.
// ShapeRecordMaker produces record bytes with a blank number, plus a private entry that carries
// what the writer needs to know about each record. AppendRecords walks both buffers together,
// fills in the numbers, derives the .shx entries and widens the file's box. The single-shape
// methods take the same path through scratch buffers. The headers depend on the final length and
// box, so the constructor only reserves their space and Close must come last.
constexpr std::size_t kHeaderBytes = 100;

std::string_view Bytes(const unsigned char* p, std::size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// An index entry: the record's content length in 16-bit words, the corners it extends the
// file's box by (0 to 2) and their x and y.
constexpr std::size_t kEntryBytes = 40;

// Room for `n` more bytes at the end of `out`.
unsigned char* Grow(std::string& out, std::size_t n) {
  // Resizing may move the string's storage, so the returned pointer holds only until the string
  // grows again.
  const std::size_t at = out.size();
  out.resize(at + n);
  return reinterpret_cast<unsigned char*>(out.data()) + at;
}

// This layout is internal and never reaches a file; AppendRecords reads it back at the same
// offsets. Corners beyond the stated count are ignored.
void AddEntry(std::string& index, std::size_t contentBytes, int corners, double x0, double y0,
              double x1, double y1) {
  unsigned char* p = Grow(index, kEntryBytes);
  StoreI32Le(p, static_cast<std::int32_t>(contentBytes / 2));
  StoreI32Le(p + 4, corners);
  StoreF64Le(p + 8, x0);
  StoreF64Le(p + 16, y0);
  StoreF64Le(p + 24, x1);
  StoreF64Le(p + 32, y1);
}

// The record header, its number left for AppendRecords; the content follows.
unsigned char* BeginRecord(std::string& records, std::size_t contentBytes) {
  // Each content size used here is even, so halving it loses nothing: a point's 20 bytes become 10
  // words and its record takes 28 bytes.
  unsigned char* p = Grow(records, 8 + contentBytes);
  StoreI32Be(p, 0);
  StoreI32Be(p + 4, static_cast<std::int32_t>(contentBytes / 2));
  return p + 8;
}

}  // namespace

// With no corners, the record leaves the file's box untouched.
void ShapeRecordMaker::Null(std::string& records, std::string& index) const {
  StoreI32Le(BeginRecord(records, 4), shapeout::kShapeNull);
  AddEntry(index, 4, 0, 0, 0, 0, 0);
}

void ShapeRecordMaker::Point(double x, double y, std::string& records, std::string& index) const {
  unsigned char* p = BeginRecord(records, 20);
  StoreI32Le(p, shapeout::kShapePoint);
  StoreF64Le(p + 4, x);
  StoreF64Le(p + 12, y);
  AddEntry(index, 20, 1, x, y, 0, 0);
}

void ShapeRecordMaker::Parts(std::span<const std::int32_t> partStarts, std::span<const double> xy,
                             std::string& records, std::string& index) const {
  std::size_t points = xy.size() / 2;
  if (points == 0 || partStarts.empty()) {
    Null(records, index);
    return;
  }
  double bx0 = xy[0], by0 = xy[1], bx1 = xy[0], by1 = xy[1];
  for (std::size_t i = 1; i < points; ++i) {
    bx0 = std::min(bx0, xy[2 * i]);
    bx1 = std::max(bx1, xy[2 * i]);
    by0 = std::min(by0, xy[2 * i + 1]);
    by1 = std::max(by1, xy[2 * i + 1]);
  }
  // The fixed part is type, box and two counts, then 4 bytes per part and 16 per point: one part
  // of 5 points takes 44 + 4 + 80 = 128 bytes.
  std::size_t bytes = 44 + 4 * partStarts.size() + 16 * points;
  unsigned char* p = BeginRecord(records, bytes);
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
  // The lowest and highest corners are enough to widen the file's box by the whole shape.
  AddEntry(index, bytes, 2, bx0, by0, bx1, by1);
}

ShapeWriter::ShapeWriter(const std::string& basePath, int shapeType)
    : shapeType_(shapeType), maker_(shapeType) {
  shp_.Open(basePath + ".shp", OutputFile::Mode::Commit);
  shx_.Open(basePath + ".shx", OutputFile::Mode::Commit);
  const unsigned char zeros[kHeaderBytes] = {};
  // These placeholders put the first record at byte 100, which is the 50 words offsetWords_ starts
  // from.
  shp_.Write(zeros, kHeaderBytes);
  shx_.Write(zeros, kHeaderBytes);
}

void ShapeWriter::Extend(double x, double y) {
  // The first corner replaces the initial zeros; taking the minimum with them would pull the
  // origin into the box.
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

// The entries must describe the records in the same order and without gaps, because the position
// of each header is found only by adding up the lengths before it.
void ShapeWriter::AppendRecords(std::string& records, std::string_view index) {
  indexBytes_.clear();
  std::size_t at = 0;
  const auto* entry = reinterpret_cast<const unsigned char*>(index.data());
  for (std::size_t e = 0; e + kEntryBytes <= index.size(); e += kEntryBytes, entry += kEntryBytes) {
    const std::int64_t contentWords = LoadI32Le(entry);
    // Offsets and lengths are 32-bit counts of 16-bit words.
    if (offsetWords_ + 4 + contentWords > std::numeric_limits<std::int32_t>::max()) {
      // This is thrown before either write, so neither file receives part of the batch.
      throw Error(shp_.path() + ": the shapefile would exceed the 4 GB a .shx offset can address");
    }
    ++recordCount_;
    // Numbers start at 1 and run on across batches, which is why the maker cannot know them.
    StoreI32Be(reinterpret_cast<unsigned char*>(records.data()) + at, recordCount_);
    unsigned char* p = Grow(indexBytes_, 8);
    StoreI32Be(p, static_cast<std::int32_t>(offsetWords_));
    StoreI32Be(p + 4, static_cast<std::int32_t>(contentWords));
    const int corners = LoadI32Le(entry + 4);
    if (corners > 0) Extend(LoadF64Le(entry + 8), LoadF64Le(entry + 16));
    if (corners > 1) Extend(LoadF64Le(entry + 24), LoadF64Le(entry + 32));
    // The 4 words are the 8-byte record header: after a first point record at word 50 the next
    // starts at 50 + 4 + 10 = 64, while the buffer position moves on by 28 bytes.
    offsetWords_ += 4 + contentWords;
    at += 8 + 2 * static_cast<std::size_t>(contentWords);
  }
  shp_.Write(records);
  shx_.Write(indexBytes_);
}

void ShapeWriter::WriteNull() {
  // The maker appends, so without clearing, the previous record would be written again.
  records_.clear();
  index_.clear();
  maker_.Null(records_, index_);
  AppendRecords(records_, index_);
}

void ShapeWriter::WritePoint(double x, double y) {
  records_.clear();
  index_.clear();
  maker_.Point(x, y, records_, index_);
  AppendRecords(records_, index_);
}

void ShapeWriter::WriteParts(std::span<const std::int32_t> partStarts, std::span<const double> xy) {
  records_.clear();
  index_.clear();
  // Input without points or parts still yields a numbered null record, so record numbers stay in
  // step with the calls.
  maker_.Parts(partStarts, xy, records_, index_);
  AppendRecords(records_, index_);
}

void ShapeWriter::Close() {
  for (OutputFile* file : {&shp_, &shx_}) {
    unsigned char header[kHeaderBytes] = {};
    StoreI32Be(header, 9994);
    // The length is taken before the header is overwritten and differs between the files: with one
    // point record the .shp has 128 bytes, or 64 words, and the .shx 108 bytes, or 54. The box is
    // the same in both, and all zeros if no record had a corner.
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
