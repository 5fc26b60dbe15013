// Buffered random-access reading of a binary file.
#include "platform/BinaryInput.h"

#include <algorithm>
#include <cstring>

#include "platform/Error.h"

namespace vecconv {

namespace {
// Reads byte ranges at free offsets through one buffered window of the file. ViewOutside moves the
// window, with a long read-ahead when a read continues it and a small block after a jump. Read
// copies from a view and throws when the range passes the end; ReadAt bypasses the window and
// returns false instead. Both rely on the size that Open measured.
constexpr std::size_t kSequentialWindow = std::size_t(1) << 20;
constexpr std::size_t kJumpWindow = 4096;
}  // namespace

BinaryInput::~BinaryInput() {
  Close();
}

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
  windowOffset_ = 0;
  windowSize_ = 0;
}

const unsigned char* BinaryInput::ViewOutside(std::int64_t offset, std::size_t count) {
  // Comparing with the bytes left avoids an overflow in offset + count. With size 100, offset 96
  // leaves 4 bytes, so a count of 8 gives null.
  if (offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < count)
    return nullptr;
  // A read that continues the window starts or goes on with a walk: read far ahead. A jump
  // (a line reference, a row out of order) reads only a small block.
  bool sequential =
      offset >= windowOffset_ && offset <= windowOffset_ + static_cast<std::int64_t>(windowSize_);
  std::size_t want = std::max(count, sequential ? kSequentialWindow : kJumpWindow);
  // Cuts the read at the end of the file: a jump to 4000 in a file of 5000 bytes wants 4096 and
  // gets 1000. The check above keeps this from falling below count.
  want = static_cast<std::size_t>(std::min<std::int64_t>(want, size_ - offset));
  if (window_.size() < want) window_.resize(want);
  // The buffer is about to be overwritten, so the window is emptied first; if the read throws, no
  // old range is left pointing at new bytes.
  windowSize_ = 0;
  if (fseeko(file_, offset, SEEK_SET) != 0) throw FileError(path_ + ": cannot read the file");
  std::size_t got = std::fread(window_.data(), 1, want, file_);
  if (got < count) throw FileError(path_ + ": cannot read the file");
  windowOffset_ = offset;
  windowSize_ = got;
  // The pointer leads into window_, so it holds only until the window is next moved.
  return window_.data();
}

void BinaryInput::Read(std::int64_t offset, std::size_t count, void* out) {
  const unsigned char* bytes = View(offset, count);
  if (bytes == nullptr)
    throw FormatError(path_, 0,
                      "the file ends before byte " + std::to_string(offset + std::int64_t(count)));
  if (count > 0) std::memcpy(out, bytes, count);
}

bool BinaryInput::ReadAt(std::int64_t offset, std::size_t count, void* out) {
  if (offset < 0 || offset > size_ || static_cast<std::uint64_t>(size_ - offset) < count)
    return false;
  if (count == 0) return true;
  if (fseeko(file_, offset, SEEK_SET) != 0) throw FileError(path_ + ": cannot read the file");
  if (std::fread(out, 1, count, file_) != count) throw FileError(path_ + ": cannot read the file");
  return true;
}

}  // namespace vecconv
