// The VCT to Shapefile pipeline: one scan of the VCT file finds the head, the layers, the
// table structures and where each layer's features and attribute rows stand; then each
// layer is written from those places.
#include "formats/shape/Vct2Shape.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/Driver.h"
#include "formats/dbase/DbfWriter.h"
#include "formats/shape/LineIndex.h"
#include "formats/shape/ShapeExportFormat.h"
#include "formats/shape/ShapeGeometry.h"
#include "formats/shape/ShapeWriter.h"
#include "formats/shape/VctFeatureReader.h"
#include "platform/BinaryInput.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "vct/VctText.h"

namespace vecconv {

namespace {

using namespace shapeout;

struct FeatureCodeEntry {
  std::string code, name, kind, table;
};

struct TableDef {
  std::string name;
  std::vector<DbfField> fields;
};

// Where a row's values (the text after the identifier and its separator) stand in the VCT.
struct RowRef {
  std::int32_t id;
  std::uint32_t length;
  std::int64_t offset;
};

// Consecutive features of one code in one section.
struct FeatureRun {
  std::int64_t offset;
  long line;
  long count;
};

struct SectionStart {
  std::int64_t offset;
  long line;
};

constexpr std::int64_t kSkipAheadLimit = 1 << 20;

[[noreturn]] void Fail(std::string_view message) {
  throw FatalError(std::string(message));
}

std::vector<std::string_view> Split(std::string_view line, std::string_view delimiters) {
  std::vector<std::string_view> values;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = line.find_first_of(delimiters, pos);
    values.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return values;
}

// A table structure field line: name, type word, width and decimals.
DbfField ParseField(std::string_view line) {
  std::vector<std::string_view> values = Split(line, ",\t");
  DbfField field;
  field.name = std::string(Trim(values[0]));
  std::string_view type = values.size() > 1 ? Trim(values[1]) : std::string_view();
  bool hasWidth = values.size() > 2 && !Trim(values[2]).empty();
  int width = hasWidth ? ParseInt(values[2]) : 0;
  int decimals = values.size() > 3 ? ParseInt(values[3]) : 0;
  char letter =
      type.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  switch (letter) {
    case 'I':
      field.kind = DbfValueKind::Integer;
      field.width = hasWidth ? width : 16;
      field.decimals = hasWidth ? decimals : 0;
      break;
    case 'F':
      field.kind = DbfValueKind::Float;
      field.width = hasWidth ? width : 32;
      // Without a width the VCT value carries six decimals; keep them.
      field.decimals = hasWidth ? decimals : 6;
      break;
    case 'D':
      field.kind = DbfValueKind::Date;
      field.width = 8;
      break;
    case 'B':
    case 'L':
      field.kind = DbfValueKind::Logical;
      field.width = 1;
      break;
    case 'C':
      field.kind = DbfValueKind::Text;
      field.width = hasWidth ? width : 256;
      break;
    default:
      field.kind = DbfValueKind::Text;
      field.width = hasWidth ? width : (letter == 'V' ? 255 : 10);
      break;
  }
  return field;
}

DbfDate TodayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // dBASE counts the year from 1900 (2024 is 124); the last two digits alone make readers
  // show a date a century early.
  return DbfDate{utc.tm_year, utc.tm_mon + 1, utc.tm_mday};
}

class Exporter {
 public:
  Exporter(std::string vctPath, std::string targetDir)
      : vctPath_(std::move(vctPath)), targetDir_(std::move(targetDir)) {}

  void Run() {
    date_ = TodayUtc();
    try {
      in_.Open(vctPath_);
    } catch (const FileError&) {
      Fail(kFileCantOpen);
    }
    ReadHead();
    Scan();
    bool madeDirectory = false;
    try {
      if (!IsDirectory(targetDir_)) {
        MakeDirectory(targetDir_);
        madeDirectory = true;
      }
    } catch (const FileError& e) {
      ShowMessage(MessageKind::Warning, e.what());
      Fail(kFileCantOpen);
    }
    try {
      for (const FeatureCodeEntry& entry : entries_) {
        WriteLayer(entry);
        AdvanceProgress();
      }
    } catch (...) {
      // The layers already in place would look like the whole data set.
      for (const std::string& path : written_) std::remove(path.c_str());
      if (madeDirectory) std::remove(targetDir_.c_str());
      throw;
    }
    AdvanceProgress();
  }

