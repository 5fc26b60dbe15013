// Threads for a conversion: the number the user allows, and a bounded pipe of reusable blocks
// between the threads of one conversion, so that memory in flight stays at a fixed number of
// blocks and a failure on either side reaches the other.
#pragma once

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vecconv {

// Threads a conversion may use (at least 1); 1 runs everything on the calling thread.
int ConversionThreads();
// 0 or less: one per core.
void SetConversionThreads(int threads);

// Blocks travel from producers to consumers in the order they were sent and come back through
// Release to be filled again, keeping their capacity. Every block carries its sequence number
// (the order of Send), so that consumers working in parallel can put their results in order.
template <class Block>
class BlockPipe {
 public:
  explicit BlockPipe(std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
      store_.push_back(std::make_unique<Block>());
      free_.push_back(store_.back().get());
    }
  }
  BlockPipe(const BlockPipe&) = delete;
  BlockPipe& operator=(const BlockPipe&) = delete;

  // A free block, waiting for one; null once the pipe has stopped.
  Block* Acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
    if (stopped_) return nullptr;
    Block* block = free_.front();
    free_.pop_front();
    return block;
  }
  // Hands a filled block on; returns its sequence number.
  std::size_t Send(Block* block) {
    std::lock_guard lock(mutex_);
    std::size_t sequence = sent_++;
    full_.push_back({block, sequence});
    filled_.notify_one();
    return sequence;
  }
  // No more blocks will be sent: Receive returns null once the sent ones are taken.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    filled_.notify_all();
  }
  // The next filled block and its sequence number; null after Close or Stop.
  Block* Receive(std::size_t& sequence) {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return stopped_ || closed_ || !full_.empty(); });
    if (stopped_ || full_.empty()) return nullptr;
    auto [block, seq] = full_.front();
    full_.pop_front();
    sequence = seq;
    return block;
  }
  void Release(Block* block) {
    std::lock_guard lock(mutex_);
    free_.push_back(block);
    freed_.notify_all();
  }
  // Waits until every block sent has come back (or the pipe stopped).
  void WaitIdle() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return stopped_ || free_.size() == store_.size(); });
  }
  // Ends the pipe for both sides; the first error given is kept.
  void Stop(std::exception_ptr error = nullptr) {
    std::lock_guard lock(mutex_);
    if (error && !error_) error_ = error;
    stopped_ = true;
    filled_.notify_all();
    freed_.notify_all();
    turnCame_.notify_all();  // a consumer waiting for its turn must see the stop too
  }
  std::exception_ptr error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

  // Runs the commit step of the block with this sequence number after those before it.
  template <class F>
  void InTurn(std::size_t sequence, F&& commit) {
    std::unique_lock lock(mutex_);
    turnCame_.wait(lock, [&] { return stopped_ || turn_ == sequence; });
    if (stopped_) return;
    lock.unlock();
    try {
      commit();
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      stopped_ = true;
      filled_.notify_all();
      freed_.notify_all();
      turnCame_.notify_all();
      return;
    }
    lock.lock();
    ++turn_;
    turnCame_.notify_all();
  }

 private:
  struct Sent {
    Block* block;
    std::size_t sequence;
  };
  mutable std::mutex mutex_;
  std::condition_variable freed_, filled_, turnCame_;
  std::vector<std::unique_ptr<Block>> store_;
  std::deque<Block*> free_;
  std::deque<Sent> full_;
  std::size_t sent_ = 0;
  std::size_t turn_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr error_;
};

// While it lives, SIGINT, SIGTERM and SIGHUP are blocked on this thread (and on threads it
// starts, which inherit the mask).
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Threads joined when the group goes out of scope.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { Join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // The thread starts with the interrupting signals blocked: they are handled on the thread
  // that owns the work files, so that nothing new is made while the clean-up removes them.
  template <class F>
  void Start(F&& body) {
    InterruptsBlocked blocked;
    threads_.emplace_back(std::forward<F>(body));
  }
  void Join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }
  bool empty() const { return threads_.empty(); }

 private:
  std::vector<std::thread> threads_;
};

// Pieces of a source read on `workers` threads and taken back on this one in the order they
// were given, at most `inFlight` out at once. `give(piece)` sets up the next piece and returns
// false when there is none; each worker reads with its own reader, `makeReader()` (made on the
// worker: files it opens are its own), called as reader(piece); `take(piece, read)` gets each
// piece back in order (read false: the reader threw) and returns false to stop. A reader's
// failure is never thrown here: the caller reads such a piece again itself and reports it.
template <class Piece, class MakeReader, class Give, class Take>
void ReadPiecesInOrder(int workers, std::size_t inFlight, MakeReader makeReader, Give give,
                       Take take) {
  struct Slot {
    Piece piece;
    bool done = false, read = false;  // under the mutex
  };
  BlockPipe<Slot> pipe(inFlight);
  std::mutex mutex;
  std::condition_variable finished;
  ThreadGroup threads;
  struct StopFirst {  // a failure here ends the workers before they are joined
    BlockPipe<Slot>& pipe;
    ~StopFirst() { pipe.Stop(); }
  } stopFirst{pipe};
  for (int i = 0; i < workers; ++i) {
    threads.Start([&] {
      std::size_t sequence;
      bool read = false;
      auto reader = makeReader();
      while (Slot* slot = pipe.Receive(sequence)) {
        try {
          reader(slot->piece);
          read = true;
        } catch (...) {
          read = false;
        }
        {
          std::lock_guard lock(mutex);
          slot->read = read;
          slot->done = true;
        }
        finished.notify_all();
      }
    });
  }
  std::deque<Slot*> out;
  auto takeOldest = [&] {
    Slot* slot = out.front();
    out.pop_front();
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return slot->done; });
    }
    const bool more = take(slot->piece, slot->read);
    pipe.Release(slot);
    return more;
  };
  bool stopped = false;
  for (;;) {
    if (out.size() == inFlight && !takeOldest()) {
      stopped = true;
      break;
    }
    Slot* slot = pipe.Acquire();
    if (slot == nullptr) break;
    slot->done = false;
    if (!give(slot->piece)) {
      pipe.Release(slot);
      break;
    }
    pipe.Send(slot);
    out.push_back(slot);
  }
  while (!stopped && !out.empty()) stopped = !takeOldest();
  pipe.Stop();
  threads.Join();
}

}  // namespace vecconv
