// The VCT to Shapefile pipeline: one walk through the hub finds where each layer's features
// stand; then each layer is written from those places, its rows found by id.
#include "formats/shape/Vct2Shape.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "formats/dbase/DbfWriter.h"
#include "formats/shape/ShapeExportFormat.h"
#include "formats/shape/ShapeGeometry.h"
#include "formats/shape/ShapeWriter.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/Staging.h"
#include "vct/FeatureBlocks.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"
#include "vct/VctText.h"

namespace vecconv {

namespace {

using namespace shapeout;

// Consecutive features of one layer.
struct FeatureRun {
  VctPosition position;
  int section;
  long count;
};

[[noreturn]] void Fail(std::string_view message) {
  throw FatalError(std::string(message));
}

// The export's fixed message after the reason the file could not be made, on one line.
[[noreturn]] void Fail(std::string_view message, const FileError& cause) {
  throw FatalError(std::string(cause.what()) + " (" + std::string(message) + ")");
}

// The table column of a hub field. Fields declared without a width keep what the hub's values
// can hold: Float six decimals in 32 places, Integer 16 places.
DbfField ColumnOf(const FieldDef& f) {
  DbfField field;
  field.name = f.name;
  switch (f.type) {
    case 'I':
      field.kind = DbfValueKind::Integer;
      field.width = f.widthGiven ? f.width : 16;
      break;
    case 'F':
      field.kind = DbfValueKind::Float;
      field.width = f.widthGiven ? f.width : 32;
      field.decimals = f.widthGiven ? f.decimals : 6;
      break;
    case 'D':
      field.kind = DbfValueKind::Date;
      field.width = 8;
      break;
    case 'B':
      field.kind = DbfValueKind::Logical;
      field.width = 1;
      break;
    default:  // C, V
      field.kind = DbfValueKind::Text;
      field.width = f.width;
      break;
  }
  return field;
}

// Fields that take a value in an attribute row.
bool TakesValue(char type) {
  return type == 'C' || type == 'D' || type == 'F' || type == 'I' || type == 'B';
}

DbfDate TodayUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // dBASE counts the year from 1900 (2024 is 124); the last two digits alone make readers
  // show a date a century early.
  return DbfDate{utc.tm_year, utc.tm_mon + 1, utc.tm_mday};
}

// x and y of each point of a hub coordinate list (dim values a point).
void AppendXY(const std::vector<double>& coords, std::size_t dim, std::vector<double>& xy) {
  for (std::size_t i = 0; i + 1 < coords.size(); i += dim) {
    xy.push_back(coords[i]);
    xy.push_back(coords[i + 1]);
  }
}

// What every thread that formats a layer's records reads: fixed before the first feature.
struct LayerPlan {
  SectionKind kind = kSectionPoint;
  int shapeType = kShapePoint;
  std::size_t dim = 2;
  bool topo = false;
  char separator = ',';
  const LayerEntry* layer = nullptr;
  std::string tablePath;
  std::vector<DbfField> columns;  // as the table stores them
  DbfWriterOptions options;
  std::atomic<long>* overflows = nullptr;  // values written as asterisks, summed by formatters
};

// The outputs of a layer's formatted features.
enum LayerOutput { kShapeRecords, kShapeIndex, kTableRecords };

// One feature's shape and table record, on any thread: its lines and its row were looked up
// while the hub was walked.
class RecordFormatter : public FeatureFormatter {
 public:
  explicit RecordFormatter(const LayerPlan& plan)
      : plan_(plan), shapes_(plan.shapeType), rows_(plan.tablePath, plan.columns, plan.options) {}
  ~RecordFormatter() override { *plan_.overflows += rows_.overflowCount(); }
  RecordFormatter(const RecordFormatter&) = delete;
  RecordFormatter& operator=(const RecordFormatter&) = delete;

  void Format(const ExportFeature& feature, RecordView /*row*/, FeatureText& text) override {
    // The last output first: asking for it may move the others.
    std::string& rows = text.To(kTableRecords);
    std::string& records = text.To(kShapeRecords);
    std::string& index = text.To(kShapeIndex);
    FormatShape(feature, records, index);
    FormatRow(feature, rows);
  }

