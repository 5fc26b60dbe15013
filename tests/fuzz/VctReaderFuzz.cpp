// libFuzzer target for the hub reader: any bytes as a VCT file, read through everything the
// exporters use (records, attribute rows by id, lines by id).
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Error.h"
#include "vct/VctReader.h"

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
