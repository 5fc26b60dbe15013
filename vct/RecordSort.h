// Sorting work files of fixed-size records that may not fit in memory: the indexes of the hub
// reader (attribute rows out of id order, lines by id) and the topology graph's edges; and
// records numbered densely put in the order of their numbers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/Pipeline.h"
#include "platform/TextFile.h"

namespace vecconv {

// The signed 64-bit little-endian key at the start of a record.
std::int64_t RecordKey(const unsigned char* record);
void StoreRecordKey(unsigned char* record, std::int64_t key);

namespace detail {

// The merge reads every run through buffers that together hold about this much.
inline constexpr std::size_t kMergeBytes = std::size_t(8) << 20;

void OpenWorkInput(BinaryInput& in, const std::string& path);
[[noreturn]] void WorkFileEndsEarly(const std::string& path);
void RemoveWorkFile(const std::string& path);

template <typename Key>
struct RunEntry {
  Key key;
  std::uint32_t index;
};

// A run's records in sorted order, as indexes into the run: by `prefix` (a value that orders
// records as `less` does where it differs), then by `less`, then by their place in the run.
template <typename Less, typename Prefix, typename Key>
void SortRun(const unsigned char* run, std::size_t n, std::size_t recordSize, Less&& less,
             Prefix&& prefix, std::vector<RunEntry<Key>>& order) {
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = {prefix(run + i * recordSize), static_cast<std::uint32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.key != b.key) return a.key < b.key;
    const unsigned char* ra = run + std::size_t(a.index) * recordSize;
    const unsigned char* rb = run + std::size_t(b.index) * recordSize;
    if (less(ra, rb)) return true;
    return !less(rb, ra) && a.index < b.index;
  });
}

}  // namespace detail