 private:
  // --- scan ---------------------------------------------------------------------------------

  void ReadHead() {
    if (!IsMarker(in_.ReadLine(), marker::kHeadBegin)) Fail(kNotVct);
    std::string dataMark;
    while (true) {
      std::string_view line = in_.ReadLine();
      if (in_.eof()) Fail(kNotVct);
      if (IsMarker(line, marker::kHeadEnd)) break;
      std::size_t colon = line.find(':');
      std::string_view key = Trim(line.substr(0, colon));
      std::string_view value =
          colon == std::string_view::npos ? std::string_view() : Trim(line.substr(colon + 1));
      if (EqualsNoCase(key, "DataMark")) {
        dataMark = std::string(value.substr(0, value.find_first_of(" \t")));
      } else if (EqualsNoCase(key, "Topo")) {
        topo_ = ParseInt(value);
      } else if (EqualsNoCase(key, "Separator")) {
        separator_ = value.empty() ? ',' : value[0];
      }
    }
    if (dataMark != "CNSDTF-VCT") Fail(kNotVct);
    AdvanceProgress();
  }

  void Scan() {
    while (true) {
      std::string_view line = in_.ReadLine();
      if (in_.eof()) break;
      if (IsMarker(line, marker::kFeatureCodeBegin)) {
        ReadFeatureCodes();
      } else if (IsMarker(line, marker::kTableStructureBegin)) {
        ReadTableStructure();
      } else if (IsMarker(line, marker::kAttributeBegin)) {
        ReadAttributeRows();
      } else if (IsMarker(line, marker::kPointBegin)) {
        ScanFeatures(kSectionPoint);
      } else if (IsMarker(line, marker::kLineBegin)) {
        ScanFeatures(kSectionLine);
      } else if (IsMarker(line, marker::kPolygonBegin)) {
        ScanFeatures(kSectionPolygon);
      } else if (IsMarker(line, marker::kAnnotationBegin)) {
        while (!in_.eof() && !IsMarker(in_.ReadLine(), marker::kAnnotationEnd)) {
        }
      }
    }
    for (auto& [name, rows] : rows_) {
      std::stable_sort(rows.begin(), rows.end(),
                       [](const RowRef& a, const RowRef& b) { return a.id < b.id; });
    }
    if (!emptyTables_.empty()) {
      std::string text = std::string(kNoAttribute) + "\nTables without fields:";
      for (const std::string& name : emptyTables_) text += " " + name;
      ShowMessage(MessageKind::Warning, text);
    }
    if (unsupportedLines_ > 0) {
      ShowMessage(MessageKind::Warning,
                  std::string(kVersionNotSupported) + "\n" + std::to_string(unsupportedLines_) +
                      " line feature(s) of an unknown line type were left out.");
    }
    AdvanceProgress();
  }

  void ReadFeatureCodes() {
    while (true) {
      std::string_view line = in_.ReadLine();
      if (in_.eof() || IsMarker(line, marker::kFeatureCodeEnd)) return;
      std::vector<std::string_view> values = Split(line, ",\t");
      values.resize(std::max<std::size_t>(values.size(), 5));
      entries_.push_back({std::string(Trim(values[0])), std::string(Trim(values[1])),
                          std::string(Trim(values[2])), std::string(Trim(values[4]))});
      AdvanceProgress();
    }
  }