 private:
  void FormatShape(const ExportFeature& feature, std::string& records, std::string& index) {
    const VctRecord& f = feature.record;
    if (plan_.kind == kSectionPoint) {
      shapes_.Point(f.x, f.y, records, index);
      return;
    }
    parts_.clear();
    points_.clear();
    if (plan_.kind == kSectionLine) {
      if (f.lineType == 1) {
        parts_.push_back(0);
        AppendXY(f.coords, plan_.dim, points_);
      } else if (f.lineType >= 2 && f.lineType <= 4) {
        parts_.push_back(0);
        given_.clear();
        AppendXY(f.coords, plan_.dim, given_);
        AppendCurvePoints(f.lineType, given_, points_);
      } else {
        // Every referenced line is one part, junction points included in both neighbours.
        TakeParts(feature.parts);
      }
      shapes_.Parts(parts_, points_, records, index);
      return;
    }
    if (!plan_.topo) {
      for (const std::vector<double>& ring : f.rings) {
        parts_.push_back(static_cast<std::int32_t>(points_.size() / 2));
        AppendXY(ring, plan_.dim, points_);
      }
    } else {
      TakeParts(feature.parts);
    }
    CloseAndOrientRings(parts_, points_);
    shapes_.Parts(parts_, points_, records, index);
  }

  void TakeParts(const PartList& pieces) {
    points_.assign(pieces.xy.begin(), pieces.xy.end());
    for (std::size_t start : pieces.starts) parts_.push_back(static_cast<std::int32_t>(start));
  }

  void FormatRow(const ExportFeature& feature, std::string& out) {
    const std::vector<FieldDef>& fields = plan_.layer->fields;
    if (fields.empty()) {
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, feature.record.id).ptr;
      std::string_view value(digits, static_cast<std::size_t>(end - digits));
      rows_.AddRecord(std::span<const std::string_view>(&value, 1), out);
      return;
    }
    values_.clear();
    owned_.resize(fields.size());
    AttributeValues split(feature.rowText, plan_.separator);
    std::string_view value;
    // Quoted values are unquoted into scratch space; keep each one until the row is written.
    for (std::size_t f = 0; f < fields.size(); ++f) {
      owned_[f].clear();
      if (TakesValue(fields[f].type) && split.Next(value)) owned_[f].assign(value);
    }
    for (const std::string& v : owned_) values_.push_back(v);
    rows_.AddRecord(values_, out);
  }

  const LayerPlan& plan_;
  ShapeRecordMaker shapes_;
  DbfRecordMaker rows_;
  std::vector<std::int32_t> parts_;
  std::vector<double> points_;
  std::vector<double> given_;
  std::vector<std::string_view> values_;
  std::vector<std::string> owned_;
};

class Exporter {
 public:
  Exporter(std::string vctPath, std::string targetDir)
      : vctPath_(std::move(vctPath)), targetDir_(std::move(targetDir)), in_(vctPath_) {}

  void Run() {
    date_ = TodayUtc();
    bool isVct = false;
    // Where each layer's features stand: from the hub's writer, or from one scan.
    std::vector<VctFeatureRun> found;
    try {
      isVct = in_.OpenWithRuns(found);
    } catch (const FileError& e) {
      Fail(kFileCantOpen, e);
    }
    runs_.resize(in_.layers().size());
    for (const VctFeatureRun& run : found) {
      if (run.layer < 0) continue;
      if (run.position.section == kSectionLine) unsupportedLines_ += run.unknownLineTypes;
      runs_[run.layer].push_back({run.position, run.position.section, run.count});
    }
    if (!isVct) Fail(kNotVct);
    AdvanceProgress();
    Scan();
    bool madeDirectory = false;
    try {
      if (!IsDirectory(targetDir_)) {
        MakeDirectory(targetDir_);
        madeDirectory = true;
      }
    } catch (const FileError& e) {
      Fail(kFileCantOpen, e);
    }
    try {
      for (std::size_t i = 0; i < in_.layers().size(); ++i) {
        WriteLayer(static_cast<int>(i));
        AdvanceProgress();
      }
    } catch (...) {
      // The layers already in place would look like the whole data set. (While the staging
      // defers them, they never reached their names, which may hold an earlier run's files.)
      if (!TargetStaging::Deferring())
        for (const std::string& path : written_) std::remove(path.c_str());
      if (madeDirectory) std::remove(targetDir_.c_str());
      throw;
    }
    if (std::string text = unknown_.Warning(targetDir_); !text.empty())
      ShowMessage(MessageKind::Warning, text);
    if (std::string text = DbfWriter::OverflowWarning(overflows_); !text.empty())
      ShowMessage(MessageKind::Warning, targetDir_ + ": " + text);
    AdvanceProgress();
  }

