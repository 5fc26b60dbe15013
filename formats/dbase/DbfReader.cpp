// Reader of dBASE III tables.
#include "formats/dbase/DbfReader.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "platform/Error.h"

namespace vecconv {

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr unsigned char kHeaderTerminator = 0x0D;

// Sum of the field widths plus the deletion flag.
int RowBytes(const std::vector<DbfField>& fields) {
  int total = 1;
  for (const DbfField& f : fields) total += f.width;
  return total;
}

}  // namespace

bool DbfReader::Open(const std::string& path) {
  fields_.clear();
  if (!input_.Open(path)) return false;
  const unsigned char* head = input_.View(0, kHeaderSize);
  if (!head) throw FormatError(path, 0, "too short for a dBASE table");
  version_ = head[0];
  year_ = head[1];
  month_ = head[2];
  day_ = head[3];
  languageDriver_ = head[29];
  declaredRowCount_ = LoadU32Le(head + 4);
  headerLength_ = LoadU16Le(head + 8);
  recordLength_ = LoadU16Le(head + 10);
  if (headerLength_ < kHeaderSize + 1 || recordLength_ < 1 || headerLength_ > input_.size())
    throw FormatError(path, 0,
                      "bad dBASE header (header length " + std::to_string(headerLength_) +
                          ", record length " + std::to_string(recordLength_) + ")");

  // Descriptors run up to the 0x0D terminator; the header length bounds them for files whose
  // terminator is missing.
  std::vector<unsigned char> extendedHigh;
  for (int at = kHeaderSize; at + kDescriptorSize <= headerLength_; at += kDescriptorSize) {
    const unsigned char* d = input_.View(at, kDescriptorSize);
    if (!d || d[0] == kHeaderTerminator) break;
    DbfField field;
    std::size_t nameLength = 0;
    while (nameLength < 11 && d[nameLength] != 0) ++nameLength;
    field.name.assign(reinterpret_cast<const char*>(d), nameLength);
    field.type = static_cast<char>(d[11]);
    field.width = d[16];
    field.decimals = d[17];
    extendedHigh.push_back(d[17]);
    fields_.push_back(std::move(field));
  }

  // Character fields wider than 255 keep the high byte of their width in the decimal count
  // (Clipper and FoxPro do so); take that reading only when it is the one that fits the row.
  if (RowBytes(fields_) != recordLength_) {
    std::vector<DbfField> wide = fields_;
    for (std::size_t i = 0; i < wide.size(); ++i) {
      if (wide[i].type == 'C' || wide[i].type == 'c') {
        wide[i].width += extendedHigh[i] * 256;
        wide[i].decimals = 0;
      }
    }
    if (RowBytes(wide) == recordLength_) fields_ = std::move(wide);
  }
  int offset = 1;
  for (DbfField& f : fields_) {
    f.kind = DbfKindOfType(f.type, f.decimals);
    f.offset = offset;
    offset += f.width;
  }
  if (offset > recordLength_)
    throw FormatError(path, 0,
                      "the fields need " + std::to_string(offset) +
                          " bytes a row but a row holds " + std::to_string(recordLength_));

  std::int64_t room = (input_.size() - headerLength_) / recordLength_;
  rowCount_ = std::min<std::int64_t>(declaredRowCount_, room);
  return true;
}

std::string_view DbfReader::Row(std::int64_t index) {
  if (index < 0 || index >= rowCount_) return {};
  const unsigned char* row =
      input_.View(headerLength_ + index * std::int64_t(recordLength_), recordLength_);
  if (!row) return {};
  return {reinterpret_cast<const char*>(row), static_cast<std::size_t>(recordLength_)};
}

}  // namespace vecconv
