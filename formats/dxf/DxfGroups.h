// Group pairs of a DXF text file: a group code line and a value line, read without
// interpretation from a file (the pre-scan) or from one entity's bytes held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/TextFile.h"

namespace vecconv::dxf {

struct GroupPair {
  long code = -1;  // -1 until the first pair is read
  std::string_view value;
};

// Code lines are converted like atol (leading blanks allowed, anything else gives 0). Values keep
// every byte but the line end; names are compared exactly and case-sensitively.
inline long ParseGroupCode(std::string_view line) {
  return ParseLong(line);
}

// Sequential pairs from a file, with the byte offset at which each pair starts.
class GroupFileReader {
 public:
  explicit GroupFileReader(const std::string& path) : reader_(path) {}
  const std::string& path() const { return reader_.path(); }

  // False at the end of the file (also when a code line has no value line after it).
  bool Next(GroupPair& pair) {
    pairOffset_ = reader_.Tell();
    std::string_view line;
    if (!reader_.ReadRawLine(line)) return false;
    pair.code = ParseGroupCode(line);
    if (!reader_.ReadRawLine(line)) return false;
    pair.value = line;
    return true;
  }
  // Where the next pair starts.
  std::int64_t offset() const { return reader_.Tell(); }
  // Where the pair last returned by Next starts; after a failed Next, the end of the data.
  std::int64_t pairOffset() const { return pairOffset_; }
  long lineNumber() const { return reader_.lineNumber(); }

 private:
  TextReader reader_;
  std::int64_t pairOffset_ = 0;
};

// Pairs from a block of bytes holding whole lines (one entity cut out of the file). Line ends
// are treated as TextReader treats them, so the pairs are those the file reader gives.
class GroupMemoryReader {
 public:
  GroupMemoryReader(const char* begin, const char* end) : pos_(begin), end_(end) {}

  bool Next(GroupPair& pair) {
    std::string_view line;
    if (!ReadLine(line)) return false;
    pair.code = ParseGroupCode(line);
    if (!ReadLine(line)) return false;
    pair.value = line;
    return true;
  }

 private:
  bool ReadLine(std::string_view& line) {
    if (pos_ >= end_) return false;
    const char* start = pos_;
    const char* stop = start;
    while (stop < end_ && *stop != '\n') ++stop;
    pos_ = stop < end_ ? stop + 1 : stop;
    if (stop > start && stop[-1] == '\r') --stop;
    line = std::string_view(start, static_cast<std::size_t>(stop - start));
    return true;
  }

  const char* pos_;
  const char* end_;
};

// Reads byte ranges of a file by offset, unbuffered, so that reading the entities of one layer
// costs only their own bytes.
class RangeReader {
 public:
  explicit RangeReader(const std::string& path);
  ~RangeReader();
  RangeReader(const RangeReader&) = delete;
  RangeReader& operator=(const RangeReader&) = delete;

  // The bytes [begin, end) of the file, valid until the next call. When they are not buffered
  // yet, [begin, readTo) is read in one go (readTo >= end), so that neighbouring ranges asked
  // for next come from the buffer. Throws FileError.
  std::string_view Read(std::int64_t begin, std::int64_t end, std::int64_t readTo);
  bool Holds(std::int64_t begin, std::int64_t end) const {
    return begin >= bufferBegin_ && end <= bufferBegin_ + static_cast<std::int64_t>(buffer_.size());
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::int64_t bufferBegin_ = 0;
};

}  // namespace vecconv::dxf
