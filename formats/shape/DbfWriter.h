// Writes dBASE III tables (.dbf): header, field descriptors, rows and the end-of-file byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"

namespace vecconv {

// How a field's values are written into the table.
enum class DbfValueKind {
  Text,     // C: the text, padded with blanks, never cutting a GBK character in half
  Integer,  // N: the text as it stands, left-aligned
  Float,    // N: the number in fixed notation with the field's decimals, right-aligned
  Date,     // D: YYYYMMDD
  Logical,  // L: T or F
};

struct DbfField {
  std::string name;  // the descriptor holds at most 11 bytes of it (CutFieldName)
  DbfValueKind kind = DbfValueKind::Text;
  int width = 0;  // as declared; the stored width is at most 255
  int decimals = 0;
};

// Header bytes 1 to 3, stored as given.
struct DbfDate {
  int year = 0;
  int month = 1;
  int day = 1;
};

// The width a field takes in each record.
int DbfStoredWidth(const DbfField& field);
// A field name cut to the 11 bytes of its descriptor without splitting a GBK character.
std::string CutFieldName(std::string_view name);

class DbfWriter {
 public:
  // Creates the table (written under a temporary name until Close). Throws FileError, or Error
  // when the fields do not fit into a dBASE header.
  DbfWriter(const std::string& path, std::vector<DbfField> fields, DbfDate date);
  DbfWriter(const DbfWriter&) = delete;
  DbfWriter& operator=(const DbfWriter&) = delete;

  // Appends one record: values[i] is the text of field i; fields without a value are blank.
  void AddRecord(std::span<const std::string_view> values);
  // Writes the record count and the end-of-file byte and moves the table into place.
  void Close();

  std::uint32_t recordCount() const { return recordCount_; }
  int recordLength() const { return recordLength_; }
  int headerLength() const { return headerLength_; }

 private:
  void AppendValue(const DbfField& field, int width, std::string_view value);

  OutputFile out_;
  std::vector<DbfField> fields_;
  std::vector<int> widths_;
  std::string record_;
  std::uint32_t recordCount_ = 0;
  int recordLength_ = 1;
  int headerLength_ = 33;
};

}  // namespace vecconv
