// libFuzzer target for the E00 import: any bytes as an E00 file, unpacked into a coverage and
// written into a hub file; and unpacked on one thread and with workers, which must agree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "formats/coverage/CoverageWriter.h"
#include "formats/coverage/E00Importer.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"

namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The coverage and INFO files an unpacking leaves, or its error.
std::string Unpacked(const std::string& e00, const std::string& out, int threads) {
  vecconv::SetConversionThreads(threads);
  std::filesystem::create_directories(out + "/cover");
  std::filesystem::create_directories(out + "/info");
  std::string result;
  try {
    vecconv::UnpackE00(e00, out + "/cover", out + "/info");
  } catch (const vecconv::FormatError& e) {
    result = "error " + std::to_string(e.line()) + " " + e.what();
  } catch (const vecconv::Error& e) {
    result = std::string("error ") + e.what();
  }
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(out).string()] = Contents(entry.path());
  if (result.empty())
    for (const auto& [name, bytes] : files) result += name + "\n" + bytes + "\n";
  return result;
}

}  // namespace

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
  vecconv::ForceE00WorkersForTesting(true);
  const std::string alone = Unpacked(path, dir.File("one"), 1);
  const std::string shared = Unpacked(path, dir.File("four"), 4);
  vecconv::ForceE00WorkersForTesting(false);
  vecconv::SetConversionThreads(0);
  if (alone != shared) {
    std::fprintf(stderr, "one thread and workers disagree:\n%.300s\n--\n%.300s\n", alone.c_str(),
                 shared.c_str());
    std::abort();
  }
  return 0;
}
