// Times the opening scan of a VCT file alone (best of several runs): Open, or OpenWithRuns as
// the exporters that cut runs call it, at a given number of threads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Pipeline.h"
#include "vct/VctReader.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vct_open_bench FILE THREADS [RUNS] [runs|plain]\n");
    return 2;
  }
  const std::string path = argv[1];
  vecconv::SetConversionThreads(std::atoi(argv[2]));
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
  const bool withRuns = argc <= 4 || std::strcmp(argv[4], "plain") != 0;
  double best = 1e30;
  std::size_t found = 0;
  for (int i = 0; i < repeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    vecconv::VctReader reader(path);
    std::vector<vecconv::VctFeatureRun> runs;
    bool ok = withRuns ? reader.OpenWithRuns(runs) : reader.Open();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      std::fprintf(stderr, "%s: not a VCT file\n", path.c_str());
      return 1;
    }
    found = runs.size();
    if (s < best) best = s;
  }
  std::printf("%s threads %s %s: best %.3f s of %d (%zu runs)\n", path.c_str(), argv[2],
              withRuns ? "runs" : "plain", best, repeats, found);
  return 0;
}
