// libFuzzer target for the hub reader: any bytes as a VCT file, read through everything the
// exporters use (records, attribute rows by id, lines by id); and the opening scan on several
// threads with tiny ranges, which must find what the scan on one thread finds.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Pipeline.h"
#include "vct/VctReader.h"

namespace {

// What Open finds (runs, sections, row index, counts) or the error it throws.
std::string Scan(const char* path, bool withRuns, int threads, std::int64_t rangeBytes) {
  vecconv::SetConversionThreads(threads);
  vecconv::VctReader::SetScanRangeBytes(rangeBytes);
  try {
    vecconv::RowIndexOptions options;
    options.stride = 2;
    vecconv::VctReader reader(path, options);
    std::vector<vecconv::VctFeatureRun> runs;
    if (!(withRuns ? reader.OpenWithRuns(runs) : reader.Open())) return "not vct";
    std::string out;
    for (const vecconv::VctFeatureRun& r : runs)
      out += std::to_string(r.position.offset) + "@" + std::to_string(r.position.line) + " " +
             std::to_string(r.layer) + " " + std::to_string(r.count) + " " +
             std::to_string(r.unknownLineTypes) + " " + std::to_string(r.maxId) + "\n";
    return out + reader.DescribeScan();
  } catch (const vecconv::Error& e) {
    return std::string("error: ") + e.what();
  }
}

void CompareScans(const char* path, std::size_t size) {
  for (bool withRuns : {true, false}) {
    const std::string one = Scan(path, withRuns, 1, 0);
    for (std::int64_t range : {1, 5, 33}) {
      if (static_cast<std::int64_t>(size) / range > 4096) continue;
      if (Scan(path, withRuns, 3, range) != one) std::abort();
    }
  }
  vecconv::SetConversionThreads(0);
  vecconv::VctReader::SetScanRangeBytes(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/vecconv-fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  CompareScans(path, size);
  try {
    vecconv::VctReader reader(path);
    if (reader.Open()) {
      vecconv::VctRecord record;
      vecconv::StoredLine line;
      std::string_view values;
      std::vector<unsigned char> bytes;
      int records = 0;
      while (reader.Next(record) && ++records < 10000) {
        if (record.layer >= 0) {
          const vecconv::LayerEntry& layer = reader.layers()[record.layer];
          reader.FindRow(layer, record.id, values);
          reader.ReadRecord(layer, record.id, bytes);
        }
        for (long id : record.arcIds) reader.FindLine(id, line);
      }
    }
  } catch (const vecconv::Error&) {
    // Bad input is reported, never a crash.
  }
  unlink(path);
  return 0;
}
