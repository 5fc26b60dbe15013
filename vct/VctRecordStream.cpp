// Read-ahead of hub records: one thread walks the hub into a ring of record blocks, or cuts it
// into blocks of record text that workers parse.
#include "vct/VctRecordStream.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace vecconv {

namespace {

// Blocks in flight and their size: enough to keep the two threads apart, little memory.
constexpr std::size_t kBlocks = 4;
// A block closes at whichever limit it reaches first: 2048 points, or 65536 values when the lines
// are long. Both are tested before a record is read, so the last record may carry the block past
// the value limit.
constexpr std::size_t kBlockRecords = 2048;
constexpr std::size_t kBlockValues = 1 << 16;
// A hub smaller than this is read on the caller's thread: a thread would cost more.
constexpr std::uintmax_t kSmallHub = 1 << 20;
// Parallel parsing: the text of a block, the workers at most (beyond them the caller's
// formatting is the limit), and the blocks in flight for each worker.
constexpr std::size_t kCutRecords = 1024;
constexpr std::size_t kCutBytes = 1 << 17;
constexpr int kMaxWorkers = 6;
constexpr std::size_t kSlotsPerWorker = 2;

// Weighs a record by the entries in its vectors, so that a few huge polygons fill a block as
// surely as many points do. A plain point weighs 0 and is held back by the record count instead.
std::size_t ValuesOf(const VctRecord& r) {
  std::size_t n = r.coords.size() + r.arcIds.size() + r.annotation.anchors.size();
  for (const std::vector<double>& ring : r.rings) n += ring.size();
  return n;
}

// The file as a worker reads it: each block's bytes read at their offset, nothing ahead, so
// that memory stays at the blocks in flight.
class BlockFile {
 public:
  explicit BlockFile(const std::string& path) : path_(path) {}
  ~BlockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;
  // Opens on first use rather than in the constructor: Parse builds the file outside its try
  // block, while a throw from here lands inside it and reaches the caller through the slot.
  int fd() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw FileError(path_ + ": cannot open the file");
    return fd_;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// pread takes its own offset and moves no file position. It may return less than asked, hence the
// loop: for a cut from 1000 to 5000, a first read of 3000 bytes is followed by one of 1000 at
// offset 4000.
void ReadBlock(BlockFile& file, const VctReader::RecordBlock& cut, std::string& bytes) {
  bytes.resize(static_cast<std::size_t>(cut.end - cut.start));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::pread(file.fd(), bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(cut.start + static_cast<std::int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileError(file.path() + ": cannot read the file");
    // The cutter saw bytes up to cut.end, so an end of file before that means the file has shrunk
    // since.
    if (got == 0) throw FormatError(file.path(), 0, "the file changed while it was read");
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

void HandRecord(VctRecord& from, VctRecord& to) {
  to.section = from.section;
  to.id = from.id;
  to.code = from.code;
  to.layerName = from.layerName;
  to.layer = from.layer;
  to.pointType = from.pointType;
  to.x = from.x, to.y = from.y, to.z = from.z;
  to.x2 = from.x2, to.y2 = from.y2, to.z2 = from.z2;
  to.lineType = from.lineType;
  to.coords.swap(from.coords);
  to.fromNode = from.fromNode, to.toNode = from.toNode;
  to.leftPolygon = from.leftPolygon, to.rightPolygon = from.rightPolygon;
  to.arcIds.swap(from.arcIds);
  to.rings.swap(from.rings);
  // The source is judged by its section, the target by its content: an annotation left in `to` by
  // an earlier record must go even when the new record is no annotation.
  const Annotation& a = to.annotation;
  if (from.section == kSectionAnnotation || !a.text.empty() || !a.fontName.empty() ||
      !a.anchors.empty() || a.color != 0 || a.charHeight != 0 || a.charWidth != 0)
    std::swap(to.annotation, from.annotation);
}

VctRecordStream::VctRecordStream(VctReader& reader, bool geometry, bool parallel)
    : VctRecordStream(reader, {}, geometry, parallel, false) {}

VctRecordStream::VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry,
                                 bool parallel)
    : VctRecordStream(reader, std::move(runs), geometry, parallel, true) {}

// The thread starts last, when every member it reads is set.
VctRecordStream::VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry,
                                 bool parallel, bool byRuns)
    : reader_(reader), geometry_(geometry), runs_(std::move(runs)), byRuns_(byRuns) {
  std::error_code ec;
  // With the error code a size that can't be read doesn't throw here; the records are then read on
  // the caller's thread.
  std::uintmax_t size = std::filesystem::file_size(reader_.path(), ec);
  const int threads = ConversionThreads();
  if (threads < 2 || ec || size < kSmallHub) return;
  if (threads == 2 || !parallel) {
    pipe_ = std::make_unique<BlockPipe<Block>>(kBlocks);
    thread_.Start([this] { ReadAhead(); });
    return;
  }
  // One thread cuts, the caller formats, the others parse.
  const int workers = std::min(threads - 2, kMaxWorkers);
  // 4 threads give 2 workers and 6 slots; 10 threads give 6 workers, the maximum, and 14 slots.
  // All slots must exist before a thread starts, as the threads index slots_ without the lock.
  for (std::size_t i = 0; i < kSlotsPerWorker * workers + 2; ++i)
    slots_.push_back(std::make_unique<Slot>());
  for (int i = 0; i < workers; ++i) workers_.Start([this] { Parse(); });
  cutter_.Start([this] { Cut(); });
}

VctRecordStream::~VctRecordStream() {
  // Stop comes before Join, since ReadAhead may be waiting in Acquire and leaves when that returns
  // null.
  if (pipe_) pipe_->Stop();
  thread_.Join();
  StopParallel();
}

void VctRecordStream::StopParallel() {
  {
    // Set under the mutex so that no thread can test its condition, miss the flag and then sleep
    // through the notification. The lock must be gone before the joins, because the threads need
    // it to wake and leave.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cut_.notify_all();
  parsed_.notify_all();
  freed_.notify_all();
  cutter_.Join();
  workers_.Join();
}

bool VctRecordStream::CutOne(VctReader::RecordBlock& block) {
  if (!byRuns_) return reader_.CutRecords(block, kCutRecords, kCutBytes);
  while (run_ < runs_.size()) {
    if (leftInRun_ < 0) {
      reader_.Seek(runs_[run_].start);
      leftInRun_ = runs_[run_].count;
    }
    if (leftInRun_ > 0) {
      // A block never spans two runs, because the next run starts at another position. A run of
      // 2500 records gives blocks of at most 1024, 1024 and 452.
      std::size_t most = std::min<std::size_t>(kCutRecords, static_cast<std::size_t>(leftInRun_));
      if (!reader_.CutRecords(block, most, kCutBytes)) return false;  // the hub ended
      leftInRun_ -= static_cast<long>(block.records);
      return true;
    }
    ++run_;
    leftInRun_ = -1;
  }
  return false;
}

void VctRecordStream::Cut() {
  for (;;) {
    // Read without the lock: no other thread changes cutSequence_.
    Slot* slot = slots_[cutSequence_ % slots_.size()].get();
    {
      std::unique_lock lock(mutex_);
      // This wait bounds the memory: when the caller falls behind, the slot due next is still in
      // use and the cut pauses.
      freed_.wait(lock, [&] { return stopping_ || slot->state == Slot::kFree; });
      if (stopping_) return;
    }
    slot->count = 0;
    slot->end = false;
    slot->error = nullptr;
    try {
      // The end travels in a slot of its own through the workers, so the caller meets it after the
      // records of the earlier blocks.
      if (!CutOne(slot->cut)) {
        slot->cut.records = 0;
        slot->end = true;
      }
    } catch (...) {
      slot->error = std::current_exception();
      slot->end = true;
    }
    // Copied while the slot still belongs to the cutter; once it is kCut, a worker may set
    // slot->end itself.
    const bool end = slot->end;
    {
      std::lock_guard lock(mutex_);
      slot->state = Slot::kCut;
      ++cutSequence_;
      // Set under the same lock as the last block's count, so a worker that sees the cut ended
      // also sees that block and can't leave it unparsed.
      if (end) cutEnded_ = true;
    }
    // Each worker takes one block: waking them all would have all but one go back to sleep.
    if (end) {
      cut_.notify_all();
    } else {
      cut_.notify_one();
    }
    if (end) return;
  }
}

void VctRecordStream::Parse() {
  // State, file and buffer belong to one worker and are reused from block to block, so parsing
  // needs no lock.
  VctReader::ParseState state;
  BlockFile file(reader_.path());
  std::string bytes;
  std::unique_lock lock(mutex_);
  for (;;) {
    cut_.wait(lock, [&] {
      return stopping_ || parseSequence_ < cutSequence_ ||
             (cutEnded_ && parseSequence_ == cutSequence_);
    });
    if (stopping_ || parseSequence_ == cutSequence_) return;
    // Claimed under the lock, so no two workers get the same block. With 6 slots, sequence 7 is
    // slot 1.
    Slot* slot = slots_[parseSequence_++ % slots_.size()].get();
    lock.unlock();
    try {
      const VctReader::RecordBlock& cut = slot->cut;
      ReadBlock(file, cut, bytes);
      reader_.ParseRecords(cut, bytes, slot->records, slot->count, geometry_, state);
    } catch (...) {
      // Before whatever stopped the cut: it comes first.
      slot->error = std::current_exception();
      // Ends the stream at this block for the caller, even if later blocks are already cut or
      // parsed.
      slot->end = true;
    }
    lock.lock();
    slot->state = Slot::kParsed;
    parsed_.notify_one();  // only the caller waits for it
  }
}

bool VctRecordStream::ReadOne(VctRecord& record) {
  if (!byRuns_) return reader_.Next(record, geometry_);
  while (run_ < runs_.size()) {
    if (leftInRun_ < 0) {
      reader_.Seek(runs_[run_].start);
      leftInRun_ = runs_[run_].count;
    }
    if (leftInRun_ > 0) {
      // Counted before the read, so a record that throws is used up too.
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
        // The vector never shrinks; count tells how many records are valid, and those beyond it
        // keep their capacity for the next filling.
        if (block->records.size() == block->count) block->records.emplace_back();
        VctRecord& r = block->records[block->count];
        if (!ReadOne(r)) {
          block->end = true;
          break;
        }
        // Raised after a successful read, so a record that threw halfway is not handed on.
        ++block->count;
        values += ValuesOf(r);
      }
    } catch (...) {
      block->error = std::current_exception();
      block->end = true;
    }
    // Copied before Send, after which the block is the receiver's and may be refilled.
    bool end = block->end;
    pipe.Send(block);
    if (end) return;
  }
}

bool VctRecordStream::TakeSlot() {
  if (slot_ != nullptr) {
    if (slot_->end) {
      // Held in a local because clearing the slots destroys the one that carries it. The threads
      // are stopped first, as they still use the slots. With slots_ empty and done_ set, later
      // calls to Next return false.
      std::exception_ptr error = slot_->error;
      StopParallel();
      slots_.clear();
      slot_ = nullptr;
      done_ = true;
      if (error) std::rethrow_exception(error);
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      slot_->state = Slot::kFree;
    }
    freed_.notify_one();  // only the cutter waits for it
    ++takeSequence_;
  }
  Slot* slot = slots_[takeSequence_ % slots_.size()].get();
  std::unique_lock lock(mutex_);
  // Workers may finish out of order; waiting for this very slot restores the hub's order.
  parsed_.wait(lock, [&] { return slot->state == Slot::kParsed; });
  slot_ = slot;
  next_ = 0;
  return true;
}

std::size_t VctRecordStream::NextRecords(std::vector<VctRecord>& records, std::size_t most) {
  if (!slots_.empty()) {
    // A loop, since a block may hold no records, as the one that marks the end.
    while (slot_ == nullptr || next_ >= slot_->count) {
      if (!TakeSlot()) return 0;
    }
    if (next_ == 0) {
      // The block as the worker parsed it.
      records.swap(slot_->records);
      next_ = slot_->count;
      long unknown = 0;
      // The vector may be longer than the block, so the count goes up to next_, not to
      // records.size().
      for (std::size_t i = 0; i < next_; ++i) unknown += records[i].layer < 0 ? 1 : 0;
      if (unknown > 0) reader_.AddUnknownCodes(unknown);
      return next_;
    }
    // Next has already taken part of this block, so the rest goes one by one: with 10 of 1000
    // taken, 990 follow, whatever the caller asked for. The loop below then stops at the block's
    // edge.
    most = slot_->count - next_;
  }
  // exchange clears the error before it is thrown, so it is reported once.
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  std::size_t n = 0;
  try {
    for (; n < most; ++n) {
      if (records.size() == n) records.emplace_back();
      if (!Next(records[n])) break;
    }
  } catch (...) {
    if (n == 0) throw;
    pending_ = std::current_exception();
  }
  return n;
}

bool VctRecordStream::Next(VctRecord& record) {
  if (!slots_.empty()) {
    for (;;) {
      if (slot_ != nullptr && next_ < slot_->count) {
        HandRecord(slot_->records[next_++], record);
        if (record.layer < 0) reader_.AddUnknownCodes(1);
        return true;
      }
      if (!TakeSlot()) return false;
    }
  }
  if (!pipe_) {
    if (done_) return false;
    if (ReadOne(record)) return true;
    done_ = true;
    return false;
  }
  for (;;) {
    if (current_ != nullptr && next_ < current_->count) {
      HandRecord(current_->records[next_++], record);
      return true;
    }
    if (current_ != nullptr) {
      if (current_->end) {
        // The reading thread is gone before the caller hears of the end or the error. current_
        // stays set, so a further call comes here again and gives the same answer.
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
