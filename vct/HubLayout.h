// What the writer of a hub knows about it when it is complete: where its line sections start
// and where each table's rows stand. Kept for this process only, so that a hub it has just
// written (the driver's source -> hub -> target) is not scanned again by its reader; a file that
// changed since, or any other hub, is always scanned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vecconv {

// Every this many rows of a table in id order, one is kept to find the others by.
constexpr std::size_t kHubRowStride = 256;

struct HubRowMark {
  long id = 0;
  std::int64_t offset = 0;  // of the row's line
  long index = 0;           // among the table's rows
};

struct HubTableLayout {
  std::vector<std::int64_t> blocks;  // where each block's rows begin
  long count = 0;
  bool ordered = true;  // ids never decrease
  long lastId = 0;
  std::vector<HubRowMark> marks;  // ordered: rows 0, stride, 2 stride, ...
};

struct HubLayout {
  std::size_t stride = 0;
  std::vector<std::int64_t> lineSections;                  // the line after each LineBegin line
  std::unordered_map<std::string, HubTableLayout> tables;  // by the name a reader reads
};

// Remembers the layout of the complete file at `path` as it stands now (size, time, inode).
void RememberHubLayout(const std::string& path, HubLayout layout);
// The layout remembered for `path` when the file is still the one written; null otherwise.
std::shared_ptr<const HubLayout> RecallHubLayout(const std::string& path);

}  // namespace vecconv
