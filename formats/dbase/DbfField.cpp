// Type letters, kinds and field names of dBASE III descriptors.
#include "formats/dbase/DbfField.h"

#include "platform/Gbk.h"

namespace vecconv {

char DbfTypeLetter(const DbfField& field) {
  if (field.type != 0) return field.type;
  switch (field.kind) {
    case DbfValueKind::Text:
      return 'C';
    case DbfValueKind::Integer:
    case DbfValueKind::Float:
      return 'N';
    case DbfValueKind::Date:
      return 'D';
    case DbfValueKind::Logical:
      return 'L';
  }
  return 'C';
}

DbfValueKind DbfKindOfType(char type, int decimals) {
  switch (type) {
    case 'N':
    case 'n':
      return decimals > 0 ? DbfValueKind::Float : DbfValueKind::Integer;
    case 'F':
    case 'f':
      return DbfValueKind::Float;
    case 'D':
    case 'd':
      return DbfValueKind::Date;
    case 'L':
    case 'l':
      return DbfValueKind::Logical;
    default:
      // Memo and the later dBASE types hold nothing this model reads other than text.
      return DbfValueKind::Text;
  }
}

std::string CutFieldName(std::string_view name, std::size_t limit) {
  return std::string(gbk::Cut(name, limit));
}

std::string UpperFieldName(std::string_view name, std::size_t limit) {
  return gbk::FoldCase(gbk::Cut(name, limit));
}

}  // namespace vecconv
