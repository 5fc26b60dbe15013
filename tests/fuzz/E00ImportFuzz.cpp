// libFuzzer target for the E00 import: any bytes as an E00 file, unpacked into a coverage and
// written into a hub file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/coverage/E00Importer.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vecconv::TempDirectory dir;
  std::string path = dir.File("in.e00");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    vecconv::E00Importer importer(path, dir.File("out.vct"));
    importer.PrepareLayers();
    importer.WriteVct();
  } catch (const vecconv::Error&) {
    // Bad input is reported, never a crash.
  }
  return 0;
}
