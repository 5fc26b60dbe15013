// The hub's feature records read ahead on threads of their own, so that parsing the hub and
// writing the target overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace vecconv {

// Gives the records VctReader::Next would give, in the same order, with the same errors at
// the same place. With two threads allowed (ConversionThreads()) a reader thread fills a few
// blocks of records ahead; with more (if asked for), the reader thread only cuts the hub into
// blocks of whole records and workers parse them (memory stays at a fixed number of blocks); with
// one thread or a small hub the records are read on the caller's thread. While the stream lives the
// reader's walk belongs to it: the caller may use FindRow, ReadRecord, ForEachRow and FindLine, but
// not Next, Tell or Seek.
// Hands a record on: vectors swapped (their capacity kept on both sides), scalars and the short
// texts copied, the annotation swapped only when either side holds one; std::swap of the whole
// record costs more than parsing a point.
void HandRecord(VctRecord& from, VctRecord& to);

class VctRecordStream {
 public:
  // Where to read: `count` records from `start`.
  struct Run {
    VctPosition start;
    long count = 0;
  };

  // Every record from the reader's position on. `parallel`: with three threads or more the
  // records are parsed by workers (faster where the caller's own work is light, as the
  // Shapefile export's; a caller that formats much text gains nothing, so it is asked for).
  explicit VctRecordStream(VctReader& reader, bool geometry = true, bool parallel = false);
  // The runs one after another; after the last one Next returns false.
  VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry = true,
                  bool parallel = false);
  ~VctRecordStream();
  VctRecordStream(const VctRecordStream&) = delete;
  VctRecordStream& operator=(const VctRecordStream&) = delete;

  // The next record, swapped into `record` (whose vectors are reused); false after the last.
  // Throws what VctReader::Next threw there.
  bool Next(VctRecord& record);
  // The next records, swapped with those of `records` (whose vectors are reused): a block the
  // workers parsed whole, otherwise at most `most` read one by one. Returns how many; 0 after
  // the last. Throws what Next would have thrown, after the records before it.
  std::size_t NextRecords(std::vector<VctRecord>& records, std::size_t most);
  // The reader it walks, for lookups beside the walk.
  VctReader& reader() { return reader_; }

 private:
  VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry, bool parallel,
                  bool byRuns);

  struct Block {
    std::vector<VctRecord> records;
    std::size_t count = 0;
    bool end = false;          // no block follows
    std::exception_ptr error;  // thrown after the records before it
  };

  // A block of records cut by the reader thread and parsed by a worker.
  struct Slot {
    enum State { kFree, kCut, kParsed };
    State state = kFree;
    VctReader::RecordBlock cut;
    std::vector<VctRecord> records;
    std::size_t count = 0;
    bool end = false;
    std::exception_ptr error;
  };

  bool ReadOne(VctRecord& record);  // on the thread that reads
  bool TakeSlot();                  // the next parsed block as slot_; false after the last
  void ReadAhead();
  bool CutOne(VctReader::RecordBlock& block);  // on the thread that cuts
  void Cut();
  void Parse();
  void StopParallel();

  VctReader& reader_;
  bool geometry_;
  std::vector<Run> runs_;
  bool byRuns_ = false;
  std::size_t run_ = 0;
  long leftInRun_ = -1;  // -1: the run's start not yet sought
  bool done_ = false;
  std::exception_ptr pending_;  // thrown by NextRecords after the records before it

  std::unique_ptr<BlockPipe<Block>> pipe_;
  ThreadGroup thread_;
  Block* current_ = nullptr;
  std::size_t next_ = 0;

  // Parallel parsing: slot i % slots_.size() holds the block of sequence number i.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable cut_;     // a block was cut, or the cut ended: for the workers
  std::condition_variable parsed_;  // a block was parsed: for the caller
  std::condition_variable freed_;   // the caller gave a block back: for the cutter
  std::size_t cutSequence_ = 0;     // blocks cut
  std::size_t parseSequence_ = 0;   // blocks taken by workers
  std::size_t takeSequence_ = 0;    // blocks taken by the caller
  bool cutEnded_ = false;
  bool stopping_ = false;
  Slot* slot_ = nullptr;  // the caller's block
  ThreadGroup cutter_;
  ThreadGroup workers_;
};

}  // namespace vecconv
