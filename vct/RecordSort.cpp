// External merge sort of fixed-size records: what the sorts share that does not depend on the
// order (the sorting itself is a template in the header, so that comparisons are inlined).
#include "vct/RecordSort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

BucketFile::BucketFile(const std::string& path, std::size_t recordSize, std::uint64_t buckets,
                       std::size_t pendingBytes)
    : path_(path), recordSize_(recordSize) {
  // The pending blocks share the budget, within bounds that keep writes large and few.
  constexpr std::size_t kMostBlock = std::size_t(64) << 10;
  const std::size_t share =
      buckets == 0 ? kMostBlock : static_cast<std::size_t>(pendingBytes / buckets);
  blockBytes_ =
      std::clamp<std::size_t>(share / recordSize, 1, kMostBlock / recordSize) * recordSize;
  pending_.resize(static_cast<std::size_t>(buckets));
  out_.Open(path);
}

BucketFile::~BucketFile() {
  if (out_.IsOpen()) {
    try {
      out_.Close();
    } catch (const FileError&) {
    }
  }
  detail::RemoveWorkFile(path_);
}

void BucketFile::Spill(std::uint64_t bucket) {
  std::vector<unsigned char>& block = pending_[bucket];
  blocks_.push_back({bucket, out_.Tell(), block.size()});
  out_.Write(block.data(), block.size());
  block.clear();
}

void BucketFile::Close() {
  for (std::uint64_t bucket = 0; bucket < pending_.size(); ++bucket) {
    if (!pending_[bucket].empty()) Spill(bucket);
    std::vector<unsigned char>().swap(pending_[bucket]);
  }
  std::vector<std::vector<unsigned char>>().swap(pending_);
  out_.Close();
  std::stable_sort(blocks_.begin(), blocks_.end(),
                   [](const Block& a, const Block& b) { return a.bucket < b.bucket; });
}

void BucketFile::ReadBlock(BinaryInput& in, std::size_t block, unsigned char* out) const {
  if (!in.ReadAt(blocks_[block].offset, blocks_[block].bytes, out))
    detail::WorkFileEndsEarly(path_);
}

void BucketFile::ReadAll(std::uint64_t bucket, BinaryInput& in,
                         std::vector<unsigned char>& out) const {
  for (std::size_t b = FirstBlock(bucket); b < blocks_.size() && blocks_[b].bucket == bucket; ++b) {
    const std::size_t at = out.size();
    out.resize(at + blocks_[b].bytes);
    ReadBlock(in, b, out.data() + at);
  }
}

std::size_t BucketFile::BucketBytes(std::uint64_t bucket) const {
  std::size_t bytes = 0;
  for (std::size_t b = FirstBlock(bucket); b < blocks_.size() && blocks_[b].bucket == bucket; ++b)
    bytes += blocks_[b].bytes;
  return bytes;
}

std::size_t BucketFile::FirstBlock(std::uint64_t bucket) const {
  auto b = std::lower_bound(blocks_.begin(), blocks_.end(), bucket,
                            [](const Block& block, std::uint64_t b) { return block.bucket < b; });
  return static_cast<std::size_t>(b - blocks_.begin());
}

DenseRecordFile::DenseRecordFile(const std::string& path, std::size_t recordSize,
                                 std::uint64_t count, std::size_t bucketBytes)
    : recordSize_(recordSize),
      count_(count),
      bucketRecords_(std::max<std::uint64_t>(1, bucketBytes / recordSize)),
      buckets_(path, recordSize, (count + bucketRecords_ - 1) / bucketRecords_, bucketBytes) {}

void DenseRecordFile::Write(const unsigned char* record) {
  const auto key = static_cast<std::uint64_t>(RecordKey(record));
  if (key >= count_)
    throw FileError(buckets_.path() + ": record key " + std::to_string(key) + " is not below " +
                    std::to_string(count_));
  buckets_.Write(key / bucketRecords_, record);
  ++written_;
}

void DenseRecordFile::Close() {
  buckets_.Close();
  if (written_ != count_)
    throw FileError(buckets_.path() + ": " + std::to_string(written_) + " records for " +
                    std::to_string(count_) + " keys");
}

