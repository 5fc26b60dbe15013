// The ARC Generate writer and its dBASE III attribute tables.
#include "formats/generate/GenerateExporter.h"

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
  unknown_ = UnknownLineCount();
  committed_.clear();
  finished_ = false;
  tableNames_.Clear();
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

int GenerateExporter::WriteAttributes(int layerIndex) {
  if (!currentRecord) return 0;
  Table& table = tables_[layerIndex];
  DbfWriter& dbf = *table.file;
  dbf.BeginRecord();
  dbf.PutInteger(featureId);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    int field = table.columns[i];
    switch (dbf.fields()[i + 1].kind) {
      case DbfValueKind::Text:
        dbf.PutText(currentRecord.Text(field));
        break;
      case DbfValueKind::Float:
        dbf.PutReal(currentRecord.Real(field));
        break;
      default:
        dbf.PutInteger(currentRecord.Integer(field));
        break;
    }
  }
  dbf.EndRecord();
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

void GenerateExporter::WriteLabel(double lx, double ly) {
  labels_.Integer(featureId).Put(' ').Fixed(lx, 6).Put(' ').Fixed(ly, 6).EndLine();
}

void GenerateExporter::WritePoints(const double* points, std::size_t count, int stride) {
  main_.Integer(featureId).EndLine();
  for (std::size_t i = 0; i < count; ++i) {
    main_.Fixed(points[i * stride], 6).Put(' ').Fixed(points[i * stride + 1], 6).EndLine();
  }
  main_.Line("END");
}

void GenerateExporter::WriteLine() {
  const int dim = head.dim;
  if (lineType == 100) {
    // Each line of a composite line one block, all under the feature's id, as polygon rings.
    unknown_.parts += ResolveCompositeLine(arcIds, Lines(), parts_);
  } else if (lineType >= 2 && lineType <= 4) {
    CurrentLineAsPolyline(parts_);
  } else {
    WritePoints(coords.data(), static_cast<std::size_t>(pointCount()), dim);
    return;
  }
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    WritePoints(parts_.Part(i).data(), parts_.PointCount(i), 2);
  }
}

int GenerateExporter::WriteFeature(int /*layer*/) {
  switch (sectionKind) {
    case kSectionPoint:
      WriteLabel(x, y);
      break;
    case kSectionLine:
      WriteLine();
      break;
    case kSectionPolygon:
      WriteLabel(x, y);
      if (head.topo == 0) {
        for (int ring = 0; ring < ringCount(); ++ring) {
          WritePoints(ringCoords[ring].data(), static_cast<std::size_t>(ringPointCount(ring)),
                      head.dim);
        }
      }
      break;
    case kSectionAnnotation: {
      const std::vector<double>& a = annotation.anchors;
      const bool anchored = a.size() >= 3;
      annotations_.Fixed(anchored ? a[0] : 0, 6).Put(' ').Fixed(anchored ? a[1] : 0, 6);
      annotations_.Put(' ').Fixed(anchored ? a[2] : 0, 6).Put(' ');
      annotations_.Fixed(annotation.charWidth, 6).Put(' ').Line(annotation.text);
      break;
    }
    default:
      break;
  }
  return 0;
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
  if (std::string text = DbfWriter::OverflowWarning(overflows_); !text.empty())
    ShowMessage(MessageKind::Warning, text);
  if (std::string text = unknown_.Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  return 0;
}

}  // namespace vecconv
