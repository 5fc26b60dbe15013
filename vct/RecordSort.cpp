// External merge sort of fixed-size records: what the sorts share that does not depend on the
// order (the sorting itself is a template in the header, so that comparisons are inlined).
#include "vct/RecordSort.h"

#include <algorithm>
#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

std::int64_t RecordKey(const unsigned char* record) {
  return static_cast<std::int64_t>(LoadU64Le(record));
}

void StoreRecordKey(unsigned char* record, std::int64_t key) {
  StoreU64Le(record, static_cast<std::uint64_t>(key));
}

namespace detail {

void OpenWorkInput(BinaryInput& in, const std::string& path) {
  if (!in.Open(path)) throw FileError(path + ": cannot open the work file");
}

void WorkFileEndsEarly(const std::string& path) {
  throw FileError(path + ": the work file ends early");
}

void RemoveWorkFile(const std::string& path) {
  std::remove(path.c_str());
}

}  // namespace detail

DenseRecordFile::DenseRecordFile(const std::string& path, std::size_t recordSize,
                                 std::uint64_t count, std::size_t bucketBytes)
    : path_(path), recordSize_(recordSize), count_(count) {
  bucketRecords_ = std::max<std::uint64_t>(1, bucketBytes / recordSize);
  const std::uint64_t buckets = (count + bucketRecords_ - 1) / bucketRecords_;
  // The pending blocks share the budget, within bounds that keep writes large and few.
  constexpr std::size_t kMostBlock = std::size_t(64) << 10;
  const std::size_t share = buckets == 0 ? kMostBlock : bucketBytes / buckets;
  blockBytes_ =
      std::clamp<std::size_t>(share / recordSize, 1, kMostBlock / recordSize) * recordSize;
  pending_.resize(buckets);
  out_.Open(path);
}

DenseRecordFile::~DenseRecordFile() {
  if (out_.IsOpen()) {
    try {
      out_.Close();
    } catch (const FileError&) {
    }
  }
  detail::RemoveWorkFile(path_);
}

void DenseRecordFile::Write(const unsigned char* record) {
  const auto key = static_cast<std::uint64_t>(RecordKey(record));
  if (key >= count_)
    throw FileError(path_ + ": record key " + std::to_string(key) + " is not below " +
                    std::to_string(count_));
  const std::uint64_t bucket = key / bucketRecords_;
  std::vector<unsigned char>& block = pending_[bucket];
  block.insert(block.end(), record, record + recordSize_);
  if (block.size() >= blockBytes_) {
    blocks_.push_back({bucket, out_.Tell(), block.size()});
    out_.Write(block.data(), block.size());
    block.clear();
  }
  ++written_;
}

void DenseRecordFile::Close() {
  for (std::uint64_t bucket = 0; bucket < pending_.size(); ++bucket) {
    std::vector<unsigned char>& block = pending_[bucket];
    if (!block.empty()) {
      blocks_.push_back({bucket, out_.Tell(), block.size()});
      out_.Write(block.data(), block.size());
    }
    std::vector<unsigned char>().swap(block);
  }
  std::vector<std::vector<unsigned char>>().swap(pending_);
  out_.Close();
  if (written_ != count_)
    throw FileError(path_ + ": " + std::to_string(written_) + " records for " +
                    std::to_string(count_) + " keys");
  std::stable_sort(blocks_.begin(), blocks_.end(),
                   [](const Block& a, const Block& b) { return a.bucket < b.bucket; });
}

DenseRecordFile::Reader::Reader(const DenseRecordFile& file) : file_(file) {
  detail::OpenWorkInput(in_, file.path_);
}

void DenseRecordFile::Reader::Load(std::uint64_t bucket) {
  const std::size_t size = file_.recordSize_;
  loaded_ = bucket * file_.bucketRecords_;
  loadedEnd_ = std::min(file_.count_, loaded_ + file_.bucketRecords_);
  bucket_.assign(static_cast<std::size_t>(loadedEnd_ - loaded_) * size, 0);
  auto first =
      std::lower_bound(file_.blocks_.begin(), file_.blocks_.end(), bucket,
                       [](const Block& b, std::uint64_t wanted) { return b.bucket < wanted; });
  std::vector<bool> filled(static_cast<std::size_t>(loadedEnd_ - loaded_));
  for (auto b = first; b != file_.blocks_.end() && b->bucket == bucket; ++b) {
    const unsigned char* records = in_.View(b->offset, b->bytes);
    if (records == nullptr) detail::WorkFileEndsEarly(file_.path_);
    for (std::size_t at = 0; at < b->bytes; at += size) {
      const auto slot = static_cast<std::size_t>(RecordKey(records + at)) - loaded_;
      if (filled[slot])
        throw FileError(file_.path_ + ": record key " + std::to_string(loaded_ + slot) +
                        " came twice");
      filled[slot] = true;
      std::copy(records + at, records + at + size, bucket_.data() + slot * size);
    }
  }
  // Written as many times as there are keys, none twice: so none is missing.
}

const unsigned char* DenseRecordFile::Reader::Take() {
  if (next_ >= file_.count_) throw FileError(file_.path_ + ": the work file ends early");
  if (next_ >= loadedEnd_ || next_ < loaded_) Load(next_ / file_.bucketRecords_);
  const unsigned char* r =
      bucket_.data() + static_cast<std::size_t>(next_ - loaded_) * file_.recordSize_;
  ++next_;
  return r;
}

}  // namespace vecconv
