// Streams of records in memory, spilled to one work file when they outgrow the budget.
#include "formats/dxf/DxfFeatureStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

namespace vecconv::dxf {

namespace {

// A stream's tail is written out when it reaches this size (its memory kept for the next
// records): big writes, few extents.
constexpr std::size_t kFlushAt = 1 << 20;
// Records are read back through a mapped window of this size (or of the record, when larger):
// the pages the window held leave the process with it.
constexpr std::size_t kWindow = std::size_t(4) << 20;

}  // namespace

FeatureStore::FeatureStore(std::size_t memoryBudget) : budget_(memoryBudget) {}

FeatureStore::~FeatureStore() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
}

void FeatureStore::Clear() {
  streams_.clear();
  held_ = 0;
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  directory_.reset();
  fileSize_ = 0;
  reading_ = nullptr;
}

void FeatureStore::OpenWorkFile() {
  directory_ = std::make_unique<TempDirectory>();
  workPath_ = directory_->File("features.bin");
  fd_ = ::open(workPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) throw FileError(workPath_ + ": cannot create file: " + std::strerror(errno));
}

unsigned char* FeatureStore::Append(std::size_t stream, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("a feature of " + std::to_string(size) + " bytes is too large");
  }
  if (stream >= streams_.size()) streams_.resize(stream + 1);
  Stream& s = streams_[stream];
  if (s.tail.size() >= kFlushAt) Flush(s);
  if (held_ > budget_) FlushAll();
  const std::size_t before = s.tail.capacity();
  auto* p = reinterpret_cast<unsigned char*>(s.tail.Grow(4 + size));
  held_ += s.tail.capacity() - before;
  StoreU32Le(p, static_cast<std::uint32_t>(size));
  return p + 4;
}

void FeatureStore::AddRecords(std::size_t stream, const unsigned char* records, std::size_t bytes) {
  if (stream >= streams_.size()) streams_.resize(stream + 1);
  Stream& s = streams_[stream];
  if (s.tail.size() >= kFlushAt) Flush(s);
  if (held_ > budget_) FlushAll();
  const std::size_t before = s.tail.capacity();
  if (bytes > 0) std::memcpy(s.tail.Grow(bytes), records, bytes);
  held_ += s.tail.capacity() - before;
}

void FeatureStore::Flush(Stream& stream) {
  if (stream.tail.empty()) return;
  if (fd_ < 0) OpenWorkFile();
  const char* p = stream.tail.data();
  std::size_t left = stream.tail.size();
  while (left > 0) {
    ssize_t put = ::write(fd_, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw FileError(workPath_ + ": write error: " + std::strerror(errno));
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  const std::int64_t begin = fileSize_;
  fileSize_ += static_cast<std::int64_t>(stream.tail.size());
  if (!stream.extents.empty() && stream.extents.back().end == begin) {
    stream.extents.back().end = fileSize_;
  } else {
    stream.extents.push_back({begin, fileSize_});
  }
  stream.tail.clear();
}

void FeatureStore::FlushAll() {
  // Every stream at once, in big writes, and their memory given back: a file with one layer
  // makes one extent in the work file, one with many layers few extents per budget's worth.
  for (Stream& stream : streams_) {
    Flush(stream);
    stream.tail.Release();
  }
  held_ = 0;
}

void FeatureStore::Rewind(std::size_t stream) {
  static const Stream kEmpty;
  reading_ = stream < streams_.size() ? &streams_[stream] : &kEmpty;
  extent_ = 0;
  filePos_ = reading_->extents.empty() ? 0 : reading_->extents[0].begin;
  tailPos_ = 0;
  inTail_ = reading_->extents.empty();
}

void FeatureStore::Unmap() {
  if (window_ != nullptr) ::munmap(const_cast<char*>(window_), windowSize_);
  window_ = nullptr;
  windowSize_ = 0;
}

void FeatureStore::Map(std::int64_t from, std::int64_t to) {
  if (window_ != nullptr && from >= windowStart_ &&
      to <= windowStart_ + static_cast<std::int64_t>(windowSize_))
    return;
  Unmap();
  static const std::int64_t kPage = ::sysconf(_SC_PAGESIZE);
  const std::int64_t start = from / kPage * kPage;
  // Never past the end of the file, where a mapped page cannot be read.
  const std::int64_t end =
      std::min(fileSize_, std::max(to, start + static_cast<std::int64_t>(kWindow)));
  void* p = ::mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ, MAP_SHARED, fd_,
                   static_cast<off_t>(start));
  if (p == MAP_FAILED) throw FileError(workPath_ + ": read error: " + std::strerror(errno));
  window_ = static_cast<const char*>(p);
  windowSize_ = static_cast<std::size_t>(end - start);
  windowStart_ = start;
}

bool FeatureStore::Next(std::string_view& record) {
  if (reading_ == nullptr) return false;
  if (inTail_) {
    const Bytes& tail = reading_->tail;
    if (tailPos_ + 4 > tail.size()) return false;
    const std::size_t size =
        LoadU32Le(reinterpret_cast<const unsigned char*>(tail.data() + tailPos_));
    record = std::string_view(tail.data() + tailPos_ + 4, size);
    tailPos_ += 4 + size;
    return true;
  }
  for (;;) {
    const Extent& extent = reading_->extents[extent_];
    if (filePos_ < extent.end) {
      // Records never cross an extent.
      if (extent.end - filePos_ < 4) throw FileError(workPath_ + ": record cut short");
      Map(filePos_, filePos_ + 4);
      const std::size_t size =
          LoadU32Le(reinterpret_cast<const unsigned char*>(window_ + (filePos_ - windowStart_)));
      const std::int64_t end = filePos_ + 4 + static_cast<std::int64_t>(size);
      if (end > extent.end) throw FileError(workPath_ + ": record cut short");
      Map(filePos_, end);
      record = std::string_view(window_ + (filePos_ + 4 - windowStart_), size);
      filePos_ = end;
      return true;
    }
    if (++extent_ < reading_->extents.size()) {
      filePos_ = reading_->extents[extent_].begin;
      continue;
    }
    Unmap();
    inTail_ = true;
    return Next(record);
  }
}

}  // namespace vecconv::dxf