// Writes the records of `from` (recordSize bytes each) to `to` sorted by `less` (true when the
// first record goes before the second), holding at most runRecords records in memory: sorted
// runs go to a work file beside `to` and are merged. `prefix` maps a record to a value (a
// number or a pair of them: its leading words) that orders records as `less` does wherever the
// values differ, so that most comparisons touch no record. Records that tie keep the order of
// `from`. `visit` sees each record with its index as it is written; with `to` empty the records
// only go to `visit` (the runs' work file is then named after `from`). Throws FileError.
template <typename Less, typename Prefix, typename Visit>
void SortRecordFileBy(const std::string& from, const std::string& to, std::size_t recordSize,
                      std::size_t runRecords, Less less, Prefix prefix, Visit&& visit) {
  using Key = decltype(prefix(static_cast<const unsigned char*>(nullptr)));
  // A run and its order together take the room of runRecords records.
  runRecords = runRecords * recordSize / (recordSize + sizeof(detail::RunEntry<Key>));
  runRecords = std::clamp<std::size_t>(runRecords, 1, 0xFFFFFFFFu);
  auto in = std::make_unique<BinaryInput>();
  detail::OpenWorkInput(*in, from);
  const std::int64_t total = in->size() / static_cast<std::int64_t>(recordSize);
  const bool oneRun = total <= static_cast<std::int64_t>(runRecords);
  const bool keep = !to.empty();
  const std::string runsPath = (keep ? to : from) + ".runs";
  std::vector<std::int64_t> runStarts;  // record index of each run, then the total
  {
    OutputFile out;
    if (!oneRun || keep) out.Open(oneRun ? to : runsPath);
    std::vector<detail::RunEntry<Key>> order;
    std::vector<unsigned char> sorted;
    for (std::int64_t first = 0; first < total; first += static_cast<std::int64_t>(runRecords)) {
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(runRecords, total - first));
      // Sorted where the input holds them: the run is in memory once, and once more as written.
      const unsigned char* run =
          in->View(first * static_cast<std::int64_t>(recordSize), n * recordSize);
      if (run == nullptr) detail::WorkFileEndsEarly(from);
      detail::SortRun(run, n, recordSize, less, prefix, order);
      // Gathered in pieces: one large write each, and little room beside the run.
      constexpr std::size_t kPiece = std::size_t(256) << 10;
      const std::size_t perPiece = std::max<std::size_t>(1, kPiece / recordSize);
      sorted.resize(std::min(n, perPiece) * recordSize);
      for (std::size_t i = 0; i < n; i += perPiece) {
        const std::size_t m = std::min(perPiece, n - i);
        for (std::size_t k = 0; k < m; ++k) {
          const unsigned char* record = run + std::size_t(order[i + k].index) * recordSize;
          std::copy(record, record + recordSize, sorted.data() + k * recordSize);
          if (oneRun) visit(static_cast<std::int64_t>(i + k), record);
        }
        if (out.IsOpen()) out.Write(sorted.data(), m * recordSize);
      }
      runStarts.push_back(first);
    }
    if (out.IsOpen()) out.Close();
    runStarts.push_back(total);
  }
  in.reset();  // its window held a whole run
  if (oneRun) return;

  // The merge: a buffer of records per run, the smallest first, the earlier run on a tie.
  const std::size_t runs = runStarts.size() - 1;
  const std::size_t chunk =
      std::clamp<std::size_t>(detail::kMergeBytes / recordSize / runs, 16, 8192);
  struct RunCursor {
    std::int64_t next = 0, end = 0;  // records not yet buffered
    std::vector<unsigned char> buffer;
    std::size_t pos = 0, size = 0;
    Key prefix{};  // of the current record
    const unsigned char* record(std::size_t size) const { return buffer.data() + pos * size; }
  };
  std::vector<RunCursor> cursors(runs);
  BinaryInput runsIn;
  detail::OpenWorkInput(runsIn, runsPath);
  auto refill = [&](RunCursor& c) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(chunk, c.end - c.next));
    c.buffer.resize(n * recordSize);
    if (n > 0)
      runsIn.Read(c.next * static_cast<std::int64_t>(recordSize), c.buffer.size(), c.buffer.data());
    c.next += static_cast<std::int64_t>(n);
    c.pos = 0;
    c.size = n;
    return n > 0;
  };
  auto later = [&](std::uint32_t a, std::uint32_t b) {
    const RunCursor& ca = cursors[a];
    const RunCursor& cb = cursors[b];
    if (ca.prefix != cb.prefix) return cb.prefix < ca.prefix;
    const unsigned char* ra = ca.record(recordSize);
    const unsigned char* rb = cb.record(recordSize);
    if (less(rb, ra)) return true;
    return !less(ra, rb) && a > b;
  };
  std::vector<std::uint32_t> heap;
  for (std::size_t r = 0; r < runs; ++r) {
    cursors[r].next = runStarts[r];
    cursors[r].end = runStarts[r + 1];
    if (refill(cursors[r])) {
      cursors[r].prefix = prefix(cursors[r].record(recordSize));
      heap.push_back(static_cast<std::uint32_t>(r));
    }
  }
  std::make_heap(heap.begin(), heap.end(), later);
  OutputFile out;
  if (keep) out.Open(to);
  std::int64_t index = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    RunCursor& c = cursors[heap.back()];
    const unsigned char* record = c.record(recordSize);
    if (keep) out.Write(record, recordSize);
    visit(index, record);
    ++index;
    if (++c.pos < c.size || refill(c)) {
      c.prefix = prefix(c.record(recordSize));
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  if (keep) out.Close();
  runsIn.Close();
  detail::RemoveWorkFile(runsPath);
}

// Sorted by `less` alone, without a prefix.
template <typename Less>
void SortRecordFile(const std::string& from, const std::string& to, std::size_t recordSize,
                    std::size_t runRecords, Less less) {
  SortRecordFileBy(
      from, to, recordSize, runRecords, less, [](const unsigned char*) { return std::uint64_t(0); },
      [](std::int64_t, const unsigned char*) {});
}

// Sorted by the key, records of one key in the order of `from`.
template <typename Visit>
void SortRecordFileByKey(const std::string& from, const std::string& to, std::size_t recordSize,
                         std::size_t runRecords, Visit&& visit) {
  // The key with its sign bit turned orders as the signed key; ties go by position.
  SortRecordFileBy(
      from, to, recordSize, runRecords,
      [](const unsigned char*, const unsigned char*) { return false; },
      [](const unsigned char* r) {
        return static_cast<std::uint64_t>(RecordKey(r)) ^ (std::uint64_t(1) << 63);
      },
      visit);
}

