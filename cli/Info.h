// `vecconv info FILE`: what a file holds, read through the hub reader.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "vct/Dataset.h"

namespace vecconv::cli {

struct LayerInfo {
  std::string code, name, tableName;
  GeometryKind kind = kKindTable;
  long features = 0;
  long rows = 0;  // attribute rows of its table
  std::vector<FieldDef> fields;
  Box extent;
};

struct FileInfo {
  std::string path;
  std::string formatTag;
  VctHeader head;
  std::vector<LayerInfo> layers;
  Box extent;                         // of every coordinate read
  long features = 0;                  // every feature record, those of unknown codes too
  std::vector<std::string> warnings;  // UTF-8
};

// A VCT file is read where it stands; any other readable format is converted into a hub in a
// private work directory first, and the warnings of that conversion are kept. Throws Error.
FileInfo InspectFile(const std::string& path, const std::string& formatTag);

void PrintInfo(const FileInfo& info, std::ostream& out);
void PrintInfoJson(const FileInfo& info, std::ostream& out);

// The info command: args after "info". Returns the exit code.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vecconv::cli
