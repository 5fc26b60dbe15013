// Records turned into output text by blocks on workers and written in their order: the caller
// fills the records, a worker formats a whole block into its text, and the blocks' texts go to
// the output in turn. Memory stays at a fixed number of blocks.
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Pipeline.h"
#include "platform/TextFile.h"

namespace vecconv {

// format(record, text) appends the record's output to text; it runs on any worker. The output
// is a file, or anything that takes each block's text with Write(text), in turn, on any worker.
template <typename Record, typename Format, typename Out = OutputFile>
class RecordsInTurn {
 public:
  RecordsInTurn(int workers, Out& out, Format format)
      : out_(out), format_(std::move(format)), pipe_(static_cast<std::size_t>(workers) + 3) {
    for (int w = 0; w < workers; ++w) workers_.Start([this] { Work(); });
  }
  ~RecordsInTurn() {
    pipe_.Stop();
    workers_.Join();
  }
  RecordsInTurn(const RecordsInTurn&) = delete;
  RecordsInTurn& operator=(const RecordsInTurn&) = delete;

  // The next record to fill (it keeps what an earlier block left in it, and its capacity); the
  // block before it goes to a worker once full. Throws the first error of the blocks so far.
  Record& Next() {
    if (block_ != nullptr && (block_->count == kRecords || weight_ >= kWeight)) Send();
    if (block_ == nullptr) {
      block_ = pipe_.Acquire();
      if (block_ == nullptr) {
        Throw();
        throw std::logic_error("the workers stopped without an error");
      }
    }
    if (block_->records.size() == block_->count) block_->records.emplace_back();
    return block_->records[block_->count++];
  }
  // The record just filled weighs this much (values, or bytes / 8): a block of heavy records
  // is sent sooner.
  void Weigh(std::size_t weight) { weight_ += weight; }
  // Every record filled: waits for their texts and throws the first error.
  void Finish() {
    if (block_ != nullptr) Send();
    pipe_.WaitIdle();
    Throw();
  }

 private:
  // Blocks of this many records, or this weight: the text of a few hundred kilobytes.
  static constexpr std::size_t kRecords = 2048;
  static constexpr std::size_t kWeight = std::size_t(1) << 15;

  struct Block {
    std::vector<Record> records;
    std::size_t count = 0;
    std::string text;
    std::exception_ptr error;
  };

  void Send() {
    weight_ = 0;
    if (block_->count > 0) {
      pipe_.Send(block_);
    } else {
      pipe_.Release(block_);
    }
    block_ = nullptr;
  }
  void Throw() {
    if (std::exception_ptr failed = pipe_.error()) std::rethrow_exception(failed);
  }
  void Work() {
    std::size_t sequence = 0;
    while (Block* block = pipe_.Receive(sequence)) {
      try {
        for (std::size_t i = 0; i < block->count; ++i) format_(block->records[i], block->text);
      } catch (...) {
        block->error = std::current_exception();
      }
      pipe_.InTurn(sequence, [&] {
        if (block->error) std::rethrow_exception(block->error);
        out_.Write(block->text);
      });
      block->text.clear();
      block->count = 0;
      block->error = nullptr;
      pipe_.Release(block);
    }
  }

  Out& out_;
  Format format_;
  BlockPipe<Block> pipe_;
  Block* block_ = nullptr;
  std::size_t weight_ = 0;
  ThreadGroup workers_;
};

template <typename Record, typename Format, typename Out>
RecordsInTurn<Record, Format, Out> MakeRecordsInTurn(int workers, Out& out, Format format) {
  return RecordsInTurn<Record, Format, Out>(workers, out, std::move(format));
}

}  // namespace vecconv