DenseRecordFile::Reader::Reader(const DenseRecordFile& file) : file_(file) {
  detail::OpenWorkInput(in_, file.buckets_.path());
}

void DenseRecordFile::Reader::Load(std::uint64_t bucket) {
  const std::size_t size = file_.recordSize_;
  loaded_ = bucket * file_.bucketRecords_;
  loadedEnd_ = std::min(file_.count_, loaded_ + file_.bucketRecords_);
  bucket_.resize(static_cast<std::size_t>(loadedEnd_ - loaded_) * size);
  std::vector<bool> filled(static_cast<std::size_t>(loadedEnd_ - loaded_));
  file_.buckets_.Read(bucket, in_, scratch_, [&](const unsigned char* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count; at += size) {
      const auto slot = static_cast<std::size_t>(RecordKey(bytes + at)) - loaded_;
      if (filled[slot])
        throw FileError(file_.buckets_.path() + ": record key " + std::to_string(loaded_ + slot) +
                        " came twice");
      filled[slot] = true;
      std::copy(bytes + at, bytes + at + size, bucket_.data() + slot * size);
    }
  });
  // Written as many times as there are keys, none twice: so none is missing.
}

const unsigned char* DenseRecordFile::Reader::Take() {
  if (next_ >= file_.count_) throw FileError(file_.buckets_.path() + ": the work file ends early");
  if (next_ >= loadedEnd_) Load(next_ / file_.bucketRecords_);
  const unsigned char* r =
      bucket_.data() + static_cast<std::size_t>(next_ - loaded_) * file_.recordSize_;
  ++next_;
  return r;
}

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

std::uint64_t GroupHash(const unsigned char* record) {
  std::uint64_t h = LoadU64Le(record) * 0x9E3779B97F4A7C15ULL + LoadU64Le(record + 8);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  h *= 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

}  // namespace

void RecordGroups::Start(std::uint64_t bytes, const std::string& workPath, std::size_t budgetBytes,
                         std::size_t parts) {
  // Room for the bucket's hash table and links beside its records, and for uneven buckets.
  const std::uint64_t perBucket =
      std::max<std::uint64_t>(recordSize_, budgetBytes * recordSize_ / (recordSize_ + 16) * 3 / 4);
  bucketCount_ = std::clamp<std::uint64_t>((bytes + perBucket - 1) / perBucket, 1, 4096);
  own_.recordSize = recordSize_;
  if (bucketCount_ == 1) {
    own_.records.reserve(static_cast<std::size_t>(bytes));
    return;
  }
  for (std::size_t p = 0; p < parts; ++p)
    parts_.push_back(std::make_unique<BucketFile>(p == 0 ? workPath : workPath + std::to_string(p),
                                                  recordSize_, bucketCount_, budgetBytes / parts));
}

std::uint64_t RecordGroups::BucketOf(const unsigned char* record) const {
  // The high half of the hash picks the bucket, the low half the slot within it.
  return ((GroupHash(record) >> 32) * bucketCount_) >> 32;
}

void RecordGroups::Finish(const std::string& workPath, std::uint64_t bytes) {
  if (parts_.empty()) {
    if (own_.records.size() != bytes) detail::WorkFileEndsEarly(workPath);
    return;
  }
  for (auto& part : parts_) part->Close();
  OpenReader(in_);
  std::uint64_t written = 0;
  for (auto& in : in_.parts) written += static_cast<std::uint64_t>(in->size());
  if (written != bytes) detail::WorkFileEndsEarly(workPath);
}

void RecordGroups::OpenReader(Reader& in) const {
  in.parts.clear();
  for (const auto& part : parts_) {
    in.parts.push_back(std::make_unique<BinaryInput>());
    detail::OpenWorkInput(*in.parts.back(), part->path());
  }
}

