// libFuzzer target: any bytes as a Dxf source (side files after the separator, see
// FuzzConversion.h), converted to VCT in full.
#include "FuzzConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vecconv::fuzz::RunConversionFuzz(data, size, "dxf", {".dxf"});
}
