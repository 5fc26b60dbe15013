// Facts of the binary coverage shared by its writer and its reader: magic numbers, precision
// codes, record sizes, and the file names derived from names found in the E00 file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vecconv::coverage {

inline constexpr std::int32_t kMagic = 9994;
inline constexpr std::int32_t kLabelMagic = 9993;
inline constexpr int kHeaderSize = 100;
inline constexpr int kIndexEntrySize = 8;
inline constexpr int kDirRecordSize = 380;
inline constexpr int kItemRecordSize = 144;

// Precision codes of the headers: single, double.
inline constexpr std::int32_t kArcSingle = 1, kArcDouble = -1;
inline constexpr std::int32_t kLabelSingle = 2, kLabelDouble = -2;
inline constexpr std::int32_t kPolygonSingle = 11, kPolygonDouble = 1011;
inline constexpr std::int32_t kTextSingle = 67, kTextDouble = -67;

inline int LabelRecordSize(bool dbl) {
  return dbl ? 56 : 32;
}

// INFO item types.
enum ItemType : int {
  kItemDate = 1,
  kItemCharacter = 2,
  kItemInteger = 3,
  kItemNumeric = 4,
  kItemBinaryInteger = 5,
  kItemBinaryFloat = 6
};

// Bytes an item takes in a row of the data file (0 for unknown types).
int ItemStorageSize(int type, int width);
// Characters an item takes in an E00 record (0 for unknown types).
int ItemE00Size(int type, int width);

// T(L): bytes a text of `length` characters takes in TXT.ADF (an empty text takes 4).
inline std::int64_t TextStorageSize(std::int64_t length) {
  return 4 * ((length - 1) / 4) + 4;
}

// The data file of an INFO table, from the part of its name after the first "." (cut at the
// next blank or "."): AAT gives AAT.ADF, PATLAND gives LAND.PAT. Made safe as a file name
// inside the coverage directory. Empty when the name has no such part.
std::string DataFileName(std::string_view tableName);
// The part of a table name after its first "." (cut at the next blank or ".").
std::string_view TableSuffix(std::string_view tableName);

// Upper-cased ASCII.
std::string Upper(std::string_view text);

// The files of one directory by their upper-cased names, so that names match whatever their
// case on disk.
class DirectoryIndex {
 public:
  DirectoryIndex() = default;
  explicit DirectoryIndex(const std::string& dir);
  // The path of the file whose name equals `name` without regard to case.
  std::optional<std::string> Find(std::string_view name) const;
  const std::string& dir() const { return dir_; }
  // The names (as on disk) whose upper-cased form ends with `suffix`, in upper-cased order.
  std::vector<std::string> NamesEndingWith(std::string_view suffix) const;

 private:
  std::string dir_;
  std::map<std::string, std::string> names_;  // upper-cased name -> name on disk
};

}  // namespace vecconv::coverage
