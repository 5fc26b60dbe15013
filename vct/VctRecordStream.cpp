// Read-ahead of hub records: one thread walks the hub into a ring of record blocks.
#include "vct/VctRecordStream.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vecconv {

namespace {

// Blocks in flight and their size: enough to keep the two threads apart, little memory.
constexpr std::size_t kBlocks = 4;
constexpr std::size_t kBlockRecords = 2048;
constexpr std::size_t kBlockValues = 1 << 16;
// A hub smaller than this is read on the caller's thread: a thread would cost more.
constexpr std::uintmax_t kSmallHub = 1 << 20;

std::size_t ValuesOf(const VctRecord& r) {
  std::size_t n = r.coords.size() + r.arcIds.size() + r.annotation.anchors.size();
  for (const std::vector<double>& ring : r.rings) n += ring.size();
  return n;
}

}  // namespace

VctRecordStream::VctRecordStream(VctReader& reader, bool geometry)
    : VctRecordStream(reader, {}, geometry, false) {}

VctRecordStream::VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry)
    : VctRecordStream(reader, std::move(runs), geometry, true) {}

// The thread starts last, when every member it reads is set.
VctRecordStream::VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry,
                                 bool byRuns)
    : reader_(reader), geometry_(geometry), runs_(std::move(runs)), byRuns_(byRuns) {
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(reader_.path(), ec);
  if (ConversionThreads() < 2 || ec || size < kSmallHub) return;
  pipe_ = std::make_unique<BlockPipe<Block>>(kBlocks);
  thread_.Start([this] { ReadAhead(); });
}

VctRecordStream::~VctRecordStream() {
  if (pipe_) pipe_->Stop();
  thread_.Join();
}

bool VctRecordStream::ReadOne(VctRecord& record) {
  if (!byRuns_) return reader_.Next(record, geometry_);
  while (run_ < runs_.size()) {
    if (leftInRun_ < 0) {
      reader_.Seek(runs_[run_].start);
      leftInRun_ = runs_[run_].count;
    }
    if (leftInRun_ > 0) {
      --leftInRun_;
      return reader_.Next(record, geometry_);
    }
    ++run_;
    leftInRun_ = -1;
  }
  return false;
}

void VctRecordStream::ReadAhead() {
  BlockPipe<Block>& pipe = *pipe_;
  for (;;) {
    Block* block = pipe.Acquire();
    if (block == nullptr) return;
    block->count = 0;
    block->end = false;
    block->error = nullptr;
    std::size_t values = 0;
    try {
      while (block->count < kBlockRecords && values < kBlockValues) {
        if (block->records.size() == block->count) block->records.emplace_back();
        VctRecord& r = block->records[block->count];
        if (!ReadOne(r)) {
          block->end = true;
          break;
        }
        ++block->count;
        values += ValuesOf(r);
      }
    } catch (...) {
      block->error = std::current_exception();
      block->end = true;
    }
    bool end = block->end;
    pipe.Send(block);
    if (end) return;
  }
}

bool VctRecordStream::Next(VctRecord& record) {
  if (!pipe_) {
    if (done_) return false;
    if (ReadOne(record)) return true;
    done_ = true;
    return false;
  }
  for (;;) {
    if (current_ != nullptr && next_ < current_->count) {
      std::swap(record, current_->records[next_++]);
      return true;
    }
    if (current_ != nullptr) {
      if (current_->end) {
        thread_.Join();
        if (current_->error) std::rethrow_exception(current_->error);
        return false;
      }
      pipe_->Release(current_);
    }
    std::size_t sequence = 0;
    current_ = pipe_->Receive(sequence);
    next_ = 0;
    if (current_ == nullptr) return false;  // stopped: only by the destructor
  }
}

}  // namespace vecconv
