// The two dispatch tables: the one place that knows which converter serves which format.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "app/FormatCode.h"

namespace vecconv {

class VctImporter;
class VctExporter;

using ImporterFactory = std::unique_ptr<VctImporter> (*)(const std::string& sourcePath,
                                                         const std::string& vctPath);
using ExporterFactory = std::unique_ptr<VctExporter> (*)(const std::string& vctPath,
                                                         const std::string& targetPath);
// A stand-alone pipeline: argc 3, argv {name, source, target, null}; returns 0 or an error
// code, throws FatalError on a fatal error.
using Pipeline = int (*)(int argc, const char* const argv[]);
// A plain call with two paths (source, target).
using PathCall = int (*)(const std::string& sourcePath, const std::string& targetPath);

struct ImportEntry {
  FormatCode code;
  ImporterFactory importer = nullptr;
  Pipeline pipeline = nullptr;
  const char* pipelineName = nullptr;
};

struct ExportEntry {
  FormatCode code;
  ExporterFactory exporter = nullptr;
  Pipeline pipeline = nullptr;
  const char* pipelineName = nullptr;
  PathCall call = nullptr;
};

std::span<const ImportEntry> Importers();
std::span<const ExportEntry> Exporters();
const ImportEntry* FindImporter(FormatCode code);
const ExportEntry* FindExporter(FormatCode code);

}  // namespace vecconv
