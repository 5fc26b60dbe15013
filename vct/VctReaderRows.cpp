// The rows of a table in id order walked ahead of the features on a thread of their own: the
// caller matches each feature's id against the places the walk gives, in file order.
#include <algorithm>
#include <exception>
#include <iterator>

#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace vecconv {

namespace {

// Blocks of places in flight: enough to keep the walk ahead of the caller.
constexpr std::size_t kAheadBlocks = 4;

}  // namespace

struct VctReader::RowsAhead {
  struct Entry {
    long id;
    std::uint32_t length;
    std::int64_t offset;  // of the values
  };
  struct Block {
    std::vector<Entry> entries;
    std::size_t count = 0;
    bool end = false;     // no block follows
    bool failed = false;  // the walk stopped at an error: the caller's own lookup meets it
  };

  RowsAhead(const RowTable& t, std::int64_t from, std::size_t rows)
      : table(&t), start(from), blockRows(rows) {}
  ~RowsAhead() {
    pipe.Stop();
    thread.Join();
  }

  const RowTable* table;
  std::int64_t start;  // where the walk begins: a kept row's line
  std::size_t blockRows;
  BlockPipe<Block> pipe{kAheadBlocks};
  Block* current = nullptr;
  std::size_t next = 0;
  long lastId = 0;      // the id last asked for: an id below it is looked up as before
  bool broken = false;  // the walk failed: every lookup as before
  long elsewhere = 0;   // lookups of other tables since the last one of this table
  ThreadGroup thread;
};

void VctReader::StopRowsAhead::operator()(RowsAhead* ahead) const {
  delete ahead;
}

void VctReader::WalkRowsAhead(bool on, std::size_t blockRows) {
  rowsAheadOn_ = on;
  rowsAheadBlock_ = std::max<std::size_t>(blockRows, 1);
  if (!on) rowsAhead_.reset();
}

bool VctReader::LocateRow(const LayerEntry& layer, long id, std::string_view& values,
                          VctRowPlace& place) {
  place = VctRowPlace();
  RowTable* rows = RowsOf(layer);
  if (rows == nullptr) return false;
  if (rowsAheadOn_ && rows->ordered) {
    bool known = false;
    const bool found = FindAheadRow(*rows, id, place, known);
    if (known) return found;
  }
  return rows->ordered ? FindOrderedRow(*rows, id, values) : FindSortedRow(*rows, id, values);
}

// On the walk's thread, with a file of its own: the rows from the start on, read as RowAt reads
// them for the caller.
void VctReader::WalkAhead(RowsAhead& a) const {
  BinaryInput file;
  const bool open = file.Open(path_);
  std::int64_t offset = a.start, next = 0, valuesOffset = 0;
  long id = 0;
  std::string_view values;
  for (;;) {
    RowsAhead::Block* block = a.pipe.Acquire();
    if (block == nullptr) return;
    block->count = 0;
    block->end = !open;
    block->failed = !open;
    if (block->entries.size() < a.blockRows) block->entries.resize(a.blockRows);
    try {
      while (open && block->count < a.blockRows) {
        if (!RowAt(file, offset, next, id, values, valuesOffset)) {
          block->end = true;
          break;
        }
        block->entries[block->count++] = {id, static_cast<std::uint32_t>(values.size()),
                                          valuesOffset};
        offset = next;
      }
    } catch (...) {
      block->end = block->failed = true;
    }
    const bool end = block->end;
    a.pipe.Send(block);
    if (end) return;
  }
}

// `known`: the walk could tell (true: the place of the first row of the id; false: no row).
// Otherwise the caller looks the row up as without the walk.
bool VctReader::FindAheadRow(const RowTable& t, long id, VctRowPlace& place, bool& known) {
  known = false;
  RowsAhead* a = rowsAhead_.get();
  if (a != nullptr && a->table != &t) {
    // After a block's worth of lookups in a row in another table the walk moves to it: a hub
    // whose layers take turns keeps one walk, a hub of layer after layer moves it once for each.
    if (++a->elsewhere < static_cast<long>(a->blockRows)) return false;
    rowsAhead_.reset();
    a = nullptr;
  }
  if (a == nullptr) {
    if (t.marks.empty()) return false;
    // From the last kept row below the id, as the cursor would start.
    auto it = std::lower_bound(t.marks.begin(), t.marks.end(), id,
                               [](const RowMark& m, long v) { return m.id < v; });
    const RowMark& from = it == t.marks.begin() ? *it : *std::prev(it);
    rowsAhead_.reset(new RowsAhead(t, from.offset, rowsAheadBlock_));
    a = rowsAhead_.get();
    a->lastId = id;
    a->thread.Start([this, a] { WalkAhead(*a); });
  }
  a->elsewhere = 0;
  if (a->broken || id < a->lastId) return false;
  a->lastId = id;
  for (;;) {
    RowsAhead::Block* block = a->current;
    if (block != nullptr && a->next < block->count) {
      const RowsAhead::Entry& e = block->entries[a->next];
      if (e.id < id) {
        ++a->next;
        continue;
      }
      // Not passed: the next feature of this id finds the same row, the first of its id.
      known = true;
      if (e.id != id) return false;
      place = {e.offset, e.length};
      return true;
    }
    if (block != nullptr && block->end) {
      a->broken = block->failed;
      known = !block->failed;
      return false;
    }
    if (block != nullptr) a->pipe.Release(block);
    std::size_t sequence = 0;
    a->current = a->pipe.Receive(sequence);
    a->next = 0;
    if (a->current == nullptr) {
      a->broken = true;
      return false;
    }
  }
}

}  // namespace vecconv
