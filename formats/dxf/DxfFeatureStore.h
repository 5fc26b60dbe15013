// Parsed features kept between the one pass over a DXF file and their delivery layer by layer:
// records appended to numbered streams, read back stream by stream in the order they were
// added. Streams live in memory up to a budget; past it they go to one work file in a private
// temporary directory, so memory stays flat at any size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vecconv {
class TempDirectory;
}

namespace vecconv::dxf {

class FeatureStore {
 public:
  explicit FeatureStore(std::size_t memoryBudget = std::size_t(16) << 20);
  ~FeatureStore();
  FeatureStore(const FeatureStore&) = delete;
  FeatureStore& operator=(const FeatureStore&) = delete;

  // Forgets every stream (and the work file).
  void Clear();
  // Appends one record of `size` bytes to stream and gives where to write them, valid until
  // the next call. Throws FileError when the work file cannot be written.
  unsigned char* Append(std::size_t stream, std::size_t size);
  // Records laid out as the stream keeps them, each its length (4 bytes, little-endian) and
  // its bytes: `bytes` of them, appended at once.
  void AddRecords(std::size_t stream, const unsigned char* records, std::size_t bytes);
  void Add(std::size_t stream, std::string_view record) {
    if (!record.empty())
      std::memcpy(Append(stream, record.size()), record.data(), record.size());
    else
      Append(stream, 0);
  }

  // Positions on the first record of stream; Next gives its records in order, each view valid
  // until the next call. False at the end of the stream. Throws FileError on a failed read.
  void Rewind(std::size_t stream);
  bool Next(std::string_view& record);

  // Bytes the streams hold in memory now (for tests of the budget).
  std::size_t heldBytes() const { return held_; }
  bool usesWorkFile() const { return fd_ >= 0; }

 private:
  struct Extent {
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };
  // Bytes that grow without being zeroed first (most records are a few doubles).
  class Bytes {
   public:
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void Release() {
      data_.reset();
      size_ = capacity_ = 0;
    }
    // n more bytes at the end, to be written by the caller.
    char* Grow(std::size_t n) {
      if (capacity_ - size_ < n) Reserve(size_ + n);
      char* p = data_.get() + size_;
      size_ += n;
      return p;
    }

   private:
    void Reserve(std::size_t need) {
      std::size_t capacity = std::max<std::size_t>({need, 2 * capacity_, 4096});
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };
  struct Stream {
    std::vector<Extent> extents;  // in the work file, in order; adjacent ones merged
    Bytes tail;                   // records not written out yet: length (4 bytes) and bytes
  };

  void Flush(Stream& stream);
  void FlushAll();
  void OpenWorkFile();
  // Maps the work file's bytes [from, to), and more up to a window, unless they are mapped.
  void Map(std::int64_t from, std::int64_t to);
  void Unmap();

  std::size_t budget_;
  std::vector<Stream> streams_;
  std::size_t held_ = 0;  // capacity of the tails
  std::unique_ptr<TempDirectory> directory_;
  std::string workPath_;
  int fd_ = -1;
  std::int64_t fileSize_ = 0;

  // The stream being read.
  const Stream* reading_ = nullptr;
  std::size_t extent_ = 0;
  std::int64_t filePos_ = 0;  // of the next record
  // A window of the work file mapped for reading: records are read where they stand.
  const char* window_ = nullptr;
  std::size_t windowSize_ = 0;
  std::int64_t windowStart_ = 0;
  std::size_t tailPos_ = 0;
  bool inTail_ = false;
};

}  // namespace vecconv::dxf
