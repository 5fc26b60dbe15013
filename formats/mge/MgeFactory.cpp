// Creates the MGE ASCII Loader converters for the dispatch tables.
#include "formats/mge/MgeFactory.h"

#include "formats/mge/MgeExporter.h"
#include "formats/mge/MgeImporter.h"

namespace vecconv {

std::unique_ptr<VctImporter> MakeMgeImporter(const std::string& sourcePath,
                                             const std::string& vctPath) {
  return std::make_unique<MgeImporter>(sourcePath, vctPath);
}

std::unique_ptr<VctExporter> MakeMgeExporter(const std::string& vctPath,
                                             const std::string& targetPath) {
  return std::make_unique<MgeExporter>(vctPath, targetPath);
}

}  // namespace vecconv
