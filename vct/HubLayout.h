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

struct HubSectionStart {
  std::int64_t offset = 0;
  long line = 0;  // lines before it
};

// Consecutive feature records of one layer in one section, as a reader's walk meets them.
struct HubFeatureRun {
  std::int64_t offset = 0;  // where the walk stands before the first record
  long line = 0;            // lines before that place
  int section = 0;
  int layer = -1;  // the layer the code names, as the reader resolves it; -1: none
  long count = 0;
  long unknownLineTypes = 0;  // line records whose type is not 1 to 4 or 100
  long maxId = 0;             // the greatest id of its records
};

struct HubLayout {
  std::size_t stride = 0;
  std::vector<HubSectionStart> lineSections;               // the line after each LineBegin line
  std::unordered_map<std::string, HubTableLayout> tables;  // by the name a reader reads
  bool runsKnown = false;
  std::vector<HubFeatureRun> runs;  // in file order
};

// Adds one record to `runs` as a reader's walk meets it: a run goes on while the layer and the
// section stay the same.
inline void AddToRuns(std::vector<HubFeatureRun>& runs, const HubFeatureRun& start, long records,
                      long unknownLineTypes, long maxId) {
  if (!runs.empty() && runs.back().layer == start.layer && runs.back().section == start.section) {
    runs.back().count += records;
    runs.back().unknownLineTypes += unknownLineTypes;
    if (maxId > runs.back().maxId) runs.back().maxId = maxId;
    return;
  }
  runs.push_back(start);
  runs.back().count = records;
  runs.back().unknownLineTypes = unknownLineTypes;
  runs.back().maxId = maxId;
}

// Line types a reader knows: 1 to 4 and 100 (made of other lines).
inline bool IsHubLineType(int type) {
  return (type >= 1 && type <= 4) || type == 100;
}

// Remembers the layout of the complete file at `path` as it stands now (size, time, inode).
void RememberHubLayout(const std::string& path, HubLayout layout);
// The layout remembered for `path` when the file is still the one written; null otherwise.
std::shared_ptr<const HubLayout> RecallHubLayout(const std::string& path);

}  // namespace vecconv
