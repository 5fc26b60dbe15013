// Line store: entries and coordinates on disk, a sparse index of the ids in memory.
#include "vct/LineStore.h"

#include <algorithm>
#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "vct/RecordSort.h"

namespace vecconv {

namespace {

// An entry: id, line type, count of values, offset of the first value, the four node and
// polygon ids; eight bytes each.
constexpr std::size_t kEntry = 64;
// Every stride-th id is kept: a lookup reads at most one stride of entries (4 KiB).
constexpr std::size_t kStride = 63;

void StoreI64(unsigned char* p, std::int64_t v) {
  StoreU64Le(p, static_cast<std::uint64_t>(v));
}

std::int64_t LoadI64(const unsigned char* p) {
  return static_cast<std::int64_t>(LoadU64Le(p));
}

}  // namespace

LineStore::LineStore(std::string coordsPath, std::size_t runRecords)
    : coordsPath_(std::move(coordsPath)),
      entriesPath_(coordsPath_ + ".ids"),
      runRecords_(runRecords) {
  coordsOut_.Open(coordsPath_);
  entriesOut_.Open(entriesPath_);
}

void LineStore::Add(const StoredLine& line) {
  buffer_.resize(8 * line.coords.size());
  for (std::size_t i = 0; i < line.coords.size(); ++i)
    StoreF64Le(buffer_.data() + 8 * i, line.coords[i]);
  coordsOut_.Write(buffer_.data(), buffer_.size());
  unsigned char entry[kEntry];
  StoreRecordKey(entry, line.id);
  StoreI64(entry + 8, line.lineType);
  StoreI64(entry + 16, static_cast<std::int64_t>(line.coords.size()));
  StoreI64(entry + 24, nextOffset_);
  StoreI64(entry + 32, line.fromNode);
  StoreI64(entry + 40, line.toNode);
  StoreI64(entry + 48, line.leftPolygon);
  StoreI64(entry + 56, line.rightPolygon);
  entriesOut_.Write(entry, kEntry);
  nextOffset_ += static_cast<std::int64_t>(buffer_.size());
  if (count_ > 0 && line.id < lastId_) ordered_ = false;
  if (ordered_ && static_cast<std::size_t>(count_) % kStride == 0) marks_.push_back(line.id);
  lastId_ = line.id;
  ++count_;
}

void LineStore::Finish() {
  coordsOut_.Close();
  entriesOut_.Close();
  if (!ordered_) {
    // Stable, so that among lines of one id the first in the file stays first.
    marks_.clear();
    const std::string sorted = entriesPath_ + ".sorted";
    SortRecordFileByKey(entriesPath_, sorted, kEntry, runRecords_,
                        [&](std::int64_t index, const unsigned char* entry) {
                          if (static_cast<std::size_t>(index) % kStride == 0)
                            marks_.push_back(static_cast<long>(RecordKey(entry)));
                        });
    std::remove(entriesPath_.c_str());
    entriesPath_ = sorted;
  }
  if (!coordsIn_.Open(coordsPath_)) throw FileError(coordsPath_ + ": cannot open the work file");
  if (!entriesIn_.Open(entriesPath_)) throw FileError(entriesPath_ + ": cannot open the work file");
}

bool LineStore::Find(long id, StoredLine& line) {
  if (id < 0) id = -id;
  if (count_ == 0) return false;
  // The first entry of the id lies after the last kept id below it and no further than the
  // next kept one.
  auto it = std::lower_bound(marks_.begin(), marks_.end(), id);
  std::size_t k = it == marks_.begin() ? 0 : static_cast<std::size_t>(it - marks_.begin()) - 1;
  std::int64_t first = static_cast<std::int64_t>(k * kStride);
  std::size_t n = static_cast<std::size_t>(
      std::min<std::int64_t>(count_ - first, static_cast<std::int64_t>(kStride) + 1));
  const unsigned char* entries = entriesIn_.View(first * std::int64_t(kEntry), n * kEntry);
  if (entries == nullptr) throw FormatError(entriesPath_, 0, "the work file is cut short");
  const unsigned char* entry = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t entryId = RecordKey(entries + i * kEntry);
    if (entryId < id) continue;
    if (entryId == id) entry = entries + i * kEntry;
    break;
  }
  if (entry == nullptr) return false;
  line.id = static_cast<long>(RecordKey(entry));
  line.lineType = static_cast<int>(LoadI64(entry + 8));
  auto count = static_cast<std::size_t>(LoadI64(entry + 16));
  std::int64_t offset = LoadI64(entry + 24);
  line.fromNode = static_cast<long>(LoadI64(entry + 32));
  line.toNode = static_cast<long>(LoadI64(entry + 40));
  line.leftPolygon = static_cast<long>(LoadI64(entry + 48));
  line.rightPolygon = static_cast<long>(LoadI64(entry + 56));
  line.coords.resize(count);
  if (count == 0) return true;
  buffer_.resize(8 * count);
  coordsIn_.Read(offset, buffer_.size(), buffer_.data());
  for (std::size_t i = 0; i < count; ++i) line.coords[i] = LoadF64Le(buffer_.data() + 8 * i);
  return true;
}

}  // namespace vecconv
