// Unbuffered reading of byte ranges for the DXF reader.
#include "formats/dxf/DxfGroups.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace vecconv::dxf {

RangeReader::RangeReader(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    throw FileError("cannot open " + path + ": " + std::strerror(errno));
  }
  // Ranges are read whole into our own buffer; a stdio buffer would only copy them twice.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

RangeReader::~RangeReader() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string_view RangeReader::Read(std::int64_t begin, std::int64_t end, std::int64_t readTo) {
  if (!Holds(begin, end)) {
    if (readTo < end) readTo = end;
    buffer_.resize(static_cast<std::size_t>(readTo - begin));
    bufferBegin_ = begin;
    std::size_t got = 0;
    if (fseeko(file_, static_cast<off_t>(begin), SEEK_SET) == 0) {
      got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    }
    // The file shrank under us, or the read failed: say so rather than convert half an entity.
    if (got < static_cast<std::size_t>(end - begin)) {
      buffer_.clear();
      throw FileError("cannot read " + path_ + " at byte " + std::to_string(begin));
    }
    buffer_.resize(got);
  }
  return std::string_view(buffer_.data() + (begin - bufferBegin_),
                          static_cast<std::size_t>(end - begin));
}

}  // namespace vecconv::dxf