inline void SortRecordFileByKey(const std::string& from, const std::string& to,
                                std::size_t recordSize, std::size_t runRecords) {
  SortRecordFileByKey(from, to, recordSize, runRecords, [](std::int64_t, const unsigned char*) {});
}

// Records dealt out to numbered buckets, each bucket's in blocks of one file, and read back a
// bucket at a time in the order they were written: the part that placing by dense keys and
// grouping by hash share. The pending blocks of all buckets together hold about pendingBytes.
class BucketFile {
 public:
  BucketFile(const std::string& path, std::size_t recordSize, std::uint64_t buckets,
             std::size_t pendingBytes);
  ~BucketFile();  // removes the file
  BucketFile(const BucketFile&) = delete;
  BucketFile& operator=(const BucketFile&) = delete;

  const std::string& path() const { return path_; }
  void Write(std::uint64_t bucket, const unsigned char* record) {
    std::vector<unsigned char>& block = pending_[bucket];
    if (block.capacity() == 0) block.reserve(blockBytes_);
    block.insert(block.end(), record, record + recordSize_);
    if (block.size() >= blockBytes_) Spill(bucket);
  }
  // After the last Write.
  void Close();
  // The bucket's records block by block, through `in` (open on path()) and `scratch`:
  // visit(bytes, size), the bytes valid during the call.
  template <typename Visit>
  void Read(std::uint64_t bucket, BinaryInput& in, std::vector<unsigned char>& scratch,
            Visit&& visit) const {
    for (std::size_t b = FirstBlock(bucket); b < blocks_.size() && blocks_[b].bucket == bucket;
         ++b) {
      scratch.resize(blocks_[b].bytes);
      ReadBlock(in, b, scratch.data());
      visit(scratch.data(), blocks_[b].bytes);
    }
  }
  // The bucket's records appended to `out`.
  void ReadAll(std::uint64_t bucket, BinaryInput& in, std::vector<unsigned char>& out) const;
  std::size_t BucketBytes(std::uint64_t bucket) const;

 private:
  struct Block {
    std::uint64_t bucket;
    std::int64_t offset;
    std::size_t bytes;
  };
  void Spill(std::uint64_t bucket);
  // Exactly the block's bytes: a bucket's blocks lie apart, and reading ahead would read the
  // blocks of the others.
  void ReadBlock(BinaryInput& in, std::size_t block, unsigned char* out) const;
  std::size_t FirstBlock(std::uint64_t bucket) const;
  std::string path_;
  std::size_t recordSize_, blockBytes_;
  OutputFile out_;
  std::vector<std::vector<unsigned char>> pending_;  // per bucket
  std::vector<Block> blocks_;                        // as written, by bucket once closed
};

// Records whose keys are the numbers 0 to count - 1, each once, written in any order and read
// back in the order of their keys: they are dealt out to buckets of consecutive keys as they
// come and each bucket is put in place in memory, which costs no comparison and one pass over
// the records less than a sort. Memory holds about `bucketBytes` while writing (the buckets'
// pending blocks) and while reading (one bucket). Throws FileError.
class DenseRecordFile {
 public:
  DenseRecordFile(const std::string& path, std::size_t recordSize, std::uint64_t count,
                  std::size_t bucketBytes);

  void Write(const unsigned char* record);
  // After the last Write: every key must have come.
  void Close();

  // The records in key order, front to back; several readers may follow each other.
  class Reader {
   public:
    explicit Reader(const DenseRecordFile& file);
    // The next record, valid until the next call; throws FileError after the last.
    const unsigned char* Take();

   private:
    void Load(std::uint64_t bucket);
    const DenseRecordFile& file_;
    BinaryInput in_;
    std::vector<unsigned char> bucket_, scratch_;
    std::uint64_t next_ = 0, loaded_ = 0, loadedEnd_ = 0;
  };

 private:
  std::size_t recordSize_;
  std::uint64_t count_, bucketRecords_, written_ = 0;
  BucketFile buckets_;
};