 private:
  // --- scan ---------------------------------------------------------------------------------

  void Scan() {
    runs_.resize(in_.layers().size());
    std::vector<std::string> emptyTables;
    for (const LayerEntry& layer : in_.layers()) {
      if (!layer.fields.empty() || layer.tableName.empty()) continue;
      if (std::find(emptyTables.begin(), emptyTables.end(), layer.tableName) == emptyTables.end())
        emptyTables.push_back(layer.tableName);
    }
    if (!emptyTables.empty()) {
      std::string text = std::string(kNoAttribute) + "\nTables without fields:";
      for (const std::string& name : emptyTables) text += " " + name;
      ShowMessage(MessageKind::Warning, text);
    }
    if (unsupportedLines_ > 0) {
      ShowMessage(MessageKind::Warning,
                  std::string(kVersionNotSupported) + "\n" + std::to_string(unsupportedLines_) +
                      " line feature(s) of an unknown line type were left out.");
    }
    if (long unknown = in_.unknownCodeCount(); unknown > 0) {
      ShowMessage(MessageKind::Warning,
                  vctPath_ + ": " + std::to_string(unknown) +
                      (unknown == 1 ? " feature whose code names no layer was"
                                    : " features whose code names no layer were") +
                      " not converted");
    }
    AdvanceProgress();
  }

  // --- writing ------------------------------------------------------------------------------

  std::string BaseName(const LayerEntry& layer) {
    // Two layers never share (and overwrite) one set of files.
    return JoinPath(targetDir_, usedNames_.Take(layer.name.empty() ? layer.code : layer.name));
  }

  void WriteLayer(int index) {
    const LayerEntry& layer = in_.layers()[index];
    SectionKind kind;
    int shapeType;
    switch (layer.kind) {
      case kKindPoint:
        kind = kSectionPoint;
        shapeType = kShapePoint;
        break;
      case kKindLine:
        kind = kSectionLine;
        shapeType = kShapePolyLine;
        break;
      case kKindPolygon:
        kind = kSectionPolygon;
        shapeType = kShapePolygon;
        break;
      default:
        return;  // annotations and tables have no shapefile form
    }
    const std::vector<FeatureRun>& runs = runs_[index];
    bool hasTable = !layer.fields.empty();
    // A layer without features gets files only when it has a table to carry.
    if (runs.empty() && !hasTable) return;

    std::string base = BaseName(layer);
    try {
      ShapeWriter shapes(base, shapeType);
      // The table is written beside the shapes, each row found as its shape is written.
      DbfWriter dbf(base + ".dbf", Columns(layer), date_);
      // Only the records of the layer's own section have its shape type.
      std::vector<VctRecordStream::Run> walk;
      long total = 0;
      for (const FeatureRun& run : runs) {
        if (run.section != kind) continue;
        walk.push_back({run.position, run.count});
        total += run.count;
      }
      std::atomic<long> overflows{0};
      LayerPlan plan;
      plan.kind = kind;
      plan.shapeType = shapeType;
      plan.dim = static_cast<std::size_t>(in_.header().dim);
      plan.topo = in_.header().topo != 0;
      plan.separator = in_.header().separator;
      plan.layer = &layer;
      plan.tablePath = dbf.path();
      plan.columns = dbf.fields();
      plan.options = dbf.options();
      plan.overflows = &overflows;
      {
        const int workers = FormattingWorkers(vctPath_);
        LayerSteps steps(*this, plan, index, shapes, dbf);
        VctRecordStream records(in_, std::move(walk), true, true);
        RecordFormatter own(plan);
        FormatFeatures(records, steps, own, workers);
        if (steps.seen() != total)
          throw FormatError(vctPath_, 0, "a feature moved while being read");
      }
      overflows_ += overflows.load();
      shapes.Close();
      written_.push_back(base + ".shp");
      written_.push_back(base + ".shx");
      dbf.Close();
      AdvanceProgress();
      written_.push_back(base + ".dbf");
      // The texts are GBK bytes: a code page file lets GDAL, QGIS and ArcGIS decode them.
      TextWriter codePage(base + ".cpg", LineEnd::Lf, OutputFile::Mode::Commit);
      codePage.Write("936");
      codePage.Close();
      written_.push_back(base + ".cpg");
    } catch (const FileError& e) {
      Fail(kFileCantOpen, e);
    }
  }

