// The Shapefile to VCT pipeline: walks the .shp records in index order, writes each shape as
// VCT features and its .dbf row as their attribute rows, through the one VCT writer.
#include "formats/shape/Shape2Vct.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dbase/DbfReader.h"
#include "platform/BinaryInput.h"
#include "platform/ByteOrder.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctWriter.h"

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

// The hub field of a .dbf field. Numeric fields take their type from the descriptor: decimals
// make a Float, none an Integer. Memo and other types become text.
FieldDef HubField(const DbfField& field) {
  FieldDef f;
  f.name = field.name;
  for (char& c : f.name)
    if (c == ',') c = '_';
  f.width = field.width;
  switch (std::toupper(static_cast<unsigned char>(field.type))) {
    case 'D':
      f.type = 'D';
      break;
    case 'L':
      f.type = 'B';
      break;
    case 'F':
      f.type = 'F';
      f.decimals = field.decimals;
      break;
    case 'N':
      f.type = field.decimals > 0 ? 'F' : 'I';
      f.decimals = field.decimals;
      break;
    default:
      f.type = 'C';
      break;
  }
  f.outputWidth = f.width;
  f.outputDecimals = f.decimals;
  return f;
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
  void WriteSection(int type, SectionKind section);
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
  GbkTranscoder text_;  // the table's texts into GBK (passes them on when they are GBK)
  int shapeType_ = kNullShape;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;

  LayerEntry layer_;  // the one layer: code, name and table name are the base name
  std::optional<VctWriter> vct_;
  std::string_view row_;  // the current record's .dbf row, empty when it has none
  std::string value_;
  long extraParts_ = 0;                     // line features beyond one per record so far
  std::vector<std::vector<double>> rings_;  // the current polygon's rings
  std::vector<double> xy_;                  // the current line part

  long nullShapes_ = 0;
  long otherShapes_ = 0;
  long deletedShapes_ = 0;
  long shapesWithoutRow_ = 0;
  bool indexIgnored_ = false;
  ProgressBatch progress_;  // a step per record, drawn by batches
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
  // The texts' encoding: the .cpg (as QGIS and GDAL write it), else the language driver byte.
  std::string mark;
  if (std::optional<std::string> cpgPath = FindSideFile(shpPath_, ".cpg")) {
    TextReader cpg(*cpgPath);
    std::string_view line;
    if (cpg.ReadRawLine(line)) mark = EncodingOfCodePageFile(line);
  }
  if (mark.empty())
    mark = EncodingOfLanguageDriver(static_cast<unsigned char>(dbf_.languageDriver()));
  text_ = GbkTranscoder(ChooseSourceEncoding(mark), *dbfPath);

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
  // Head bounds keep the six decimals of the shapefile's box: targets that copy the head's
  // bounds (the MIF Bounds clause, the DXF extents) get them unrounded.
  VctWriter::Options options;
  options.boundsDecimals = 6;
  // A file of the null type is a layer without geometry whose table the reader must still find.
  options.fullTableLayerLines = true;
  options.pipelined = true;
  try {
    vct_.emplace(vctPath_, options);
  } catch (const FileError&) {
    throw FatalError(kOpenError);
  }
  WriteHead();
  AdvanceProgress();
  try {
    WriteFeatures();
    progress_.Flush();
  } catch (...) {
    vct_->ThrowPending();  // a feature handed over earlier failed first
    throw;
  }
  text_.CheckLosses();
  VctHeader head;
  head.minX = minX_, head.minY = minY_, head.maxX = maxX_, head.maxY = maxY_;
  vct_->Finish(head);
  AdvanceProgress();
  ReportOddities();
}

