// Reading the class file of an MGE data set.
#include "formats/mge/MgeClassFile.h"

#include <cctype>

#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Limits.h"
#include "platform/TextFile.h"

namespace vecconv {

namespace {

// Text at or above 0x81 opens a two-byte GBK character; a word is only found where a character
// starts, so its bytes never match across a character boundary.
bool ContainsGbkWord(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size();) {
    if (text.compare(i, word.size(), word) == 0) return true;
    i += static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
  }
  return false;
}

// A text field whose line gives no size keeps values of up to this length.
constexpr int kDefaultTextWidth = 255;

}  // namespace

MgeCategory CategoryOfClassLine(std::string_view line) {
  MgeCategory category = MgeCategory::None;
  if (ContainsGbkWord(line, gbk::kMgePointFeature)) category = MgeCategory::Point;
  if (ContainsGbkWord(line, gbk::kMgeAreaFeature)) category = MgeCategory::Area;
  if (ContainsGbkWord(line, gbk::kMgeLineFeature)) category = MgeCategory::Line;
  // A strip class is a line class whose records carry a width line.
  if (ContainsGbkWord(line, gbk::kMgeStripFeature)) category = MgeCategory::Strip;
  return category;
}

GeometryKind KindOfCategory(MgeCategory category) {
  switch (category) {
    case MgeCategory::Point:
      return kKindPoint;
    case MgeCategory::Line:
    case MgeCategory::Strip:
      return kKindLine;
    case MgeCategory::Area:
      return kKindPolygon;
    case MgeCategory::None:
      break;
  }
  return kKindTable;
}

FieldDef FieldFromLine(std::string_view line, char* unknownLetter) {
  FieldDef field;
  std::size_t first = line.find('|');
  field.name = std::string(Trim(line.substr(0, first)));
  char letter = 0;
  bool hasSize = false;
  std::string_view size;
  if (first != std::string_view::npos) {
    std::string_view rest = Trim(line.substr(first + 1));
    if (!rest.empty())
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    std::size_t last = line.rfind('|');
    if (last != first) {
      hasSize = true;
      size = Trim(line.substr(last + 1));
    }
  }
  // "width.decimals"; a bare width has no decimals.
  std::size_t dot = size.find('.');
  int sizeWidth = ParseInt(size.substr(0, dot));
  int sizeDecimals = dot == std::string_view::npos ? 0 : ParseInt(size.substr(dot + 1));

  char unknown = 0;
  switch (letter) {
    case 'C':
      field.type = 'C';
      field.width = hasSize ? sizeWidth : kDefaultTextWidth;
      break;
    case 'I':
      field.type = 'I';
      field.width = 11;
      break;
    case 'S':
      field.type = 'I';
      field.width = 5;
      break;
    case 'R':
      field.type = 'F';
      field.width = 12;
      field.decimals = 3;
      break;
    case 'D':
      field.type = 'F';
      field.width = 18;
      field.decimals = 6;
      break;
    case 'E':
    case 'F':  // what the exporter writes for narrow reals
      field.type = 'F';
      field.width = sizeWidth;
      field.decimals = sizeDecimals;
      break;
    case 'T':
      field.type = 'D';  // no width: the record makes room for the date's text
      break;
    default:
      // Unknown letters keep their values as text rather than dropping them.
      unknown = letter ? letter : '?';
      field.type = 'C';
      field.width = hasSize && sizeWidth > 0 ? sizeWidth : kDefaultTextWidth;
      break;
  }
  if (field.width < 0) field.width = 0;
  if (field.decimals < 0) field.decimals = 0;
  field.outputWidth = field.width;
  field.outputDecimals = field.decimals;
  if (unknownLetter) *unknownLetter = unknown;
  return field;
}

MgeClassFile ReadMgeClassFile(const std::string& path) {
  TextReader reader(path);
  MgeClassFile file;
  std::string_view line;
  auto nextLine = [&]() {
    while (reader.ReadRawLine(line)) {
      if (!Trim(line).empty()) return true;
    }
    return false;
  };
  while (nextLine()) {
    if (line.find('|') == std::string_view::npos) continue;  // not a class line
    MgeClass cls;
    std::size_t first = line.find('|');
    cls.name = std::string(Trim(line.substr(0, first)));
    cls.category = CategoryOfClassLine(line);
    long count = 0;
    if (first != std::string_view::npos) count = ParseLong(line.substr(line.rfind('|') + 1));
    if (count < 0) count = 0;
    for (long i = 0; i < count; ++i) {
      if (!nextLine()) {
        throw FormatError(
            path, reader.lineNumber(),
            StringPrintf("the class file ends after %ld of the %ld fields of class %s", i, count,
                         cls.name.c_str()));
      }
      char unknown = 0;
      cls.fields.push_back(FieldFromLine(line, &unknown));
      const FieldDef& field = cls.fields.back();
      // Widths are taken as declared only where some value could fill them.
      if (field.width > kMaxCharWidth || field.decimals > 255) {
        throw FormatError(path, reader.lineNumber(),
                          "the field " + field.name + " of class " + cls.name +
                              " declares the width " + std::to_string(field.width) + " (at most " +
                              std::to_string(kMaxCharWidth) + ")");
      }
      if (unknown && file.unknownLetters.find(unknown) == std::string::npos) {
        file.unknownLetters += unknown;
      }
    }
    file.classes.push_back(std::move(cls));
  }
  return file;
}

}  // namespace vecconv
