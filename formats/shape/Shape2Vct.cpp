// The Shapefile to VCT pipeline: walks the .shp records in index order, writes each shape as
// VCT features and its .dbf row as their attribute rows, and assembles the hub text.
#include "formats/shape/Shape2Vct.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Driver.h"
#include "formats/dbase/DbfReader.h"
#include "platform/BinaryInput.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctText.h"

namespace vecconv {

namespace {

constexpr char kOpenError[] = "File open Error!\n";
constexpr char kNotShapeError[] = "File isn't Shape file!\n";
constexpr char kUsageError[] = "Usage: Command Parameter!\n";
constexpr char kUnsupportedError[] = "This Version don't support!\n";

constexpr std::int32_t kFileCode = 9994;
constexpr int kHeaderSize = 100;
constexpr int kRecordHeaderSize = 8;
constexpr int kIndexEntrySize = 8;

enum ShapeType : int { kNullShape = 0, kPointShape = 1, kPolyLineShape = 3, kPolygonShape = 5 };

// MultiPoint and every Z, M and MultiPatch type.
bool IsUnsupportedType(int type) {
  switch (type) {
    case 8:
    case 11:
    case 13:
    case 15:
    case 18:
    case 21:
    case 23:
    case 25:
    case 28:
    case 31:
      return true;
    default:
      return false;
  }
}

// The base name as a VCT code: it stands between commas in the feature code line.
std::string LayerCode(const std::string& shpPath) {
  std::string code = SafeFileName(Stem(shpPath));
  for (char& c : code)
    if (c == ',') c = '_';
  return code;
}

// The table structure line of a .dbf field. Numeric fields take their type from the
// descriptor: decimals make a Float, none an Integer. Memo and other types become text.
std::string FieldLine(const DbfField& field) {
  std::string name = field.name;
  for (char& c : name)
    if (c == ',') c = '_';
  std::string line = name + ",";
  switch (std::toupper(static_cast<unsigned char>(field.type))) {
    case 'D':
      return line + "Date";
    case 'L':
      return line + "Boolean";
    case 'F':
      return line + "Float," + std::to_string(field.width) + "," + std::to_string(field.decimals);
    case 'N':
      if (field.decimals > 0)
        return line + "Float," + std::to_string(field.width) + "," + std::to_string(field.decimals);
      return line + "Integer," + std::to_string(field.width);
    default:
      return line + "Char," + std::to_string(field.width);
  }
}

// Line ends inside a value would end the attribute row, and NUL padding is no text.
void AppendValue(std::string& row, std::string_view value) {
  std::string clean(value);
  for (char& c : clean)
    if (c == '\0') c = ' ';
  AppendAttributeValue(row, clean, ',');
}

// The 4-digit year of the .dbf's date byte; none for years the two digits cannot place.
std::optional<int> DbfYear(int yearByte) {
  if (yearByte > 70) return 1900 + yearByte;
  if (yearByte < 30) return 2000 + yearByte;
  return std::nullopt;
}

class ShapeImport {
 public:
  ShapeImport(std::string shpPath, std::string vctPath)
      : shpPath_(std::move(shpPath)), vctPath_(std::move(vctPath)) {}

  void Run();

 private:
  void OpenInputs();
  void WriteHead();
  void WriteFeatures();
  void WriteRecord(long ordinal, std::int64_t offset, std::int64_t end);
  void WritePoint(long ordinal, const unsigned char* content, std::size_t size);
  void WritePoly(long ordinal, const unsigned char* content, std::size_t size);
  // The .dbf row of the record (from 1); false when the shape is to be left out.
  bool TakeRow(long ordinal);
  void WriteRow(long id);
  void WriteSection(int type, std::string_view begin, std::string_view end);
  void AppendAttributes();
  void ReportOddities();
  [[noreturn]] void Damaged(long ordinal, const std::string& what) const {
    throw FormatError(shpPath_, 0, "record " + std::to_string(ordinal) + ": " + what);
  }

  std::string shpPath_;
  std::string vctPath_;
  std::string code_;
  BinaryInput shp_;
  BinaryInput shx_;
  bool useIndex_ = false;
  DbfReader dbf_;
  int shapeType_ = kNullShape;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;

  TextWriter vct_;
  std::optional<TempDirectory> work_;
  TextWriter rows_;
  std::string rowsPath_;
  std::string_view row_;  // the current record's .dbf row, empty when it has none
  std::string rowText_;
  long extraParts_ = 0;                     // line features beyond one per record so far
  std::vector<std::vector<double>> rings_;  // the current polygon's rings, for its label

