// The ARC Generate writer and its dBASE III attribute tables.
#include "formats/generate/GenerateExporter.h"

#include <charconv>
#include <cstdio>

#include "formats/dbase/DbfWriter.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/Staging.h"

namespace vecconv {

GenerateExporter::GenerateExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

GenerateExporter::~GenerateExporter() {
  // The tables that were complete would look like a finished conversion.
  // (While the staging defers them, they never reached their names: nothing to remove.)
  if (!finished_ && !TargetStaging::Deferring()) {
    for (const std::string& path : committed_) std::remove(path.c_str());
  }
}

int GenerateExporter::BeginOutput() {
  main_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  labels_.Open(ReplaceExtension(targetPath, ".LAB"), LineEnd::CrLf, OutputFile::Mode::Commit);
  annotations_.Open(ReplaceExtension(targetPath, ".ANO"), LineEnd::CrLf, OutputFile::Mode::Commit);
  tables_.clear();
  tables_.resize(layers.size());
  overflows_ = 0;
  committed_.clear();
  finished_ = false;
  tableNames_.Clear();
  formattedOverflows_ = 0;
  return 0;
}

int GenerateExporter::BeginLayer(int layerIndex) {
  const LayerEntry& layer = layers[layerIndex];
  Table& table = tables_[layerIndex];
  // dBASE shows at most 10 characters of a field name, in upper case.
  constexpr std::size_t kNameBytes = 10;
  std::vector<DbfField> fields;
  fields.push_back({UpperFieldName(layer.code + "#", kNameBytes), DbfValueKind::Integer, 10});
  for (int i = 0; i < layer.fieldCount(); ++i) {
    const FieldDef& f = layer.fields[i];
    char type = static_cast<char>(f.type & ~0x20);  // upper case
    std::string name = UpperFieldName(f.name, kNameBytes);
    if (type == 'C') {
      fields.push_back({std::move(name), DbfValueKind::Text, f.width});
    } else if (type == 'F') {
      fields.push_back({std::move(name), DbfValueKind::Float, f.width, f.decimals, 'F'});
    } else if (type == 'I') {
      fields.push_back({std::move(name), DbfValueKind::Integer, f.width});
    } else {
      continue;  // other types get no column
    }
    table.columns.push_back(i);
  }

  // Two layers with the same table name (or names that differ only in case) get distinct
  // tables rather than one file written twice at once.
  const std::string name = tableNames_.Take(layer.tableName);
  const std::string path = JoinPath(DirName(targetPath), name + ".DBF");
  // Generate tables have no end-of-file byte, their text columns may be wider than 255, and
  // a real keeps all its decimals or shows that it overflowed.
  table.file = std::make_unique<DbfWriter>(
      path, std::move(fields), DbfToday(DbfClock::Local),
      DbfWriterOptions{.wideText = true, .endMarker = false, .dropDecimals = false});
  return 0;
}

int GenerateExporter::EndLayer(int layerIndex) {
  Table& table = tables_[layerIndex];
  table.file->Close();
  overflows_ += table.file->overflowCount();
  committed_.push_back(table.file->path());
  table.file.reset();
  return 0;
}

// Lines and rings in the main file (output 0), points and label points in the labels (1), texts
// in the annotations (2), each layer's table records in output kFirstTable + layer.
class GenerateExporter::Formatter : public FeatureFormatter {
 public:
  explicit Formatter(const GenerateExporter& exporter) : e_(exporter) {
    rows_.reserve(e_.tables_.size());
    for (const Table& table : e_.tables_)
      rows_.emplace_back(table.file->path(), table.file->fields(), table.file->options());
  }

