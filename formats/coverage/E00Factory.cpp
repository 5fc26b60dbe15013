// Creates the E00 importer for the dispatch table.
#include "formats/coverage/E00Factory.h"

#include "formats/coverage/E00Importer.h"

namespace vecconv {

std::unique_ptr<VctImporter> MakeE00Importer(const std::string& sourcePath,
                                             const std::string& vctPath) {
  return std::make_unique<E00Importer>(sourcePath, vctPath);
}

}  // namespace vecconv
