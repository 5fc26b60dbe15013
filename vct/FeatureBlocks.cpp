// Blocks of features prepared on the caller's thread, formatted on workers and committed in turn.
#include "vct/FeatureBlocks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/BinaryInput.h"
#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"

namespace vecconv {

namespace {

// A block of features formatted by one worker: enough text to make the hand-over cheap, little
// memory with a few blocks in flight for each worker (a DXF target writes some 30 bytes for
// each value: with 16 Ki values a DXF export stays near 26 MiB at every core, 64 Ki took 60).
constexpr std::size_t kBlockRecords = 1024;
constexpr std::size_t kBlockValues = 1 << 14;
// Blocks formatted on the caller's thread stay in its cache: a commit for each of them costs
// little beside the formatting.
constexpr std::size_t kCallerBlockRecords = 64;
// A hub smaller than this is formatted on the caller's thread: threads would cost more.
constexpr std::uintmax_t kSmallHub = 1 << 20;
// Workers: the threads less the caller and the hub's parsing, at most these; beyond them the
// caller's thread, which looks up rows and lines, and the parsing are the limit.
constexpr int kMaxWorkers = 6;
constexpr std::size_t kSpareBlocks = 3;
// Rows walked ahead for each block of features: a block of places serves a few of them.
constexpr std::size_t kAheadRows = 4;

std::atomic<std::size_t> gTestBlockRecords{0};
std::atomic<std::size_t> gBlocksOnWorkers{0};
// On the thread that prepares the features for workers: the place of row of the feature being
// prepared.
thread_local VctRowPlace* gPreparedRow = nullptr;

std::size_t ValuesOf(const ExportFeature& f) {
  std::size_t n = f.record.coords.size() + f.parts.xy.size() + f.record.annotation.text.size();
  for (const std::vector<double>& ring : f.record.rings) n += ring.size();
  return n;
}

struct Block {
  // On workers: the records as the stream gave them, the record of feature i at from[i], handed
  // to the feature where it is formatted.
  std::vector<VctRecord> records;
  std::vector<std::size_t> from;
  // The places of the rows FindRowText left to be read where feature i is formatted (offset -1
  // for none): beside the features, whose memory is the workers', so that the caller's thread
  // writes little.
  std::vector<VctRowPlace> rows;
  bool fromRecords = false;
  std::vector<ExportFeature> features;
  std::size_t count = 0;
  FeatureText text;
  std::exception_ptr error;  // formatting failed: thrown in the block's turn
};

// Workers stop before the blocks and the outputs they commit to go.
struct Pool {
  BlockPipe<Block> pipe;
  ThreadGroup workers;
  explicit Pool(int workerCount) : pipe(static_cast<std::size_t>(workerCount) + kSpareBlocks) {}
  ~Pool() {
    pipe.Stop();
    workers.Join();
  }
};

// The row texts of a block's features whose rows were left to be read where they are formatted:
// rows in file order are read at once.
class RowTexts {
 public:
  explicit RowTexts(const std::string& path) : path_(path) {}
  void Read(Block& block) {
    if (block.rows.empty()) return;
    std::int64_t from = -1, to = 0, last = -1;
    bool inOrder = true;
    for (std::size_t i = 0; i < block.count; ++i) {
      const VctRowPlace& p = block.rows[i];
      if (p.offset < 0) continue;
      if (from < 0) from = p.offset;
      inOrder = inOrder && p.offset >= last;
      last = p.offset;
      to = std::max(to, p.offset + static_cast<std::int64_t>(p.length));
    }
    if (from < 0) return;
    if (!file_.IsOpen() && !file_.Open(path_)) throw FileError(path_ + ": cannot open the file");
    const bool once = inOrder && to - from <= kReadAtOnce;
    const unsigned char* span = once ? View(from, static_cast<std::size_t>(to - from)) : nullptr;
    for (std::size_t i = 0; i < block.count; ++i) {
      const VctRowPlace& p = block.rows[i];
      if (p.offset < 0) continue;
      const unsigned char* bytes = once ? span + (p.offset - from) : View(p.offset, p.length);
      ExportFeature& f = block.features[i];
      f.hasRow = true;
      f.rowText.assign(reinterpret_cast<const char*>(bytes), p.length);
    }
  }

