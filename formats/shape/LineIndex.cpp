// Line index for line references: sorted identifiers in memory, coordinates on disk.
#include "formats/shape/LineIndex.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

LineIndex::LineIndex(std::string coordsPath) : coordsPath_(std::move(coordsPath)) {
  coordsOut_.Open(coordsPath_);
}

// Each point takes 16 bytes, x then y, so after a first line of 3 points the next one starts at
// byte 48. Only the identifier, point count and offset stay in memory.
void LineIndex::Add(std::int32_t id, std::span<const double> xy) {
  std::size_t points = xy.size() / 2;
  buffer_.resize(16 * points);
  for (std::size_t i = 0; i < 2 * points; ++i) StoreF64Le(buffer_.data() + 8 * i, xy[i]);
  coordsOut_.Write(buffer_.data(), buffer_.size());
  entries_.push_back({id, static_cast<std::int32_t>(points), nextOffset_});
  nextOffset_ += static_cast<std::int64_t>(buffer_.size());
}

// Call once after the last Add and before AppendPoints, which needs the entries sorted and the
// coordinate file closed for writing and reopened for reading.
void LineIndex::Finish() {
  coordsOut_.Close();
  // Stable, so that among lines of one identifier the first in the file stays first.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.id < b.id; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const Entry& a, const Entry& b) { return a.id == b.id; }),
                 entries_.end());
  if (!coordsIn_.Open(coordsPath_)) throw FileError(coordsPath_ + ": cannot open the file");
  built_ = true;
}

bool LineIndex::AppendPoints(std::int32_t reference, std::vector<double>& xy) {
  // Widened first, because the smallest 32-bit value has no positive counterpart in 32 bits.
  std::int64_t wanted = std::llabs(static_cast<long long>(reference));
  auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                             [](const Entry& e, std::int64_t id) { return e.id < id; });
  if (it == entries_.end() || it->id != wanted) return false;
  auto points = static_cast<std::size_t>(it->count);
  buffer_.resize(16 * points);
  if (points > 0) coordsIn_.Read(it->offset, buffer_.size(), buffer_.data());
  std::size_t base = xy.size();
  xy.resize(base + 2 * points);
  for (std::size_t i = 0; i < points; ++i) {
    // For 3 points reversed, stored points 0, 1, 2 land in places 2, 1, 0, with x still before y.
    std::size_t k = reference < 0 ? points - 1 - i : i;
    xy[base + 2 * k] = LoadF64Le(buffer_.data() + 16 * i);
    xy[base + 2 * k + 1] = LoadF64Le(buffer_.data() + 16 * i + 8);
  }
  return true;
}

}  // namespace vecconv
