// The MGE ASCII Loader converters as the dispatch tables create them, without their classes.
#pragma once

#include <memory>
#include <string>

namespace vecconv {

class VctImporter;
class VctExporter;

std::unique_ptr<VctImporter> MakeMgeImporter(const std::string& sourcePath,
                                             const std::string& vctPath);
std::unique_ptr<VctExporter> MakeMgeExporter(const std::string& vctPath,
                                             const std::string& targetPath);

}  // namespace vecconv
