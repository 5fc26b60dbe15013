// Line store: sorted ids in memory, coordinates on disk.
#include "vct/LineStore.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

LineStore::LineStore(std::string coordsPath) : coordsPath_(std::move(coordsPath)) {
  coordsOut_.Open(coordsPath_);
}

void LineStore::Add(const StoredLine& line) {
  buffer_.resize(8 * line.coords.size());
  for (std::size_t i = 0; i < line.coords.size(); ++i)
    StoreF64Le(buffer_.data() + 8 * i, line.coords[i]);
  coordsOut_.Write(buffer_.data(), buffer_.size());
  entries_.push_back({line.id, line.lineType, static_cast<std::int64_t>(line.coords.size()),
                      nextOffset_, line.fromNode, line.toNode, line.leftPolygon,
                      line.rightPolygon});
  nextOffset_ += static_cast<std::int64_t>(buffer_.size());
}

void LineStore::Finish() {
  coordsOut_.Close();
  // Stable, so that among lines of one id the first in the file stays first.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                 entries_.end());
  if (!coordsIn_.Open(coordsPath_)) throw FileError(coordsPath_ + ": cannot open the work file");
}

bool LineStore::Find(long id, StoredLine& line) {
  if (id < 0) id = -id;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& e, long v) { return e.id < v; });
  if (it == entries_.end() || it->id != id) return false;
  line.id = it->id;
  line.lineType = it->lineType;
  line.fromNode = it->fromNode;
  line.toNode = it->toNode;
  line.leftPolygon = it->leftPolygon;
  line.rightPolygon = it->rightPolygon;
  auto count = static_cast<std::size_t>(it->count);
  line.coords.resize(count);
  if (count == 0) return true;
  buffer_.resize(8 * count);
  coordsIn_.Read(it->offset, buffer_.size(), buffer_.data());
  for (std::size_t i = 0; i < count; ++i) line.coords[i] = LoadF64Le(buffer_.data() + 8 * i);
  return true;
}

}  // namespace vecconv
