// Reader of dBASE III tables (the .dbf beside a shapefile): header, field descriptors and
// fixed-length rows by record index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dbase/DbfField.h"
#include "platform/BinaryInput.h"

namespace vecconv {

class DbfReader {
 public:
  // False when the file cannot be opened; throws FormatError when it is not a dBASE table.
  bool Open(const std::string& path);
  const std::string& path() const { return input_.path(); }

  int version() const { return version_; }
  int yearByte() const { return year_; }  // years since 1900, as stored
  int month() const { return month_; }
  int day() const { return day_; }
  // Header byte 29, the code page of the texts (0: not said).
  int languageDriver() const { return languageDriver_; }
  // Each with its type letter as stored, its kind taken from it, and its offset in a row.
  const std::vector<DbfField>& fields() const { return fields_; }
  // Rows that the file really holds: the header's count, cut to the rows the file has room for.
  std::int64_t rowCount() const { return rowCount_; }
  std::int64_t declaredRowCount() const { return declaredRowCount_; }

  // Row `index` (from 0), deletion flag included; empty past the last row.
  std::string_view Row(std::int64_t index);
  static bool IsDeleted(std::string_view row) { return !row.empty() && row[0] == '*'; }
  static std::string_view Value(std::string_view row, const DbfField& field) {
    return row.substr(static_cast<std::size_t>(field.offset),
                      static_cast<std::size_t>(field.width));
  }

 private:
  BinaryInput input_;
  int version_ = 0, year_ = 0, month_ = 0, day_ = 0, languageDriver_ = 0;
  std::int64_t declaredRowCount_ = 0;
  std::int64_t rowCount_ = 0;
  int headerLength_ = 0;
  int recordLength_ = 0;
  std::vector<DbfField> fields_;
};

}  // namespace vecconv