  void ReadTableStructure() {
    while (true) {
      std::string_view line = in_.ReadLine();
      if (in_.eof() || IsMarker(line, marker::kTableStructureEnd)) return;
      std::vector<std::string_view> values = Split(line, ",\t");
      TableDef table;
      table.name = std::string(Trim(values[0]));
      long count = values.size() > 1 ? ParseLong(values[1]) : 0;
      AdvanceProgress();
      for (long i = 0; i < count; ++i) {
        std::string_view fieldLine = in_.ReadLine();
        if (in_.eof() || IsMarker(fieldLine, marker::kTableStructureEnd)) {
          throw FormatError(vctPath_, in_.lineNumber(),
                            "table " + table.name + " declares more fields than it lists");
        }
        table.fields.push_back(ParseField(fieldLine));
        AdvanceProgress();
      }
      if (table.fields.empty()) {
        emptyTables_.push_back(table.name);
        continue;
      }
      // The first declaration of a name counts.
      tables_.emplace(table.name, std::move(table));
    }
  }

  void ReadAttributeRows() {
    std::vector<RowRef>* block = nullptr;
    long rows = 0;
    while (true) {
      std::int64_t offset = in_.Tell();
      std::string_view raw = in_.ReadTextLine();
      if (in_.eof() && raw.empty()) return;
      std::string_view line = Trim(raw);
      if (line.empty()) continue;
      if (IsMarker(line, marker::kAttributeEnd)) return;
      if (IsMarker(line, marker::kTableEnd)) {
        block = nullptr;
        continue;
      }
      if (block == nullptr) {
        block = &rows_[std::string(line)];
        continue;
      }
      std::size_t separator = line.find(separator_);
      if (separator == std::string_view::npos) continue;
      std::int64_t start = offset + (line.data() - raw.data()) + separator + 1;
      block->push_back({static_cast<std::int32_t>(ParseLong(line.substr(0, separator))),
                        static_cast<std::uint32_t>(line.size() - separator - 1), start});
      if (++rows % 1024 == 0) AdvanceProgress();
    }
  }

  void ScanFeatures(SectionKind kind) {
    sections_[kind].push_back({in_.Tell(), in_.lineNumber()});
    VctFeatureReader reader(in_, topo_);
    auto& runs = runs_[kind];
    std::vector<FeatureRun>* last = nullptr;
    std::string lastCode;
    while (true) {
      std::int64_t offset = in_.Tell();
      long line = in_.lineNumber();
      if (!reader.Next(kind, feature_, false)) return;
      if (kind == kSectionLine && !IsKnownLineType(feature_.lineType)) ++unsupportedLines_;
      if (last != nullptr && feature_.code == lastCode) {
        ++last->back().count;
        continue;
      }
      last = &runs[feature_.code];
      lastCode = feature_.code;
      last->push_back({offset, line, 1});
    }
  }

  static bool IsKnownLineType(int type) { return (type >= 1 && type <= 4) || type == 100; }

  // --- writing ------------------------------------------------------------------------------

  std::string BaseName(const FeatureCodeEntry& entry) {
    // Two layers never share (and overwrite) one set of files.
    return JoinPath(targetDir_, usedNames_.Take(entry.name.empty() ? entry.code : entry.name));
  }

  void Position(const FeatureRun& run) {
    std::int64_t here = in_.Tell();
    if (run.offset >= here && run.offset - here <= kSkipAheadLimit) {
      while (in_.Tell() < run.offset && !in_.eof()) in_.ReadTextLine();
      return;
    }
    in_.Seek(run.offset, run.line);
  }

