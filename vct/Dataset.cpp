// Record layouts and access to packed attribute records.
#include "vct/Dataset.h"

#include <algorithm>

#include "platform/Gbk.h"

namespace vecconv {

// Maps attribute values to packed byte rows and back, by field index. FieldSize gives the bytes of
// one field, RecordLayout::For adds them up into offsets, and RecordView and RecordWriter address
// a row through that layout, so fields, layout and row must belong together. Access under the
// wrong field type writes nothing and reads as empty or zero. The remaining functions reset
// annotation styles, normalise dates and name geometry kinds.
std::size_t FieldSize(const FieldDef& field, RecordSide /*side*/) {
  switch (field.type) {
    case 'C':
      return static_cast<std::size_t>(std::max(field.width, 0)) + 1;
    case 'D':
      return static_cast<std::size_t>(field.width > 0 ? field.width : kDateTextWidth) + 1;
    case 'F':
      return 8;
    case 'I':
      return 4;
    case 'B':
      return 2;
    default:
      return 0;
  }
}

RecordLayout RecordLayout::For(const std::vector<FieldDef>& fields, RecordSide side) {
  RecordLayout layout;
  layout.offsets.reserve(fields.size());
  for (const FieldDef& f : fields) {
    layout.offsets.push_back(layout.size);
    layout.sizes.push_back(FieldSize(f, side));
    layout.size += layout.sizes.back();
  }
  return layout;
}

std::string_view RecordView::Text(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::size_t size = layout_->sizes[field];
  if ((f.type != 'C' && f.type != 'D' && f.type != 'B') || size == 0) return {};
  const char* p = reinterpret_cast<const char*>(data_ + layout_->offsets[field]);
  // The scan stops before the field's last byte, so unterminated text cannot run into the next
  // field. The view points into the row and lives no longer than it.
  std::size_t len = 0;
  while (len + 1 < size && p[len] != '\0') ++len;
  return std::string_view(p, len);
}

double RecordView::Real(int field) const {
  if ((*fields_)[field].type != 'F') return 0;
  double v;
  // Copied bytewise because packed offsets, such as 11, need not be aligned for a double.
  std::memcpy(&v, data_ + layout_->offsets[field], sizeof v);
  return v;
}

std::int32_t RecordView::Integer(int field) const {
  if ((*fields_)[field].type != 'I') return 0;
  std::int32_t v;
  std::memcpy(&v, data_ + layout_->offsets[field], sizeof v);
  return v;
}

void RecordWriter::SetText(int field, std::string_view text) {
  char type = (*fields_)[field].type;
  std::size_t size = layout_->sizes[field];
  if (size == 0 || (type != 'C' && type != 'D' && type != 'B')) return;
  std::size_t len = std::min(text.size(), size - 1);
  unsigned char* p = data_ + layout_->offsets[field];
  if (len != 0) std::memcpy(p, text.data(), len);  // an empty view may hold no pointer
  // Terminates the text and wipes what a longer earlier value left behind.
  std::memset(p + len, 0, size - len);
}

void RecordWriter::SetReal(int field, double value) {
  if ((*fields_)[field].type != 'F') return;
  std::memcpy(data_ + layout_->offsets[field], &value, sizeof value);
}

void RecordWriter::SetInteger(int field, std::int32_t value) {
  if ((*fields_)[field].type != 'I') return;
  std::memcpy(data_ + layout_->offsets[field], &value, sizeof value);
}

void Annotation::ResetToDefaultStyle() {
  Clear();
  fontName = gbk::kSongTi;
  fontWeight = 400;
  fontFlag = 'F';
}

std::string DateDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (c != '-' && c != '/' && c != '.') {
      return {};
    }
  }
  // "2024-6-1" yields only six digits, so it comes back empty.
  if (digits.size() != 8) digits.clear();
  return digits;
}

const char* GeometryWord(GeometryKind kind) {
  switch (kind) {
    case kKindPoint:
      return "Point";
    case kKindLine:
    case kKindComposedLine:
    case kKindLineNoTable:
      return "Line";
    case kKindPolygon:
      return "Polygon";
    case kKindAnnotation:
    case kKindAnnotationNoTable:
      return "Annotation";
    default:
      return nullptr;
  }
}

}  // namespace vecconv