  void Format(const ExportFeature& f, RecordView row, FeatureText& text) override {
    if (row) Row(f.record, row, text);
    const VctRecord& r = f.record;
    const int dim = e_.head.dim;
    switch (r.section) {
      case kSectionPoint:
        Label(text.To(1), r.id, r.x, r.y);
        break;
      case kSectionLine: {
        std::string& main = text.To(0);
        const PartList* parts = &f.parts;
        if (r.lineType >= 2 && r.lineType <= 4) {
          LineAsPolyline(r.lineType, r.coords, dim, given_, curve_);
          parts = &curve_;
        } else if (r.lineType != 100) {
          Points(main, r.id, r.coords.data(), r.coords.size() / static_cast<std::size_t>(dim), dim);
          break;
        }
        // Each line of a composite line one block, all under the feature's id, as polygon rings.
        for (std::size_t i = 0; i < parts->size(); ++i) {
          Points(main, r.id, parts->Part(i).data(), parts->PointCount(i), 2);
        }
        break;
      }
      case kSectionPolygon:
        Label(text.To(1), r.id, r.x, r.y);
        if (e_.head.topo == 0) {
          std::string& main = text.To(0);
          for (const std::vector<double>& ring : r.rings) {
            Points(main, r.id, ring.data(), ring.size() / static_cast<std::size_t>(dim), dim);
          }
        }
        break;
      case kSectionAnnotation: {
        const Annotation& annotation = r.annotation;
        const std::vector<double>& a = annotation.anchors;
        const bool anchored = a.size() >= 3;
        std::string& out = text.To(2);
        AppendFixed(out, anchored ? a[0] : 0);
        out.push_back(' ');
        AppendFixed(out, anchored ? a[1] : 0);
        out.push_back(' ');
        AppendFixed(out, anchored ? a[2] : 0);
        out.push_back(' ');
        AppendFixed(out, annotation.charWidth);
        out.push_back(' ');
        out.append(annotation.text).append("\r\n");
        break;
      }
      default:
        break;
    }
  }

  static constexpr int kFirstTable = 3;

 private:
  void Row(const VctRecord& r, RecordView row, FeatureText& text) {
    const auto layer = static_cast<std::size_t>(r.layer);
    const std::vector<int>& columns = e_.tables_[layer].columns;
    DbfRecordMaker& dbf = rows_[layer];
    const long overflows = dbf.overflowCount();
    dbf.BeginRecord(text.To(kFirstTable + r.layer));
    dbf.PutInteger(r.id);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const int field = columns[i];
      switch (dbf.fields()[i + 1].kind) {
        case DbfValueKind::Text:
          dbf.PutText(row.Text(field));
          break;
        case DbfValueKind::Float:
          dbf.PutReal(row.Real(field));
          break;
        default:
          dbf.PutInteger(row.Integer(field));
          break;
      }
    }
    dbf.EndRecord();
    if (dbf.overflowCount() != overflows) e_.formattedOverflows_ += dbf.overflowCount() - overflows;
  }

  static void Label(std::string& out, long id, double lx, double ly) {
    AppendInteger(out, id);
    out.push_back(' ');
    AppendCoordinates(out, lx, " ", ly, "\r\n");
  }
  // One line block of the main file over `count` points spaced `stride` doubles apart.
  static void Points(std::string& out, long id, const double* points, std::size_t count,
                     int stride) {
    AppendInteger(out, id);
    out.append("\r\n");
    for (std::size_t i = 0; i < count; ++i) {
      AppendCoordinates(out, points[i * stride], " ", points[i * stride + 1], "\r\n");
    }
    out.append("END\r\n");
  }

  const GenerateExporter& e_;
  std::vector<DbfRecordMaker> rows_;  // by layer
  PartList curve_;                    // a curve as a polyline
  std::vector<double> given_;
};

std::unique_ptr<FeatureFormatter> GenerateExporter::NewFeatureFormatter() const {
  return std::make_unique<Formatter>(*this);
}

void GenerateExporter::CommitText(FeatureText& text, std::span<const ExportFeature> features) {
  TextWriter* files[] = {&main_, &labels_, &annotations_};
  bool rows = false;
  for (int o : text.touched) {
    if (o < Formatter::kFirstTable)
      files[o]->Write(text.outputs[static_cast<std::size_t>(o)]);
    else
      rows = true;
  }
  if (!rows) return;
  // Each table's records of this block, in the order of the hub.
  rowCounts_.assign(tables_.size(), 0);
  for (const ExportFeature& f : features)
    if (f.hasRow) ++rowCounts_[static_cast<std::size_t>(f.record.layer)];
  for (int o : text.touched) {
    if (o < Formatter::kFirstTable) continue;
    const auto layer = static_cast<std::size_t>(o - Formatter::kFirstTable);
    tables_[layer].file->AppendRecords(text.outputs[static_cast<std::size_t>(o)],
                                       rowCounts_[layer]);
  }
}

int GenerateExporter::EndOutput() {
  main_.Line("END");
  main_.Close();
  committed_.push_back(main_.path());
  annotations_.Line("END");
  annotations_.Close();
  committed_.push_back(annotations_.path());
  labels_.Line("END");
  labels_.Close();
  finished_ = true;
  tables_.clear();
  overflows_ += formattedOverflows_.load();
  if (std::string text = DbfWriter::OverflowWarning(overflows_); !text.empty())
    ShowMessage(MessageKind::Warning, text);
  if (std::string text = unknownLines().Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  return 0;
}

}  // namespace vecconv