  void WriteLayer(const FeatureCodeEntry& entry) {
    SectionKind kind;
    int shapeType;
    if (entry.kind == "Point") {
      kind = kSectionPoint;
      shapeType = kShapePoint;
    } else if (entry.kind == "Line") {
      kind = kSectionLine;
      shapeType = kShapePolyLine;
    } else if (entry.kind == "Polygon") {
      kind = kSectionPolygon;
      shapeType = kShapePolygon;
    } else {
      return;  // annotations and tables have no shapefile form
    }
    auto table = tables_.find(entry.table);
    const TableDef* tableDef = table == tables_.end() ? nullptr : &table->second;
    auto found = runs_[kind].find(entry.code);
    const std::vector<FeatureRun>* runs = found == runs_[kind].end() ? nullptr : &found->second;
    // A layer without features gets files only when it has a table to carry.
    if (runs == nullptr && tableDef == nullptr) return;

    std::string base = BaseName(entry);
    std::vector<std::int32_t> ids;
    try {
      ShapeWriter shapes(base, shapeType);
      if (runs != nullptr) {
        VctFeatureReader reader(in_, topo_);
        for (const FeatureRun& run : *runs) {
          Position(run);
          for (long i = 0; i < run.count; ++i) {
            if (!reader.Next(kind, feature_, true)) {
              throw FormatError(vctPath_, in_.lineNumber(), "a feature moved while being read");
            }
            AdvanceProgress();
            if (WriteShape(kind, shapes)) ids.push_back(static_cast<std::int32_t>(feature_.id));
          }
        }
      }
      shapes.Close();
      written_.push_back(base + ".shp");
      written_.push_back(base + ".shx");
      WriteTable(base + ".dbf", tableDef, ids);
      written_.push_back(base + ".dbf");
      // The texts are GBK bytes: a code page file lets GDAL, QGIS and ArcGIS decode them.
      TextWriter codePage(base + ".cpg", LineEnd::Lf, OutputFile::Mode::Commit);
      codePage.Write("936");
      codePage.Close();
      written_.push_back(base + ".cpg");
    } catch (const FileError& e) {
      ShowMessage(MessageKind::Warning, e.what());
      Fail(kFileCantOpen);
    }
  }

  // False when the feature has no shapefile form (a line of an unknown type).
  bool WriteShape(SectionKind kind, ShapeWriter& shapes) {
    VctFeature& f = feature_;
    if (kind == kSectionPoint) {
      shapes.WritePoint(f.x, f.y);
      return true;
    }
    parts_.clear();
    points_.clear();
    if (kind == kSectionLine) {
      if (f.lineType == 1) {
        parts_.push_back(0);
        shapes.WriteParts(parts_, f.xy);
        return true;
      }
      if (f.lineType >= 2 && f.lineType <= 4) {
        parts_.push_back(0);
        AppendCurvePoints(f.lineType, f.xy, points_);
        shapes.WriteParts(parts_, points_);
        return true;
      }
      if (f.lineType != 100) return false;
      // Every referenced line is one part, junction points included in both neighbours.
      for (std::int32_t ref : f.refs) {
        std::size_t start = points_.size() / 2;
        if (!Lines().AppendPoints(ref, points_)) Fail(kRecordError);
        if (points_.size() / 2 > start) parts_.push_back(static_cast<std::int32_t>(start));
      }
      shapes.WriteParts(parts_, points_);
      return true;
    }
    if (topo_ == 0) {
      parts_ = f.ringStarts;
      points_ = f.xy;
    } else {
      // A zero reference starts the next ring; a point shared by consecutive lines of a ring
      // is written once.
      std::size_t ringStart = 0;
      for (std::int32_t ref : f.refs) {
        if (ref == 0) {
          parts_.push_back(static_cast<std::int32_t>(ringStart));
          ringStart = points_.size() / 2;
          continue;
        }
        lineBuffer_.clear();
        if (!Lines().AppendPoints(ref, lineBuffer_)) Fail(kRecordError);
        for (std::size_t i = 0; i < lineBuffer_.size(); i += 2) {
          std::size_t n = points_.size();
          if (n / 2 > ringStart && points_[n - 2] == lineBuffer_[i] &&
              points_[n - 1] == lineBuffer_[i + 1]) {
            continue;
          }
          points_.push_back(lineBuffer_[i]);
          points_.push_back(lineBuffer_[i + 1]);
        }
      }
      parts_.push_back(static_cast<std::int32_t>(ringStart));
    }
    CloseAndOrientRings(parts_, points_);
    shapes.WriteParts(parts_, points_);
    return true;
  }

