// The thread count of the conversions in this process.
#include "platform/Pipeline.h"

#include <sched.h>

#include <atomic>

namespace vecconv {

namespace {

std::atomic<int> gThreads{0};

}  // namespace

int ConversionThreads() {
  int n = gThreads.load(std::memory_order_relaxed);
  if (n > 0) return n;
  // The cores this process may run on (fewer than the machine's under taskset or a container's
  // CPU set).
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void SetConversionThreads(int threads) {
  gThreads.store(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

InterruptsBlocked::InterruptsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

InterruptsBlocked::~InterruptsBlocked() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace vecconv
