// The in-memory model of a vector dataset shared by the VCT reader and writer frameworks: the
// head, the layer table, field definitions, attribute records and the annotation block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vecconv {

// Kind of a layer, and on the importer side the kind NextFeature returns for a feature.
enum GeometryKind : int {
  kKindTable = 0,  // table without geometry
  kKindPoint = 1,
  kKindLine = 2,
  kKindPolygon = 3,
  kKindAnnotation = 4,
  kKindTable5 = 5,             // table without geometry (no reader produces it)
  kKindAnnotationNoTable = 6,  // annotation without attribute table
  kKindComposedLine = 7,       // line made of other lines (line type 100)
  kKindLineNoTable = 8,        // line without attribute table
};

// Exporter side: the section a feature stands in.
enum SectionKind : int {
  kSectionNone = 0,
  kSectionPoint = 1,
  kSectionLine = 2,
  kSectionPolygon = 3,
  kSectionAnnotation = 4
};

struct VctHeader {
  std::string dataMark;
  double version = 1.0;
  char unit = 'M';
  int dim = 2;
  int topo = 2;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  double minZ = 0, maxZ = 0;
  int scaleM = 0;
  std::string projection = " ", spheroid = " ", parameters = " ";
  std::string date;
  char separator = ',';

  // Initial values of the reader (exporter) side.
  static VctHeader ForExporter() { return VctHeader(); }
  // Initial values of the writer (importer) side.
  static VctHeader ForImporter() {
    VctHeader h;
    h.unit = 'U';
    h.scaleM = 10000;
    h.projection.clear();
    h.spheroid.clear();
    h.parameters.clear();
    return h;
  }
};

struct FieldDef {
  std::string name;
  char type = 'C';  // 'C' character, 'D' date, 'F' real, 'I' integer, 'B' logical, 'V' text
  int width = 0;
  int decimals = 0;
  int outputWidth = 0;     // written into the table structure for F and I fields
  int outputDecimals = 0;  // written for F fields
  bool widthGiven = true;  // false when the table structure gave the field no width
};

// Attribute records are packed byte rows laid out field by field. C takes width + 1 bytes
// (zero-terminated text), D width + 1 on both sides, or kDateTextWidth + 1 when the field has
// no width (the VCT table structure gives dates none, and their text must survive), F 8 bytes
// (a double on both sides, so that values keep their precision), I 4 bytes, B 2 bytes (one
// character and a terminator); V and unknown types take nothing.
enum class RecordSide { Importer, Exporter };
inline constexpr int kDateTextWidth = 32;

std::size_t FieldSize(const FieldDef& field, RecordSide side);

struct RecordLayout {
  std::vector<std::size_t> offsets;  // per field; fields without bytes get the running offset
  std::vector<std::size_t> sizes;    // per field; 0 for fields without bytes
  std::size_t size = 0;
  static RecordLayout For(const std::vector<FieldDef>& fields, RecordSide side);
};

// Read access to one packed record.
class RecordView {
 public:
  RecordView() = default;
  RecordView(const std::vector<FieldDef>* fields, const RecordLayout* layout,
             const unsigned char* data)
      : fields_(fields), layout_(layout), data_(data) {}
  explicit operator bool() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }

  // C, D (importer side) and B fields: the text; other fields: empty.
  std::string_view Text(int field) const;
  double Real(int field) const;           // F fields
  std::int32_t Integer(int field) const;  // I fields

 private:
  const std::vector<FieldDef>* fields_ = nullptr;
  const RecordLayout* layout_ = nullptr;
  const unsigned char* data_ = nullptr;
};

// Write access to one packed record (the importer side's record block).
class RecordWriter {
 public:
  RecordWriter(const std::vector<FieldDef>* fields, const RecordLayout* layout, unsigned char* data)
      : fields_(fields), layout_(layout), data_(data) {}
  void SetText(int field, std::string_view text);  // cut to the field's width
  void SetReal(int field, double value);
  void SetInteger(int field, std::int32_t value);

 private:
  const std::vector<FieldDef>* fields_;
  const RecordLayout* layout_;
  unsigned char* data_;
};

struct LayerEntry {
  std::string name;
  std::string tableName;
  std::string code;
  std::vector<FieldDef> fields;
  GeometryKind kind = kKindTable;
  int selected = 1;
  long idBase = 0;      // importer side: VCT id = idBase + feature number
  int topology = 0;     // importer side: sixth value of the feature code line
  RecordLayout layout;  // of `fields` on the framework's side; set by the framework

  int fieldCount() const { return static_cast<int>(fields.size()); }
};

// The annotation block, the same on both sides.
struct Annotation {
  std::string fontName;  // at most 15 bytes are kept on reading
  std::int32_t color = 0;
  int fontWeight = 0;
  int fontStyle = 0;
  char fontFlag = 0;
  double charWidth = 0, charHeight = 0, charSpacing = 0;
  std::string text;
  std::vector<double> anchors;  // x, y and angle per anchor point

  int anchorCount() const { return static_cast<int>(anchors.size() / 3); }
  // Field by field, keeping the strings' room: importers clear it after every feature.
  void Clear() {
    fontName.clear();
    color = 0;
    fontWeight = fontStyle = 0;
    fontFlag = 0;
    charWidth = charHeight = charSpacing = 0;
    text.clear();
    anchors.clear();
  }
  // Cleared, with the style the readers give texts whose source names none: 宋体, colour 0,
  // weight 400, style 0, flag 'F'.
  void ResetToDefaultStyle();
};

// A feature box kept by readers for their own use.
struct Box {
  double minX = std::numeric_limits<double>::max();
  double minY = std::numeric_limits<double>::max();
  double maxX = std::numeric_limits<double>::lowest();
  double maxY = std::numeric_limits<double>::lowest();
  void Reset() { *this = Box(); }
  bool IsEmpty() const { return minX > maxX; }
  void Extend(double x, double y) {
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
};

// A date value as the hub holds it ("2024-06-01", "2024/06/01", "2024.06.01", "20240601") in the
// YYYYMMDD form of dBASE and MapInfo; empty for a text that is no such date.
std::string DateDigits(std::string_view text);

// The geometry word of a feature code line: "Point" for kind 1, "Line" for 2, 7 and 8,
// "Polygon" for 3, "Annotation" for 4 and 6; null for the table kinds.
const char* GeometryWord(GeometryKind kind);

}  // namespace vecconv
