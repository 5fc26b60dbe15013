// The Generate converters as the dispatch tables create them, without their classes.
#pragma once

#include <memory>
#include <string>

namespace vecconv {

class VctExporter;

std::unique_ptr<VctExporter> MakeGenerateExporter(const std::string& vctPath,
                                                  const std::string& targetPath);

}  // namespace vecconv
