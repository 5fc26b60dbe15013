// The pipe between a conversion's threads, and records turned into text on workers in order.
#include "platform/Pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TestUtil.h"
#include "platform/RecordsInTurn.h"
#include "platform/TextFile.h"

namespace vecconv::test {
namespace {

// A consumer waiting for its turn after a block that never comes must end when the pipe stops
// (an error on the producing side), or the threads are never joined.
TEST(Pipeline, StoppingWakesAConsumerWaitingForItsTurn) {
  auto* pipe = new BlockPipe<int>(2);  // left behind if the waiter never returns
  std::atomic<bool> committed{false}, returned{false};
  std::thread waiter([&] {
    pipe->InTurn(1, [&] { committed = true; });
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pipe->Stop();
  for (int i = 0; i < 2000 && !returned; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(returned);
  EXPECT_FALSE(committed);
  if (!returned) {
    waiter.detach();
    return;
  }
  waiter.join();
  delete pipe;
}

// Blocks formatted by several workers reach the file in the order of their records, and a
// writer abandoned with blocks in flight (an error on the reading side) still ends.
TEST(Pipeline, RecordsInTurnKeepTheirOrder) {
  ScratchDir dir;
  std::string expected;
  {
    OutputFile out(dir.File("out.txt"));
    auto rows = MakeRecordsInTurn<long>(4, out, [](long r, std::string& text) {
      if (r % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      text += std::to_string(r) + "\n";
    });
    for (long r = 0; r < 20000; ++r) {
      rows.Next() = r;
      expected += std::to_string(r) + "\n";
    }
    rows.Finish();
    out.Close();
  }
  EXPECT_EQ(ReadFile(dir.File("out.txt")), expected);
  for (int round = 0; round < 20; ++round) {
    OutputFile out(dir.File("abandoned.txt"));
    auto rows = MakeRecordsInTurn<long>(4, out, [](long r, std::string& text) {
      if (r % 2048 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      text += std::to_string(r);
    });
    for (long r = 0; r < 3 * 2048 + round; ++r) rows.Next() = r;
  }
}

}  // namespace
}  // namespace vecconv::test
