// Buffered random-access reading of a binary file.
#include "formats/shape/BinaryInput.h"

#include <algorithm>

#include "platform/Error.h"

namespace vecconv {

namespace {
constexpr std::size_t kWindowSize = std::size_t(1) << 20;
}

BinaryInput::~BinaryInput() {
  Close();
}

// Returns false when the file cannot be opened or measured. The size is taken once here, and View
// checks requests against it.
bool BinaryInput::Open(const std::string& path) {
  Close();
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  if (fseeko(file_, 0, SEEK_END) != 0 || (size_ = ftello(file_)) < 0) {
    Close();
    return false;
  }
  windowOffset_ = 0;
  windowSize_ = 0;
  return true;
}

void BinaryInput::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  windowSize_ = 0;
}

// The pointer leads into the one shared window, so a later call that refills it makes the earlier
// pointer stale. A range outside the file gives null; a failed read throws.
const unsigned char* BinaryInput::View(std::int64_t offset, std::size_t count) {
  // Subtracting, instead of adding offset and count, keeps a huge count from overflowing.
  if (offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < count)
    return nullptr;
  if (offset >= windowOffset_ && offset + static_cast<std::int64_t>(count) <=
                                     windowOffset_ + static_cast<std::int64_t>(windowSize_))
    return window_.data() + (offset - windowOffset_);
  std::size_t want = std::max(count, kWindowSize);
  want = static_cast<std::size_t>(std::min<std::int64_t>(want, size_ - offset));
  if (window_.size() < want) window_.resize(want);
  // Marked empty before the read, so a throw cannot leave half-replaced bytes passing as the old
  // window.
  windowSize_ = 0;
  if (fseeko(file_, offset, SEEK_SET) != 0) throw FileError(path_ + ": cannot read the file");
  std::size_t got = std::fread(window_.data(), 1, want, file_);
  if (got < count) throw FileError(path_ + ": cannot read the file");
  windowOffset_ = offset;
  windowSize_ = got;
  return window_.data();
}

}  // namespace vecconv