void ShapeImport::WriteHead() {
  VctHeader head = VctHeader::ForImporter();
  head.unit = 'D';
  head.topo = 0;
  head.minX = minX_, head.minY = minY_, head.maxX = maxX_, head.maxY = maxY_;
  // The table's own year where its two digits place it, else the year of writing.
  if (std::optional<int> year = DbfYear(dbf_.yearByte())) head.date = std::to_string(*year);
  head.separator = ',';
  vct_->WriteHead(head);

  // A file of another type (the null type) is a layer without geometry: no kind word.
  layer_.code = layer_.name = layer_.tableName = code_;
  layer_.kind = shapeType_ == kPointShape      ? kKindPoint
                : shapeType_ == kPolyLineShape ? kKindLine
                : shapeType_ == kPolygonShape  ? kKindPolygon
                                               : kKindTable;
  for (const DbfField& field : dbf_.fields()) {
    layer_.fields.push_back(HubField(field));
    FieldDef& f = layer_.fields.back();
    text_.ConvertInPlace(f.name);
    // Widths count bytes: a character of a one-byte code page may take two in GBK (UTF-8 never
    // takes fewer bytes than GBK), so no value needs to be cut.
    if (text_.active() && f.type == 'C' && !IsUtf8Encoding(text_.encoding())) {
      f.width *= 2;
      f.outputWidth = f.width;
    }
  }
  const LayerEntry* layers[] = {&layer_};
  vct_->WriteLayers(layers);
}

void ShapeImport::WriteFeatures() {
  vct_->BeginTable(layer_);
  if (!text_.active()) {
    std::vector<VctWriter::FixedColumn> columns;
    for (const DbfField& field : dbf_.fields())
      columns.push_back(
          {static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.width)});
    vct_->SetFixedColumns(columns);
  }
  WriteSection(kPointShape, kSectionPoint);
  WriteSection(kPolyLineShape, kSectionLine);
  WriteSection(kPolygonShape, kSectionPolygon);
  vct_->BeginSection(kSectionAnnotation);
  vct_->EndSection();
  vct_->EndTable();
}

void ShapeImport::WriteSection(int type, SectionKind section) {
  vct_->BeginSection(section);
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
  vct_->EndSection();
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
  progress_.Step();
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
  // GBK texts go as the table holds them: the writer cuts the row into its values.
  if (!text_.active()) {
    vct_->WriteFixedRow(id, row_);
    return;
  }
  vct_->BeginRow(id);
  for (const DbfField& field : dbf_.fields()) {
    // Values are copied as the table holds them; NUL padding is no text.
    const std::string_view raw = DbfReader::Value(row_, field);
    value_.assign(raw);
    if (raw.find('\0') != std::string_view::npos)
      std::replace(value_.begin(), value_.end(), '\0', ' ');
    text_.ConvertInPlace(value_);
    vct_->RowText(value_);
  }
  vct_->EndRow();
}

void ShapeImport::WritePoint(long ordinal, const unsigned char* content, std::size_t size) {
  if (size < 20) Damaged(ordinal, "a point record needs 20 bytes");
  if (!TakeRow(ordinal)) return;
  // The row is read out before the next view of the .shp; the .dbf has its own buffer.
  WriteRow(ordinal);
  vct_->WritePoint(layer_, ordinal, LoadF64Le(content + 4), LoadF64Le(content + 12));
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

  auto loadPoints = [&](std::int64_t from, std::int64_t to, std::vector<double>& out) {
    out.clear();
    for (std::int64_t i = from; i < to; ++i) {
      out.push_back(LoadF64Le(xy + 16 * i));
      out.push_back(LoadF64Le(xy + 16 * i + 8));
    }
  };

  if (shapeType_ == kPolygonShape) {
    // Rings in file order, orientation as stored; empty rings would read as the end mark.
    // Shapefiles carry no label point: the label is a point inside the polygon, so that targets
    // that place labels (Generate, MGE, MIF's Center) get one on it.
    rings_.resize(static_cast<std::size_t>(parts));
    for (std::int64_t p = 0; p < parts; ++p)
      loadPoints(partStart(p), partStart(p + 1), rings_[static_cast<std::size_t>(p)]);
    auto [labelX, labelY] = InteriorPoint(rings_);
    std::erase_if(rings_, [](const std::vector<double>& ring) { return ring.empty(); });
    WriteRow(ordinal);
    vct_->WritePolygon(layer_, ordinal, labelX, labelY, rings_);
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
    loadPoints(partStart(p), partStart(p + 1), xy_);
    vct_->WriteLine(layer_, id, 1, xy_);
  }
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
