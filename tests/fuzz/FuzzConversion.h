// The body of the conversion fuzz targets: the input's bytes as a source file (and its side
// files), converted to VCT as the program would, then a check that the run's work files are
// all gone. Side files follow the main file in the input, each after the separator
// "\n--vecconv-side--\n", in the order the target names their extensions.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "app/Driver.h"
#include "platform/Error.h"

namespace vecconv::fuzz {

inline constexpr std::string_view kSideSeparator = "\n--vecconv-side--\n";

// A private TEMP for the whole fuzzing run, so that leftovers are this process's own.
inline const std::string& FuzzTemp() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vecconv-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::create_directory(pattern + "/temp");
    setenv("TEMP", (pattern + "/temp").c_str(), 1);
    return pattern;
  }();
  return path;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// stem "in"; tag the source format; extensions of the main file and its side files.
inline int RunConversionFuzz(const std::uint8_t* data, std::size_t size, const char* tag,
                             std::initializer_list<const char*> extensions) {
  const std::string& root = FuzzTemp();
  const std::string dir = root + "/case";
  std::filesystem::create_directory(dir);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* extension : extensions) {
    std::size_t cut = rest.find(kSideSeparator);
    WriteBytes(dir + "/in" + extension, rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view()
                                         : rest.substr(cut + kSideSeparator.size());
  }
  try {
    ConversionRequest request{dir + "/in" + *extensions.begin(), dir + "/out.vct", tag, "vct"};
    RunConversion(request);
  } catch (const Error&) {
    // Bad input is reported, never a crash.
  }
  // Every failure and every success leaves the work directory empty.
  if (!std::filesystem::is_empty(root + "/temp")) {
    std::fprintf(stderr, "files left in TEMP\n");
    std::abort();
  }
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace vecconv::fuzz