// The records of a work file in groups of equal first 16 bytes, each group's records in the
// order of the file; the groups in no particular order. The records are dealt out by a hash of
// those bytes to buckets that fit in budgetBytes (a bucket grows past it only where one group
// does) and each bucket is grouped in memory by a hash table: one pass out and one back, no
// comparison sort. `from` may be removed once constructed. Throws FileError.
class RecordGroups {
 public:
  RecordGroups(const std::string& from, const std::string& workPath, std::size_t recordSize,
               std::size_t budgetBytes);
  // The same for `count` records made by fill(add), which calls add(record) for each in order:
  // records that can be made again from smaller ones need no work file of their own.
  template <typename Fill>
  RecordGroups(std::uint64_t count, const std::string& workPath, std::size_t recordSize,
               std::size_t budgetBytes, Fill&& fill)
      : RecordGroups(count, workPath, recordSize, budgetBytes, 1,
                     [&](std::size_t, auto&& add) { fill(add); }) {}
  // The same, the records made in `parts` pieces that follow each other in the order of their
  // numbers: fill(part, add) makes those of one. Where the records need a bucket file, each
  // piece is made on a thread of its own into a bucket file of its own, on its share of the
  // budget; a bucket is then read from the pieces in order.
  template <typename Fill>
  RecordGroups(std::uint64_t count, const std::string& workPath, std::size_t recordSize,
               std::size_t budgetBytes, std::size_t parts, Fill&& fill)
      : recordSize_(recordSize) {
    parts = std::max<std::size_t>(parts, 1);
    Start(count * recordSize, workPath, budgetBytes, parts);
    if (parts_.empty()) {
      for (std::size_t p = 0; p < parts; ++p)
        fill(p, [&](const unsigned char* record) {
          own_.records.insert(own_.records.end(), record, record + recordSize_);
        });
    } else if (parts_.size() == 1) {
      fill(std::size_t(0),
           [&](const unsigned char* record) { parts_[0]->Write(BucketOf(record), record); });
    } else {
      std::vector<std::exception_ptr> errors(parts_.size());
      {
        ThreadGroup threads;
        for (std::size_t p = 0; p < parts_.size(); ++p)
          threads.Start([&, p] {
            try {
              BucketFile& out = *parts_[p];
              fill(p, [&](const unsigned char* record) { out.Write(BucketOf(record), record); });
            } catch (...) {
              errors[p] = std::current_exception();
            }
          });
      }
      for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    }
    Finish(workPath, count * recordSize);
  }
  ~RecordGroups();
  RecordGroups(const RecordGroups&) = delete;
  RecordGroups& operator=(const RecordGroups&) = delete;

  // The next group's records, valid until the next call; false after the last.
  bool Next(std::vector<const unsigned char*>& group);

  // The groups of one bucket, for taking the buckets on several threads in place of Next.
  class Bucket {
   public:
    // The next group's records, valid until the bucket is loaded again; false after the last.
    bool Next(std::vector<const unsigned char*>& group);

   private:
    friend class RecordGroups;
    std::size_t recordSize = 0;
    std::vector<unsigned char> records;
    // In order of first sight: first record, and per record the next of its group (kEnd after
    // the last).
    std::vector<std::uint32_t> groupFirst, nextInGroup, slots, last;
    std::size_t nextGroup = 0;
  };
  // One thread's inputs on the bucket files.
  class Reader {
    friend class RecordGroups;
    std::vector<std::unique_ptr<BinaryInput>> parts;
  };
  std::uint64_t bucketCount() const { return bucketCount_; }
  // Several threads may load different buckets at once, each through a Reader of its own.
  void OpenReader(Reader& in) const;
  void LoadBucket(std::uint64_t bucket, Reader& in, Bucket& out) const;

 private:
  // Picks the buckets for `bytes` of records: a bucket file per part, or none when one bucket
  // holds all.
  void Start(std::uint64_t bytes, const std::string& workPath, std::size_t budgetBytes,
             std::size_t parts);
  std::uint64_t BucketOf(const unsigned char* record) const;
  // After the last record: checks that `bytes` came.
  void Finish(const std::string& workPath, std::uint64_t bytes);
  void ReadBucket(std::uint64_t bucket, Reader& in, std::vector<unsigned char>& out) const;
  // Groups the records in `out`.
  void Index(Bucket& out) const;
  std::size_t recordSize_;
  std::vector<std::unique_ptr<BucketFile>> parts_;  // none when one bucket holds all
  Reader in_;
  std::uint64_t bucketCount_ = 1, nextBucket_ = 0;
  Bucket own_;  // Next's
  bool loaded_ = false;
};

}  // namespace vecconv