  // The line index, built from every line section on first use.
  LineIndex& Lines() {
    if (lines_ && lines_->built()) return *lines_;
    lines_ = std::make_unique<LineIndex>(work_.File("lc.idx"));
    std::int64_t resume = in_.Tell();
    long resumeLine = in_.lineNumber();
    VctFeatureReader reader(in_, topo_);
    VctFeature line;
    for (const SectionStart& section : sections_[kSectionLine]) {
      in_.Seek(section.offset, section.line);
      while (reader.Next(kSectionLine, line, true)) {
        if (line.lineType == 1) {
          lines_->Add(static_cast<std::int32_t>(line.id), line.xy);
        } else if (line.lineType >= 2 && line.lineType <= 4) {
          lineBuffer_.clear();
          AppendCurvePoints(line.lineType, line.xy, lineBuffer_);
          lines_->Add(static_cast<std::int32_t>(line.id), lineBuffer_);
        }
      }
    }
    lines_->Finish();
    in_.Seek(resume, resumeLine);
    AdvanceProgress();
    return *lines_;
  }

  void WriteTable(const std::string& path, const TableDef* table,
                  const std::vector<std::int32_t>& ids) {
    if (table == nullptr) {
      // A shapefile is not complete without its table: the identifiers at least.
      DbfWriter dbf(path, {DbfField{"ID", DbfValueKind::Integer, 11, 0}}, date_);
      for (std::int32_t id : ids) {
        std::string text = std::to_string(id);
        std::string_view value = text;
        dbf.AddRecord(std::span<const std::string_view>(&value, 1));
      }
      dbf.Close();
      return;
    }
    DbfWriter dbf(path, table->fields, date_);
    static const std::vector<RowRef> kNoRows;
    auto found = rows_.find(table->name);
    const std::vector<RowRef>& rows = found == rows_.end() ? kNoRows : found->second;
    if (!ids.empty() && !rowFile_) {
      rowFile_ = std::make_unique<BinaryInput>();
      if (!rowFile_->Open(vctPath_)) throw FileError(vctPath_ + ": cannot open the file");
    }
    std::string text;
    std::vector<std::string_view> values;
    std::vector<std::string> owned;
    for (std::int32_t id : ids) {
      auto row = std::lower_bound(rows.begin(), rows.end(), id,
                                  [](const RowRef& r, std::int32_t v) { return r.id < v; });
      if (row == rows.end() || row->id != id) Fail(kRecordError);
      text.resize(row->length);
      if (row->length > 0) rowFile_->Read(row->offset, row->length, text.data());
      values.clear();
      owned.clear();
      AttributeValues split(text, separator_);
      std::string_view value;
      // Quoted values are unquoted into scratch space; keep each one until the row is written.
      while (owned.size() < table->fields.size() && split.Next(value)) owned.emplace_back(value);
      for (const std::string& v : owned) values.push_back(v);
      dbf.AddRecord(values);
    }
    dbf.Close();
    AdvanceProgress();
  }

  std::string vctPath_;
  std::string targetDir_;
  TempDirectory work_;
  VctLineReader in_;
  DbfDate date_;
  int topo_ = 0;
  char separator_ = ',';
  std::vector<FeatureCodeEntry> entries_;
  std::map<std::string, TableDef> tables_;
  std::vector<std::string> emptyTables_;
  std::unordered_map<std::string, std::vector<RowRef>> rows_;
  std::unordered_map<std::string, std::vector<FeatureRun>> runs_[5];
  std::vector<SectionStart> sections_[5];
  long unsupportedLines_ = 0;
  UniqueFileNames usedNames_;
  std::vector<std::string> written_;  // files put in place, removed again when a later one fails
  std::unique_ptr<LineIndex> lines_;
  std::unique_ptr<BinaryInput> rowFile_;
  VctFeature feature_;
  std::vector<std::int32_t> parts_;
  std::vector<double> points_;
  std::vector<double> lineBuffer_;
};

}  // namespace

int Vct2Shape(int argc, const char* const argv[]) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr) {
    Fail(kWantingParameter);
  }
  Exporter exporter(argv[1], argv[2]);
  exporter.Run();
  return 0;
}

}  // namespace vecconv
