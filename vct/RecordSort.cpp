// External merge sort of fixed-size records: runs sorted in memory, then one k-way merge.
#include "vct/RecordSort.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/BinaryInput.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/TextFile.h"

namespace vecconv {

std::int64_t RecordKey(const unsigned char* record) {
  return static_cast<std::int64_t>(LoadU64Le(record));
}

void StoreRecordKey(unsigned char* record, std::int64_t key) {
  StoreU64Le(record, static_cast<std::uint64_t>(key));
}

namespace {

// The merge reads every run through buffers that together hold about this much.
constexpr std::size_t kMergeBytes = std::size_t(8) << 20;

bool KeyLess(const unsigned char* a, const unsigned char* b) {
  return RecordKey(a) < RecordKey(b);
}

void OpenInput(BinaryInput& in, const std::string& path) {
  if (!in.Open(path)) throw FileError(path + ": cannot open the work file");
}

}  // namespace

void SortRecordFile(
    const std::string& from, const std::string& to, std::size_t recordSize, std::size_t runRecords,
    const std::function<void(std::int64_t index, const unsigned char* record)>& visit,
    RecordLess less) {
  // Records of one key keep their order; an order of the caller's says what ties may swap.
  const bool stable = less == nullptr;
  if (less == nullptr) less = KeyLess;
  runRecords = std::max<std::size_t>(runRecords, 1);
  auto in = std::make_unique<BinaryInput>();
  OpenInput(*in, from);
  const std::int64_t total = in->size() / static_cast<std::int64_t>(recordSize);
  const bool oneRun = total <= static_cast<std::int64_t>(runRecords);
  const std::string runsPath = to + ".runs";
  std::vector<std::int64_t> runStarts;  // record index of each run, then the total
  {
    OutputFile out(oneRun ? to : runsPath);
    std::vector<std::uint32_t> order;
    for (std::int64_t first = 0; first < total; first += static_cast<std::int64_t>(runRecords)) {
      std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(runRecords, total - first));
      // Sorted where the input holds them: the run is in memory once.
      const unsigned char* run =
          in->View(first * static_cast<std::int64_t>(recordSize), n * recordSize);
      if (run == nullptr) throw FileError(from + ": the work file ends early");
      order.resize(n);
      std::iota(order.begin(), order.end(), 0u);
      auto before = [&](std::uint32_t a, std::uint32_t b) {
        return less(run + std::size_t(a) * recordSize, run + std::size_t(b) * recordSize);
      };
      if (stable) {
        std::stable_sort(order.begin(), order.end(), before);
      } else {
        std::sort(order.begin(), order.end(), before);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* record = run + std::size_t(order[i]) * recordSize;
        out.Write(record, recordSize);
        if (oneRun && visit) visit(static_cast<std::int64_t>(i), record);
      }
      runStarts.push_back(first);
    }
    out.Close();
    runStarts.push_back(total);
  }
  in.reset();  // its window held a whole run
  if (oneRun) return;

  // The merge: a buffer of records per run, the smallest key first, the earlier run on a tie.
  const std::size_t runs = runStarts.size() - 1;
  const std::size_t chunk = std::clamp<std::size_t>(kMergeBytes / recordSize / runs, 16, 4096);
  struct RunCursor {
    std::int64_t next = 0, end = 0;  // records not yet buffered
    std::vector<unsigned char> buffer;
    std::size_t pos = 0, size = 0;
    const unsigned char* record(std::size_t recordSize) const {
      return buffer.data() + pos * recordSize;
    }
  };
  std::vector<RunCursor> cursors(runs);
  BinaryInput runsIn;
  OpenInput(runsIn, runsPath);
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
  auto later = [&](std::size_t a, std::size_t b) {
    const unsigned char* ra = cursors[a].record(recordSize);
    const unsigned char* rb = cursors[b].record(recordSize);
    if (less(rb, ra)) return true;
    return !less(ra, rb) && a > b;
  };
  std::vector<std::size_t> heap;
  for (std::size_t r = 0; r < runs; ++r) {
    cursors[r].next = runStarts[r];
    cursors[r].end = runStarts[r + 1];
    if (refill(cursors[r])) heap.push_back(r);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  OutputFile out(to);
  std::int64_t index = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    RunCursor& c = cursors[heap.back()];
    const unsigned char* record = c.record(recordSize);
    out.Write(record, recordSize);
    if (visit) visit(index, record);
    ++index;
    if (++c.pos < c.size || refill(c))
      std::push_heap(heap.begin(), heap.end(), later);
    else
      heap.pop_back();
  }
  out.Close();
  runsIn.Close();
  std::remove(runsPath.c_str());
}

}  // namespace vecconv
