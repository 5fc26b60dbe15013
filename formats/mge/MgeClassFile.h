// The class file (".CLS") of an MGE ASCII Loader data set: one block per feature class, a class
// line "name|category|field count" followed by one "name|letter|size" line per field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vct/Dataset.h"

namespace vecconv {

enum class MgeCategory { None, Point, Line, Strip, Area };

struct MgeClass {
  std::string name;
  MgeCategory category = MgeCategory::None;
  std::vector<FieldDef> fields;  // in declaration order: one attribute line each
};

struct MgeClassFile {
  std::vector<MgeClass> classes;
  std::string unknownLetters;  // type letters no field type is known for, each once
};

// Reads the class file. Blank lines are passed over. Throws FileError when it cannot be opened
// and FormatError when it ends inside a class block.
MgeClassFile ReadMgeClassFile(const std::string& path);

// The category a class line names; the word found last in the order point, area, strip/line
// wins.
MgeCategory CategoryOfClassLine(std::string_view line);

// A field line as the importer declares the field. A type letter no field type is known for
// (or '?' for a missing one) goes to *unknownLetter, which is 0 otherwise.
FieldDef FieldFromLine(std::string_view line, char* unknownLetter = nullptr);

GeometryKind KindOfCategory(MgeCategory category);

}  // namespace vecconv
