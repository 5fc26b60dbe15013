// The field model of dBASE III tables, one for reading and writing: name, type, width and
// decimals as the field descriptor holds them, and the GBK-safe shaping of field names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vecconv {

// What a field's values are: how the writer fits a value into the field, and how a reader
// should take the value it finds there.
enum class DbfValueKind {
  Text,     // C: text padded with blanks
  Integer,  // N without decimals
  Float,    // N with decimals, or F
  Date,     // D: YYYYMMDD
  Logical,  // L: T, F or ?
};

struct DbfField {
  std::string name;  // the descriptor holds at most 10 bytes of it (CutFieldName)
  DbfValueKind kind = DbfValueKind::Text;
  int width = 0;
  int decimals = 0;
  // The descriptor's type letter; 0 stands for the kind's own letter (C, N, N, D, L). A reader
  // keeps the letter as stored, whatever it is.
  char type = 0;
  int offset = 0;  // of the value in a record, whose first byte is the deletion flag
};

// A descriptor has room for 11 bytes of name, but dBASE (and GDAL, ArcGIS) read 10 and keep
// the 11th zero.
inline constexpr std::size_t kDbfNameBytes = 10;

// The type letter the descriptor of `field` holds.
char DbfTypeLetter(const DbfField& field);
// The kind of the values of a field stored with `type` and `decimals`.
DbfValueKind DbfKindOfType(char type, int decimals);

// A field name cut to `limit` bytes without splitting a GBK character.
std::string CutFieldName(std::string_view name, std::size_t limit = kDbfNameBytes);
// The same with its ASCII letters upper-cased, as dBASE shows field names; the second byte of
// a GBK character is never changed.
std::string UpperFieldName(std::string_view name, std::size_t limit = kDbfNameBytes);

}  // namespace vecconv
