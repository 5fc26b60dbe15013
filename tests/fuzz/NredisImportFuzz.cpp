// libFuzzer target: any bytes as an NREDIS source, converted to VCT in full.
#include "FuzzConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vecconv::fuzz::RunConversionFuzz(data, size, "nsi", {".nsi"});
}