void RecordGroups::ReadBucket(std::uint64_t bucket, Reader& in,
                              std::vector<unsigned char>& out) const {
  out.clear();
  // Room for the bucket and a little more for the next: growing by steps would leave up to as
  // much again unused.
  std::size_t bytes = 0;
  for (const auto& part : parts_) bytes += part->BucketBytes(bucket);
  if (out.capacity() < bytes) out.reserve(bytes + bytes / 16);
  for (std::size_t p = 0; p < parts_.size(); ++p) parts_[p]->ReadAll(bucket, *in.parts[p], out);
}

RecordGroups::RecordGroups(const std::string& from, const std::string& workPath,
                           std::size_t recordSize, std::size_t budgetBytes)
    : recordSize_(recordSize) {
  BinaryInput in;
  detail::OpenWorkInput(in, from);
  const auto bytes = static_cast<std::uint64_t>(in.size()) / recordSize * recordSize;
  Start(bytes, workPath, budgetBytes, 1);
  constexpr std::size_t kPiece = std::size_t(1) << 20;
  const std::size_t perPiece = std::max<std::size_t>(1, kPiece / recordSize) * recordSize;
  for (std::uint64_t at = 0; at < bytes; at += perPiece) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(perPiece, bytes - at));
    const unsigned char* piece = in.View(static_cast<std::int64_t>(at), n);
    if (piece == nullptr) detail::WorkFileEndsEarly(from);
    if (parts_.empty()) {
      own_.records.insert(own_.records.end(), piece, piece + n);
      continue;
    }
    for (std::size_t r = 0; r < n; r += recordSize)
      parts_[0]->Write(BucketOf(piece + r), piece + r);
  }
  Finish(workPath, bytes);
}

RecordGroups::~RecordGroups() = default;

void RecordGroups::LoadBucket(std::uint64_t bucket, Reader& in, Bucket& out) const {
  out.recordSize = recordSize_;
  if (parts_.empty()) {
    out.records = own_.records;  // the one bucket is in memory already
  } else {
    ReadBucket(bucket, in, out.records);
  }
  Index(out);
}

void RecordGroups::Index(Bucket& out) const {
  const std::size_t n = out.records.size() / recordSize_;
  if (n >= kEnd)
    throw FileError((parts_.empty() ? std::string("work records") : parts_[0]->path()) +
                    ": too many records in one bucket");
  std::size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  out.slots.assign(slots, kEnd);  // a group's number, kEnd for none
  out.groupFirst.clear();
  out.nextInGroup.assign(n, kEnd);
  out.last.clear();  // per group, its last record so far
  const std::size_t mask = slots - 1;
  const unsigned char* records = out.records.data();
  for (std::uint32_t i = 0; i < n; ++i) {
    const unsigned char* record = records + std::size_t(i) * recordSize_;
    for (std::size_t s = GroupHash(record) & mask;; s = (s + 1) & mask) {
      const std::uint32_t g = out.slots[s];
      if (g == kEnd) {
        out.slots[s] = static_cast<std::uint32_t>(out.groupFirst.size());
        out.groupFirst.push_back(i);
        out.last.push_back(i);
        break;
      }
      if (std::memcmp(records + std::size_t(out.groupFirst[g]) * recordSize_, record, 16) == 0) {
        out.nextInGroup[out.last[g]] = i;
        out.last[g] = i;
        break;
      }
    }
  }
  out.nextGroup = 0;
}

bool RecordGroups::Bucket::Next(std::vector<const unsigned char*>& group) {
  group.clear();
  if (nextGroup >= groupFirst.size()) return false;
  for (std::uint32_t i = groupFirst[nextGroup++]; i != kEnd; i = nextInGroup[i])
    group.push_back(records.data() + std::size_t(i) * recordSize);
  return true;
}

bool RecordGroups::Next(std::vector<const unsigned char*>& group) {
  for (;;) {
    if (loaded_ && own_.Next(group)) return true;
    if (nextBucket_ >= bucketCount_) {
      group.clear();
      return false;
    }
    if (!parts_.empty()) ReadBucket(nextBucket_, in_, own_.records);
    ++nextBucket_;
    Index(own_);
    loaded_ = true;
  }
}

}  // namespace vecconv
