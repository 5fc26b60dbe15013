// The ARC Generate writer and its dBASE III attribute tables.
#include "formats/generate/GenerateExporter.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"

namespace vecconv {
namespace {

// Upper case of the ASCII letters, cut to at most `limit` bytes, GBK characters kept whole.
std::string DbfName(std::string_view name, std::size_t limit) {
  return std::string(gbk::Cut(gbk::FoldCase(name), limit));
}

// `text` right-aligned in `width` characters. A number that does not fit is written as
// asterisks, as dBASE does, rather than cut into a different number.
bool AppendRightAligned(std::string& row, std::string_view text, int width) {
  if (static_cast<int>(text.size()) > width) {
    row.append(static_cast<std::size_t>(width), '*');
    return false;
  }
  row.append(static_cast<std::size_t>(width) - text.size(), ' ');
  row.append(text);
  return true;
}

}  // namespace

GenerateExporter::GenerateExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

GenerateExporter::~GenerateExporter() {
  // The tables that were complete would look like a finished conversion.
  if (!finished_) {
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
  for (int i = 0; i < layer.fieldCount(); ++i) {
    const FieldDef& f = layer.fields[i];
    char type = static_cast<char>(f.type & ~0x20);  // upper case
    int width = f.width < 0 ? 0 : f.width;
    if (type == 'C') {
      table.columns.push_back({i, 'C', width > 0xFFFF ? 0xFFFF : width, 0});
    } else if (type == 'F' || type == 'I') {
      // Numeric columns hold at most 255 characters.
      table.columns.push_back(
          {i, type == 'F' ? 'F' : 'N', width > 255 ? 255 : width, type == 'F' ? f.decimals : 0});
    }
  }

  std::size_t rowLength = 11;
  for (const Column& c : table.columns) rowLength += static_cast<std::size_t>(c.width);
  const std::size_t descriptors = table.columns.size() + 1;

  std::string header(32 + 32 * descriptors + 1, '\0');
  auto* h = reinterpret_cast<unsigned char*>(header.data());
  std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  h[0] = 3;
  // dBASE counts the year from 1900 (2026 is 126); the last two digits alone make every dBASE
  // reader date the table a century early.
  h[1] = static_cast<unsigned char>(date.tm_year);
  h[2] = static_cast<unsigned char>(date.tm_mon + 1);
  h[3] = static_cast<unsigned char>(date.tm_mday);
  StoreU32Le(h + 4, 0);  // the row count, set when the layer ends
  StoreU16Le(h + 8, static_cast<std::uint16_t>(65 + 32 * (descriptors - 1)));
  StoreU16Le(h + 10, static_cast<std::uint16_t>(rowLength));

  auto descriptor = [&](std::size_t index, std::string_view name, char type, int width,
                        int decimals) {
    unsigned char* d = h + 32 + 32 * index;
    std::string upper = DbfName(name, 10);
    std::memcpy(d, upper.data(), upper.size());
    d[11] = static_cast<unsigned char>(type);
    d[16] = static_cast<unsigned char>(width & 0xFF);
    // Character columns wider than 255 keep their high byte where the decimals would stand,
    // as Clipper and shapelib read it; otherwise the rows would not match the header.
    d[17] = static_cast<unsigned char>(type == 'C' ? (width >> 8) & 0xFF : decimals);
  };
  descriptor(0, layer.code + "#", 'N', 10, 0);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Column& c = table.columns[i];
    descriptor(i + 1, layer.fields[c.field].name, c.type, c.width, c.decimals);
  }
  header.back() = '\r';

  // Two layers with the same table name (or names that differ only in case) get distinct
  // tables rather than one file written twice at once.
  const std::string name = tableNames_.Take(layer.tableName);
  const std::string path = JoinPath(DirName(targetPath), name + ".DBF");
  table.file = std::make_unique<OutputFile>(path, OutputFile::Mode::Commit);
  table.file->Write(header);
  table.rows = 0;
  return 0;
}

int GenerateExporter::WriteAttributes(int layerIndex) {
  if (!currentRecord) return 0;
  Table& table = tables_[layerIndex];
  std::string& row = table.row;
  row.assign(1, ' ');
  char digits[32];
  auto number = [&](long long value) {
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string_view(digits, static_cast<std::size_t>(end - digits));
  };
  AppendRightAligned(row, number(featureId), 10);
  std::string fixed;
  for (const Column& c : table.columns) {
    if (c.type == 'C') {
      std::string_view text = gbk::Cut(currentRecord.Text(c.field), c.width);
      row.append(text);
      row.append(static_cast<std::size_t>(c.width) - text.size(), ' ');
    } else if (c.type == 'F') {
      fixed.clear();
      AppendFixed(fixed, currentRecord.Real(c.field), c.decimals);
      if (!AppendRightAligned(row, fixed, c.width)) ++overflows_;
    } else {
      if (!AppendRightAligned(row, number(currentRecord.Integer(c.field)), c.width)) {
        ++overflows_;
      }
    }
  }
  table.file->Write(row);
  ++table.rows;
  return 0;
}

int GenerateExporter::EndLayer(int layerIndex) {
  Table& table = tables_[layerIndex];
  unsigned char count[4];
  StoreU32Le(count, table.rows);
  table.file->Overwrite(4, std::string_view(reinterpret_cast<const char*>(count), 4));
  table.file->Close();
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
  if (overflows_ > 0) {
    ShowMessage(MessageKind::Warning,
                std::to_string(overflows_) +
                    (overflows_ == 1 ? " attribute value was" : " attribute values were") +
                    " too wide for the table column and written as asterisks");
  }
  if (std::string text = unknown_.Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  return 0;
}

}  // namespace vecconv
