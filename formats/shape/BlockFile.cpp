// Windowed random-access reader.
#include "formats/shape/BlockFile.h"

#include <algorithm>
#include <cstring>

#include "platform/Error.h"

namespace vecconv {

namespace {
constexpr std::size_t kSequentialBlock = 256 * 1024;
constexpr std::size_t kJumpBlock = 4096;
}  // namespace

BlockFile::~BlockFile() {
  Close();
}

void BlockFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw FileError(path + ": cannot open the file");
  path_ = path;
  // An empty window keeps bytes of a previously opened file from answering reads of this one.
  windowStart_ = 0;
  windowSize_ = 0;
}

void BlockFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

// Serves the request from the window when it lies wholly inside; otherwise the window is refilled
// to start exactly at offset.
void BlockFile::Read(std::int64_t offset, std::size_t size, void* out) {
  auto inWindow = [&] {
    return offset >= windowStart_ && offset + static_cast<std::int64_t>(size) <=
                                         windowStart_ + static_cast<std::int64_t>(windowSize_);
  };
  if (!inWindow()) {
    // A read that continues the window is the start of a sequential walk: read ahead far.
    bool sequential =
        offset >= windowStart_ && offset <= windowStart_ + static_cast<std::int64_t>(windowSize_);
    // With a window over bytes 0 to 4095, a read at 4096 counts as sequential and loads 256 KiB,
    // while one at 10000 loads 4096 bytes. A larger request raises either amount.
    std::size_t want = std::max(size, sequential ? kSequentialBlock : kJumpBlock);
    window_.resize(std::max(window_.size(), want));
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
      throw FormatError(path_, 0, "cannot seek to byte " + std::to_string(offset));
    }
    windowStart_ = offset;
    windowSize_ = std::fread(window_.data(), 1, want, file_);
    // A short read is normal near the end of the file; it is an error only when the requested
    // bytes themselves are missing.
    if (!inWindow()) {
      throw FormatError(path_, 0, "the file ends before byte " + std::to_string(offset + size));
    }
  }
  std::memcpy(out, window_.data() + (offset - windowStart_), size);
}

}  // namespace vecconv
