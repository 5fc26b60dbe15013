// Walks a hub through VctRecordStream with each thread count given and prints the time of the
// open (scan) and of the walk, so that the reading side of an export is measured without a
// target being written.  Usage: stream_bench HUB [THREADS...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Pipeline.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"

int main(int argc, char** argv) {
  using namespace vecconv;
  using Clock = std::chrono::steady_clock;
  if (argc < 2) {
    std::fprintf(stderr, "usage: stream_bench HUB [THREADS...]\n");
    return 2;
  }
  for (int a = 2; a < argc || a == 2; ++a) {
    int threads = a < argc ? std::atoi(argv[a]) : 0;
    SetConversionThreads(threads);
    auto t0 = Clock::now();
    VctReader reader(argv[1]);
    if (!reader.Open()) return 1;
    auto t1 = Clock::now();
    VctRecordStream records(reader);
    VctRecord r;
    long n = 0;
    double sum = 0;
    while (records.Next(r)) {
      ++n;
      sum += r.x + (r.coords.empty() ? 0 : r.coords[0]);
    }
    auto t2 = Clock::now();
    std::printf("threads %d: open %.3f s, walk %.3f s, %ld records (%g)\n", ConversionThreads(),
                std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(t2 - t1).count(), n, sum);
    if (a >= argc) break;
  }
  return 0;
}
