// The thread count of the conversions in this process.
#include "platform/Pipeline.h"

#include <atomic>

namespace vecconv {

namespace {

std::atomic<int> gThreads{0};

}  // namespace

int ConversionThreads() {
  int n = gThreads.load(std::memory_order_relaxed);
  if (n > 0) return n;
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void SetConversionThreads(int threads) {
  gThreads.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

}  // namespace vecconv
