// The DXF converters as the dispatch tables create them, without their classes.
#pragma once

#include <memory>
#include <string>

namespace vecconv {

class VctImporter;
class VctExporter;

std::unique_ptr<VctImporter> MakeDxfImporter(const std::string& sourcePath,
                                             const std::string& vctPath);
std::unique_ptr<VctExporter> MakeDxfExporter(const std::string& vctPath,
                                             const std::string& targetPath);

}  // namespace vecconv
