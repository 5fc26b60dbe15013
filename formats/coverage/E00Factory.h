// The E00 importer as the dispatch table creates it, without its class.
#pragma once

#include <memory>
#include <string>

namespace vecconv {

class VctImporter;

std::unique_ptr<VctImporter> MakeE00Importer(const std::string& sourcePath,
                                             const std::string& vctPath);

}  // namespace vecconv
