// Creates the Generate converters for the dispatch tables.
#include "formats/generate/GenerateFactory.h"

#include "formats/generate/GenerateExporter.h"

namespace vecconv {

std::unique_ptr<VctExporter> MakeGenerateExporter(const std::string& vctPath,
                                                  const std::string& targetPath) {
  return std::make_unique<GenerateExporter>(vctPath, targetPath);
}

}  // namespace vecconv
