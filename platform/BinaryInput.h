// Buffered random-access reading of a file (the .shp, .shx and .dbf inputs, the hub file's rows,
// the line index's work file): reads that follow each other are served from one large window,
// so a front-to-back walk costs no seeks, while a jump reads only a small block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vecconv {

class BinaryInput {
 public:
  BinaryInput() = default;
  ~BinaryInput();
  BinaryInput(const BinaryInput&) = delete;
  BinaryInput& operator=(const BinaryInput&) = delete;

  // False when the file cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  std::int64_t size() const { return size_; }

  // The `count` bytes at `offset`, valid until the next call; null when the file ends first.
  // Throws FileError on a read error.
  const unsigned char* View(std::int64_t offset, std::size_t count) {
    // Most views of a walk lie in the window: they cost a comparison, not a call.
    if (offset >= windowOffset_ && count <= windowSize_ &&
        offset - windowOffset_ <= static_cast<std::int64_t>(windowSize_ - count))
      return window_.data() + (offset - windowOffset_);
    return ViewOutside(offset, count);
  }
  // Copies `count` bytes at `offset` into out; throws FormatError when the file ends first.
  void Read(std::int64_t offset, std::size_t count, void* out);
  // The same, straight into out and without reading ahead: for blocks scattered over a file,
  // where the window would read what the next jump throws away. False when the file ends first.
  bool ReadAt(std::int64_t offset, std::size_t count, void* out);

 private:
  const unsigned char* ViewOutside(std::int64_t offset, std::size_t count);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::int64_t size_ = 0;
  std::vector<unsigned char> window_;
  std::int64_t windowOffset_ = 0;
  std::size_t windowSize_ = 0;
};

}  // namespace vecconv
