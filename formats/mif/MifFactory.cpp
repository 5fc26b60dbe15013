// Creates the MIF/MID converters for the dispatch tables.
#include "formats/mif/MifFactory.h"

#include "formats/mif/MifExporter.h"
#include "formats/mif/MifImporter.h"

namespace vecconv {

// Hands the caller sole ownership of a converter behind its base class; constructing the importer
// already opens the source, so a missing MIF file throws here.
std::unique_ptr<VctImporter> MakeMifImporter(const std::string& sourcePath,
                                             const std::string& vctPath) {
  return std::make_unique<MifImporter>(sourcePath, vctPath);
}

// The hub path comes first here but second for the importer; both are strings, so swapped
// arguments still compile.
std::unique_ptr<VctExporter> MakeMifExporter(const std::string& vctPath,
                                             const std::string& targetPath) {
  return std::make_unique<MifExporter>(vctPath, targetPath);
}

}  // namespace vecconv