 private:
  // Beyond this the rows are read one by one: each worker's window stays small.
  static constexpr std::int64_t kReadAtOnce = std::int64_t(1) << 20;
  const unsigned char* View(std::int64_t offset, std::size_t count) {
    const unsigned char* bytes = file_.View(offset, count);
    if (bytes == nullptr) throw FormatError(path_, 0, "the file changed while it was read");
    return bytes;
  }
  std::string path_;
  BinaryInput file_;
};

void FormatBlock(FeatureSteps& steps, FeatureFormatter& formatter, Block& block, RowTexts& rows) {
  rows.Read(block);
  for (std::size_t i = 0; i < block.count; ++i) {
    ExportFeature& f = block.features[i];
    if (block.fromRecords) HandRecord(block.records[block.from[i]], f.record);
    steps.Complete(f);
    formatter.Format(f, steps.RowOf(f), block.text);
  }
}

// While it lives, the reader walks the rows ahead.
struct RowsWalkedAhead {
  VctReader& reader;
  RowsWalkedAhead(VctReader& r, std::size_t blockRows) : reader(r) {
    reader.WalkRowsAhead(true, blockRows);
  }
  ~RowsWalkedAhead() {
    reader.WalkRowsAhead(false);
    gPreparedRow = nullptr;
  }
  RowsWalkedAhead(const RowsWalkedAhead&) = delete;
  RowsWalkedAhead& operator=(const RowsWalkedAhead&) = delete;
};

void CommitBlock(FeatureSteps& steps, Block& block) {
  steps.Commit(block.text, std::span<const ExportFeature>(block.features.data(), block.count));
}

}  // namespace

bool FindRowText(VctReader& reader, const LayerEntry& layer, long id, ExportFeature& feature) {
  std::string_view text;
  VctRowPlace place;
  // Only while FormatFeatures has workers the walk is ahead, and a place left for the worker.
  const bool found = gPreparedRow != nullptr ? reader.LocateRow(layer, id, text, place)
                                             : reader.FindRow(layer, id, text);
  if (place.offset >= 0) {
    *gPreparedRow = place;
    return true;
  }
  feature.hasRow = found;
  if (found) feature.rowText.assign(text);
  return found;
}

std::size_t BlocksFormattedOnWorkers() {
  return gBlocksOnWorkers.load();
}

void SetFeatureBlockRecordsForTesting(std::size_t records) {
  gTestBlockRecords.store(records);
}

int FormattingWorkers(const std::string& hubPath) {
  const bool forced = gTestBlockRecords.load() != 0;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(hubPath, ec);
  const int threads = ConversionThreads();
  // With two threads the other one parses the hub, and a worker would only take turns with it.
  if (threads < 3 || ec || (!forced && size < kSmallHub)) return 0;
  return std::clamp(threads - 2, 1, kMaxWorkers);
}

// The rows and lines of every feature are looked up on this thread, in the order of the hub, so
// errors come where one thread meets them; the workers format whole blocks, and each block's
// text is committed in its turn.
std::size_t FormatFeatures(VctRecordStream& records, FeatureSteps& steps, FeatureFormatter& own,
                           int workers) {
  const std::size_t testRecords = gTestBlockRecords.load();
  const std::size_t blockRecords = testRecords != 0 ? testRecords : kBlockRecords;
  RowTexts ownRows(records.reader().path());
  if (workers <= 0 && !steps.FormatsByBlocksAlone()) {
    // One feature at a time, as it comes.
    Block one;
    one.features.resize(1);
    one.count = 1;
    ExportFeature& f = one.features[0];
    for (;;) {
      if (!records.Next(f.record)) break;
      if (!steps.Prepare(f.record, f)) continue;
      FormatBlock(steps, own, one, ownRows);
      CommitBlock(steps, one);
      one.text.Clear();
    }
    return 0;
  }
  if (workers <= 0) {
    // Blocks formatted and committed here: a commit of each feature would cost more than its
    // formatting.
    const std::size_t callerRecords = testRecords != 0 ? testRecords : kCallerBlockRecords;
    Block block;
    std::size_t values = 0;
    const auto flush = [&] {
      FormatBlock(steps, own, block, ownRows);
      CommitBlock(steps, block);
      block.text.Clear();
      block.count = 0;
      values = 0;
    };
    try {
      for (;;) {
        if (block.features.size() == block.count) block.features.emplace_back();
        ExportFeature& f = block.features[block.count];
        if (!records.Next(f.record)) break;
        if (!steps.Prepare(f.record, f)) continue;
        ++block.count;
        values += ValuesOf(f);
        if (block.count >= callerRecords || values >= kBlockValues) flush();
      }
    } catch (...) {
      // The features before it are written first, and an error there comes first.
      if (block.count > 0) flush();
      throw;
    }
    if (block.count > 0) flush();
    return 0;
  }

  std::atomic<std::size_t> onWorkers{0};
  Pool pool(workers);
  BlockPipe<Block>& pipe = pool.pipe;
  for (int w = 0; w < workers; ++w) {
    pool.workers.Start([&steps, &pipe, &onWorkers, &records] {
      std::unique_ptr<FeatureFormatter> formatter = steps.NewFormatter();
      RowTexts rows(records.reader().path());
      std::size_t sequence = 0;
      while (Block* block = pipe.Receive(sequence)) {
        try {
          FormatBlock(steps, *formatter, *block, rows);
        } catch (...) {
          block->error = std::current_exception();
        }
        pipe.InTurn(sequence, [&] {
          if (block->error) std::rethrow_exception(block->error);
          CommitBlock(steps, *block);
        });
        ++onWorkers;
        ++gBlocksOnWorkers;
        block->text.Clear();
        block->count = 0;
        block->error = nullptr;
        pipe.Release(block);
      }
    });
  }

  // The rows are walked ahead on a thread of their own: this thread only matches ids.
  RowsWalkedAhead ahead(records.reader(), kAheadRows * blockRecords);
  std::exception_ptr error;
  Block* block = nullptr;
  try {
    for (;;) {
      if (block == nullptr) {
        block = pipe.Acquire();
        if (block == nullptr) break;  // a commit failed: its error is thrown below
        block->fromRecords = true;
      }
      // The records stay where the stream put them until a worker formats them: handing each
      // one on here would cost this thread more than looking up its row.
      const std::size_t n = records.NextRecords(block->records, blockRecords);
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        if (block->features.size() == block->count) {
          block->features.emplace_back();
          block->from.emplace_back();
          block->rows.emplace_back();
        }
        block->rows[block->count] = VctRowPlace();
        gPreparedRow = &block->rows[block->count];
        if (!steps.Prepare(block->records[i], block->features[block->count])) continue;
        block->from[block->count++] = i;
      }
      if (block->count > 0) {
        pipe.Send(block);
        block = nullptr;
      }
    }
  } catch (...) {
    // The features before it are written first, and an error there comes first.
    error = std::current_exception();
  }
  if (block != nullptr) {
    if (block->count > 0)
      pipe.Send(block);
    else
      pipe.Release(block);
  }
  pipe.WaitIdle();
  if (std::exception_ptr failed = pipe.error()) std::rethrow_exception(failed);
  if (error) std::rethrow_exception(error);
  return onWorkers.load();
}

}  // namespace vecconv