  long nullShapes_ = 0;
  long otherShapes_ = 0;
  long deletedShapes_ = 0;
  long shapesWithoutRow_ = 0;
  bool indexIgnored_ = false;
};

void ShapeImport::OpenInputs() {
  if (!shp_.Open(shpPath_)) throw FatalError(kOpenError);
  const unsigned char* head = shp_.View(0, kHeaderSize);
  if (!head) {
    const unsigned char* code = shp_.View(0, 4);
    if (code && LoadI32Be(code) == kFileCode)
      throw FormatError(shpPath_, 0, "the file header is cut short");
    throw FatalError(kNotShapeError);
  }
  if (LoadI32Be(head) != kFileCode) throw FatalError(kNotShapeError);
  shapeType_ = LoadI32Le(head + 32);
  if (IsUnsupportedType(shapeType_)) throw FatalError(kUnsupportedError);
  minX_ = LoadF64Le(head + 36);
  minY_ = LoadF64Le(head + 44);
  maxX_ = LoadF64Le(head + 52);
  maxY_ = LoadF64Le(head + 60);

  std::optional<std::string> dbfPath = FindSideFile(shpPath_, ".dbf");
  if (!dbfPath || !dbf_.Open(*dbfPath)) throw FatalError(kOpenError);

  // The index is the authority on where records are: a .shp edited in place may hold stale
  // records that only a front-to-back walk would see. Without a usable index the file is
  // walked record by record.
  if (std::optional<std::string> shxPath = FindSideFile(shpPath_, ".shx");
      shxPath && shx_.Open(*shxPath)) {
    const unsigned char* code = shx_.View(0, kHeaderSize);
    useIndex_ = code && LoadI32Be(code) == kFileCode;
    indexIgnored_ = !useIndex_;
  }
}

void ShapeImport::Run() {
  code_ = LayerCode(shpPath_);
  OpenInputs();
  work_.emplace();
  rowsPath_ = work_->File("attribute.shape2vct");
  try {
    rows_.Open(rowsPath_);
    vct_.Open(vctPath_, LineEnd::CrLf, OutputFile::Mode::Commit);
  } catch (const FileError&) {
    throw FatalError(kOpenError);
  }
  WriteHead();
  AdvanceProgress();
  WriteFeatures();
  AppendAttributes();
  vct_.Close();
  AdvanceProgress();
  ReportOddities();
}

void ShapeImport::WriteHead() {
  vct_.Line("HeadBegin").Line("DataMark: CNSDTF-VCT").Line("VerSion: 1.0");
  vct_.Line("Unit: D").Line("Dim: 2").Line("Topo: 0");
  vct_.Write("MinX: ").Fixed(minX_).EndLine();
  vct_.Write("MinY: ").Fixed(minY_).EndLine();
  vct_.Write("MaxX: ").Fixed(maxX_).EndLine();
  vct_.Write("MaxY: ").Fixed(maxY_).EndLine();
  vct_.Line("ScaleM: 10000").Line("Projection:").Line("Spheroid:").Line("Parameters:");
  if (std::optional<int> year = DbfYear(dbf_.yearByte()))
    vct_.Write("Date: ").Integer(*year).EndLine();
  vct_.Line("Separator: ,").Line("HeadEnd").EndLine();

  // A file of another type (the null type) is a layer without geometry: no kind word.
  std::string_view kind = shapeType_ == kPointShape      ? "Point"
                          : shapeType_ == kPolyLineShape ? "Line"
                          : shapeType_ == kPolygonShape  ? "Polygon"
                                                         : "";
  vct_.Line("FeatureCodeBegin");
  vct_.Write(code_).Put(',').Write(code_).Put(',').Write(kind).Write(",0,").Line(code_);
  vct_.Line("FeatureCodeEnd").EndLine();

  const std::vector<DbfField>& fields = dbf_.fields();
  vct_.Line("TableStructureBegin");
  vct_.Write(code_).Put(',').Integer(static_cast<long long>(fields.size())).EndLine();
  for (const DbfField& field : fields) vct_.Line(FieldLine(field));
  vct_.Line("TableStructureEnd").EndLine();
}

void ShapeImport::WriteFeatures() {
  WriteSection(kPointShape, "PointBegin", "PointEnd");
  WriteSection(kPolyLineShape, "LineBegin", "LineEnd");
  WriteSection(kPolygonShape, "PolygonBegin", "PolygonEnd");
  vct_.Line("AnnotationBegin").Line("AnnotationEnd").EndLine();
}

void ShapeImport::WriteSection(int type, std::string_view begin, std::string_view end) {
  vct_.Line(begin);
  if (type == shapeType_) {
    if (useIndex_) {
      std::int64_t entries = (shx_.size() - kHeaderSize) / kIndexEntrySize;
      for (std::int64_t i = 0; i < entries; ++i) {
        const unsigned char* entry = shx_.View(kHeaderSize + i * kIndexEntrySize, 8);
        std::int64_t offset = std::int64_t(LoadI32Be(entry)) * 2;
        WriteRecord(static_cast<long>(i + 1), offset, shp_.size());
      }
    } else {
      std::int64_t offset = kHeaderSize;
      long ordinal = 0;
      while (offset + kRecordHeaderSize <= shp_.size()) {
        const unsigned char* header = shp_.View(offset, kRecordHeaderSize);
        std::int64_t next = offset + kRecordHeaderSize + std::int64_t(LoadI32Be(header + 4)) * 2;
        WriteRecord(++ordinal, offset, shp_.size());
        offset = next;
      }
    }
  }
  vct_.Line(end).EndLine();
}

void ShapeImport::WriteRecord(long ordinal, std::int64_t offset, std::int64_t end) {
  const unsigned char* header = offset >= kHeaderSize && offset + kRecordHeaderSize <= end
                                    ? shp_.View(offset, kRecordHeaderSize)
                                    : nullptr;
  if (!header) Damaged(ordinal, "its offset " + std::to_string(offset) + " lies outside the file");
  std::int64_t size = std::int64_t(LoadI32Be(header + 4)) * 2;
  if (size < 4 || size > end - offset - kRecordHeaderSize)
    Damaged(ordinal, "its length of " + std::to_string(size) + " bytes does not fit the file");
  const unsigned char* content =
      shp_.View(offset + kRecordHeaderSize, static_cast<std::size_t>(size));
  int type = LoadI32Le(content);
  if (type == kNullShape) {
    ++nullShapes_;
  } else if (type != shapeType_) {
    ++otherShapes_;
  } else if (type == kPointShape) {
    WritePoint(ordinal, content, static_cast<std::size_t>(size));
  } else {
    WritePoly(ordinal, content, static_cast<std::size_t>(size));
  }
  AdvanceProgress();
}

bool ShapeImport::TakeRow(long ordinal) {
  row_ = dbf_.Row(ordinal - 1);
  if (DbfReader::IsDeleted(row_)) {
    // The shape of a deleted row is a deleted feature, as every dBASE-aware reader sees it.
    ++deletedShapes_;
    return false;
  }
  if (row_.empty()) ++shapesWithoutRow_;
  return true;
}

void ShapeImport::WriteRow(long id) {
  if (row_.empty()) return;
  rowText_.clear();
  rowText_ += std::to_string(id);
  for (const DbfField& field : dbf_.fields()) {
    rowText_.push_back(',');
    AppendValue(rowText_, DbfReader::Value(row_, field));
  }
  rows_.Line(rowText_);
}

void ShapeImport::WritePoint(long ordinal, const unsigned char* content, std::size_t size) {
  if (size < 20) Damaged(ordinal, "a point record needs 20 bytes");
  if (!TakeRow(ordinal)) return;
  // The row is read out before the next view of the .shp; the .dbf has its own buffer.
  WriteRow(ordinal);
  vct_.Integer(ordinal).EndLine().Line(code_).Line(code_).Line("1");
  vct_.Fixed(LoadF64Le(content + 4)).Put(',').Fixed(LoadF64Le(content + 12)).EndLine().EndLine();
}

void ShapeImport::WritePoly(long ordinal, const unsigned char* content, std::size_t size) {
  if (size < 44) Damaged(ordinal, "a line or polygon record needs at least 44 bytes");
  std::int64_t parts = LoadI32Le(content + 36);
  std::int64_t points = LoadI32Le(content + 40);
  if (parts < 0 || points < 0 || 44 + 4 * parts + 16 * points > static_cast<std::int64_t>(size))
    Damaged(ordinal, std::to_string(parts) + " parts and " + std::to_string(points) +
                         " points do not fit in " + std::to_string(size) + " bytes");
  const unsigned char* starts = content + 44;
  const unsigned char* xy = starts + 4 * parts;
  auto partStart = [&](std::int64_t p) -> std::int64_t {
    return p == parts ? points : LoadI32Le(starts + 4 * p);
  };
  for (std::int64_t p = 0; p < parts; ++p) {
    std::int64_t from = partStart(p);
    if (from < 0 || from > partStart(p + 1) || (p == 0 && from != 0))
      Damaged(ordinal, "part " + std::to_string(p) + " starts at point " + std::to_string(from));
  }
  if (points == 0 || parts == 0) {  // an empty shape is as good as a null one
    ++nullShapes_;
    return;
  }
  if (!TakeRow(ordinal)) return;

  auto writePoints = [&](std::int64_t from, std::int64_t to) {
    vct_.Integer(to - from).EndLine();
    for (std::int64_t i = from; i < to; ++i) {
      const unsigned char* pt = xy + 16 * i;
      vct_.Fixed(LoadF64Le(pt)).Put(',').Fixed(LoadF64Le(pt + 8)).EndLine();
    }
  };

  if (shapeType_ == kPolygonShape) {
    // Rings in file order, orientation as stored; empty rings would read as the end mark.
    // Shapefiles carry no label point: the label is a point inside the polygon, so that targets
    // that place labels (Generate, MGE, MIF's Center) get one on it.
    rings_.resize(static_cast<std::size_t>(parts));
    for (std::int64_t p = 0; p < parts; ++p) {
      std::vector<double>& ring = rings_[static_cast<std::size_t>(p)];
      ring.clear();
      for (std::int64_t i = partStart(p); i < partStart(p + 1); ++i) {
        ring.push_back(LoadF64Le(xy + 16 * i));
        ring.push_back(LoadF64Le(xy + 16 * i + 8));
      }
    }
    auto [labelX, labelY] = InteriorPoint(rings_);
    WriteRow(ordinal);
    vct_.Integer(ordinal).EndLine().Line(code_).Line(code_);
    vct_.Fixed(labelX).Put(',').Fixed(labelY).EndLine();
    for (std::int64_t p = 0; p < parts; ++p)
      if (partStart(p) < partStart(p + 1)) writePoints(partStart(p), partStart(p + 1));
    vct_.Line("0").EndLine();
    return;
  }

  // A VCT line holds one point list: each part becomes a line of its own with a copy of the
  // row. Ids stay the record numbers until a record has several parts, and shift by one for
  // every further part after that, so they stay unique.
  bool first = true;
  for (std::int64_t p = 0; p < parts; ++p) {
    if (partStart(p) == partStart(p + 1)) continue;
    if (!first) ++extraParts_;
    first = false;
    long id = ordinal + extraParts_;
    WriteRow(id);
    vct_.Integer(id).EndLine().Line(code_).Line(code_).Line("1");
    writePoints(partStart(p), partStart(p + 1));
    vct_.EndLine();
  }
}

void ShapeImport::AppendAttributes() {
  rows_.Close();
  vct_.Line("AttributeBegin").Line(code_);
  std::FILE* in = std::fopen(rowsPath_.c_str(), "rb");
  if (!in) throw FatalError(kOpenError);
  std::vector<char> block(1 << 16);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
    vct_.Write(std::string_view(block.data(), got));
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw FileError(rowsPath_ + ": cannot read the work file");
  vct_.Line("TableEnd").Line("AttributeEnd");
}

void ShapeImport::ReportOddities() {
  std::string text;
  auto add = [&text](long count, const char* what) {
    if (count == 0) return;
    if (!text.empty()) text += "; ";
    text += std::to_string(count) + " " + what;
  };
  add(nullShapes_, "null or empty shapes skipped");
  add(otherShapes_, "shapes of another type than the file's skipped");
  add(deletedShapes_, "shapes skipped because their attribute row is marked deleted");
  add(shapesWithoutRow_, "shapes without an attribute row");
  if (indexIgnored_) add(1, "unreadable .shx index ignored (records read in file order)");
  if (!text.empty()) ShowMessage(MessageKind::Warning, FileName(shpPath_) + ": " + text);
}

}  // namespace

int Shape2Vct(int argc, const char* const argv[]) {
  if (argc != 3 || !argv || !argv[1] || !argv[2]) throw FatalError(kUsageError);
  ShapeImport(argv[1], argv[2]).Run();
  AdvanceProgress();
  return 0;
}

}  // namespace vecconv