  std::size_t Dim() const { return static_cast<std::size_t>(in_.header().dim); }

  // On the walk of one layer: the lines and the row of each feature, in the order of the hub;
  // the records appended to the files block by block.
  class LayerSteps : public FeatureSteps {
   public:
    LayerSteps(Exporter& e, const LayerPlan& plan, int index, ShapeWriter& shapes, DbfWriter& dbf)
        : e_(e), plan_(plan), index_(index), shapes_(shapes), dbf_(dbf) {}

    bool Prepare(const VctRecord& f, ExportFeature& feature) override {
      if (f.layer != index_) throw FormatError(e_.vctPath_, 0, "a feature moved while being read");
      ++seen_;
      AdvanceProgress();
      if (plan_.kind == kSectionLine) {
        if (f.lineType == 100) {
          e_.unknown_.parts += ResolveCompositeLine(f.arcIds, e_.lookup_, feature.parts);
        } else if (f.lineType < 1 || f.lineType > 4) {
          return false;  // no shapefile form
        }
      } else if (plan_.kind == kSectionPolygon && plan_.topo) {
        e_.unknown_.rings += AssembleRings(f.arcIds, e_.lookup_, feature.parts);
      }
      if (!plan_.layer->fields.empty()) {
        if (!FindRowText(e_.in_, *plan_.layer, f.id, feature)) Fail(kRecordError);
      }
      return true;
    }
    std::unique_ptr<FeatureFormatter> NewFormatter() const override {
      return std::make_unique<RecordFormatter>(plan_);
    }
    void Commit(FeatureText& text, std::span<const ExportFeature> features) override {
      std::string& rows = text.To(kTableRecords);
      shapes_.AppendRecords(text.To(kShapeRecords), text.To(kShapeIndex));
      dbf_.AppendRecords(rows, static_cast<std::uint32_t>(features.size()));
    }
    bool FormatsByBlocksAlone() const override { return true; }
    long seen() const { return seen_; }

   private:
    Exporter& e_;
    const LayerPlan& plan_;
    int index_;
    ShapeWriter& shapes_;
    DbfWriter& dbf_;
    long seen_ = 0;
  };

  // The points of the line a reference names, reversed for a negative one; curves follow
  // their shape. False when no line of type 1 to 4 has that id.
  bool AppendLine(long reference, std::vector<double>& xy) {
    if (!in_.FindLine(reference, line_)) return false;
    if (line_.lineType < 1 || line_.lineType > 4) return false;
    std::size_t start = xy.size();
    if (line_.lineType == 1) {
      AppendXY(line_.coords, Dim(), xy);
    } else {
      given_.clear();
      AppendXY(line_.coords, Dim(), given_);
      AppendCurvePoints(line_.lineType, given_, xy);
    }
    if (reference < 0) {
      for (std::size_t a = start, b = xy.size() - 2; a < b; a += 2, b -= 2) {
        std::swap(xy[a], xy[b]);
        std::swap(xy[a + 1], xy[b + 1]);
      }
    }
    return true;
  }

  // A shapefile is not complete without its table: the identifiers at least.
  static std::vector<DbfField> Columns(const LayerEntry& layer) {
    if (layer.fields.empty()) return {DbfField{"ID", DbfValueKind::Integer, 11, 0}};
    std::vector<DbfField> columns;
    for (const FieldDef& f : layer.fields) columns.push_back(ColumnOf(f));
    return columns;
  }

  std::string vctPath_;
  std::string targetDir_;
  VctReader in_;
  DbfDate date_;
  std::vector<std::vector<FeatureRun>> runs_;  // per layer
  long unsupportedLines_ = 0;
  UnknownLineCount unknown_;
  long overflows_ = 0;  // values written as asterisks
  LineLookup lookup_ = [this](long id, std::vector<double>& xy) { return AppendLine(id, xy); };
  UniqueFileNames usedNames_;
  std::vector<std::string> written_;  // files put in place, removed again when a later one fails
  StoredLine line_;
  std::vector<double> given_;
};

}  // namespace

int Vct2Shape(int argc, const char* const argv[]) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr) {
    Fail(kWantingParameter);
  }
  Exporter exporter(argv[1], argv[2]);
  try {
    exporter.Run();
  } catch (const RepeatedLineError& e) {
    throw FormatError(argv[1], 0, e.what());
  }
  return 0;
}

}  // namespace vecconv
