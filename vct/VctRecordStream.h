// The hub's feature records read ahead on a thread of their own, so that parsing the hub and
// writing the target overlap.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace vecconv {

// Gives the records VctReader::Next would give, in the same order, with the same errors at
// the same place. A reader thread fills a few blocks of records ahead (memory stays at those
// blocks); with one thread allowed (ConversionThreads()) or a small hub the records are read
// on the caller's thread. While the stream lives the reader's walk belongs to it: the caller
// may use FindRow, ReadRecord, ForEachRow and FindLine, but not Next, Tell or Seek.
class VctRecordStream {
 public:
  // Where to read: `count` records from `start`.
  struct Run {
    VctPosition start;
    long count = 0;
  };

  // Every record from the reader's position on.
  explicit VctRecordStream(VctReader& reader, bool geometry = true);
  // The runs one after another; after the last one Next returns false.
  VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry = true);
  ~VctRecordStream();
  VctRecordStream(const VctRecordStream&) = delete;
  VctRecordStream& operator=(const VctRecordStream&) = delete;

  // The next record, swapped into `record` (whose vectors are reused); false after the last.
  // Throws what VctReader::Next threw there.
  bool Next(VctRecord& record);

 private:
  VctRecordStream(VctReader& reader, std::vector<Run> runs, bool geometry, bool byRuns);

  struct Block {
    std::vector<VctRecord> records;
    std::size_t count = 0;
    bool end = false;          // no block follows
    std::exception_ptr error;  // thrown after the records before it
  };

  bool ReadOne(VctRecord& record);  // on the thread that reads
  void ReadAhead();

  VctReader& reader_;
  bool geometry_;
  std::vector<Run> runs_;
  bool byRuns_ = false;
  std::size_t run_ = 0;
  long leftInRun_ = -1;  // -1: the run's start not yet sought
  bool done_ = false;

  std::unique_ptr<BlockPipe<Block>> pipe_;
  ThreadGroup thread_;
  Block* current_ = nullptr;
  std::size_t next_ = 0;
};

}  // namespace vecconv
