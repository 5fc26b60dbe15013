// Creates the DXF converters for the dispatch tables.
#include "formats/dxf/DxfFactory.h"

#include "formats/dxf/DxfExporter.h"
#include "formats/dxf/DxfImporter.h"

namespace vecconv {

// Both functions build a concrete converter and return it as its base class, which the caller then
// owns.
std::unique_ptr<VctImporter> MakeDxfImporter(const std::string& sourcePath,
                                             const std::string& vctPath) {
  return std::make_unique<DxfImporter>(sourcePath, vctPath);
}

std::unique_ptr<VctExporter> MakeDxfExporter(const std::string& vctPath,
                                             const std::string& targetPath) {
  // Here the VCT path comes first, unlike above; both are strings, so a swap would still compile.
  return std::make_unique<DxfExporter>(vctPath, targetPath);
}

}  // namespace vecconv
