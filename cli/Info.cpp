// The info command: format, head, layers, counts, fields, extent and warnings of one file.
#include "cli/Info.h"

#include <cstdio>
#include <ostream>

#include "app/Driver.h"
#include "cli/CommandLine.h"
#include "cli/FormatSniff.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "vct/VctReader.h"

namespace vecconv::cli {

namespace {

// Keeps the conversion's warnings instead of printing them.
class WarningCollector : public MessageDisplay {
 public:
  explicit WarningCollector(std::vector<std::string>& warnings) : warnings_(warnings) {}
  void ShowMessage(MessageKind kind, std::string_view text) override {
    if (kind != MessageKind::Information) warnings_.emplace_back(text);
  }

 private:
  std::vector<std::string>& warnings_;
};

void ExtendCoords(Box& box, const std::vector<double>& coords, int dim) {
  for (std::size_t i = 0; i + 1 < coords.size(); i += static_cast<std::size_t>(dim))
    box.Extend(coords[i], coords[i + 1]);
}

void Extend(Box& box, const Box& other) {
  if (other.IsEmpty()) return;
  box.Extend(other.minX, other.minY);
  box.Extend(other.maxX, other.maxY);
}

void ReadHub(const std::string& hubPath, FileInfo& info) {
  VctReader reader(hubPath);
  if (!reader.Open())
    throw FormatError(hubPath, 0,
                      "not a VCT file (it must begin with HeadBegin and its DataMark with "
                      "CNSDTF-VCT)");
  info.head = reader.header();
  int dim = info.head.dim == 3 ? 3 : 2;
  for (const LayerEntry& layer : reader.layers()) {
    LayerInfo l;
    l.code = layer.code;
    l.name = layer.name;
    l.tableName = layer.tableName;
    l.kind = layer.kind;
    l.fields = layer.fields;
    reader.ForEachRow(layer, [&](long, std::string_view) { ++l.rows; });
    info.layers.push_back(std::move(l));
  }
  VctRecord record;
  while (reader.Next(record)) {
    ++info.features;
    if (record.layer < 0) continue;
    LayerInfo& l = info.layers[static_cast<std::size_t>(record.layer)];
    ++l.features;
    switch (record.section) {
      case kSectionPoint:
        l.extent.Extend(record.x, record.y);
        break;
      case kSectionLine:
        ExtendCoords(l.extent, record.coords, dim);
        break;
      case kSectionPolygon:
        for (const std::vector<double>& ring : record.rings) ExtendCoords(l.extent, ring, dim);
        break;
      case kSectionAnnotation:
        for (int i = 0; i < record.annotation.anchorCount(); ++i)
          l.extent.Extend(record.annotation.anchors[3 * static_cast<std::size_t>(i)],
                          record.annotation.anchors[3 * static_cast<std::size_t>(i) + 1]);
        break;
      default:
        break;
    }
  }
  for (const LayerInfo& l : info.layers) Extend(info.extent, l.extent);
  if (reader.unknownCodeCount() > 0)
    info.warnings.push_back(std::to_string(reader.unknownCodeCount()) +
                            " feature records have a code that names no layer");
}

const char* KindName(GeometryKind kind) {
  switch (kind) {
    case kKindPoint:
      return "point";
    case kKindLine:
      return "line";
    case kKindPolygon:
      return "polygon";
    case kKindAnnotation:
      return "annotation";
    case kKindComposedLine:
      return "line of lines";
    case kKindLineNoTable:
      return "line without table";
    case kKindAnnotationNoTable:
      return "annotation without table";
    default:
      return "table";
  }
}

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

std::string VersionText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string FieldText(const FieldDef& f) {
  std::string s = GbkForDisplay(f.name) + " " + f.type;
  if (f.widthGiven && f.width > 0) {
    s += "(" + std::to_string(f.width);
    if (f.type == 'F') s += "," + std::to_string(f.decimals);
    s += ")";
  }
  return s;
}

std::string Json(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      s += buf;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

std::string JsonBox(const Box& b) {
  if (b.IsEmpty()) return "null";
  return "[" + Number(b.minX) + ", " + Number(b.minY) + ", " + Number(b.maxX) + ", " +
         Number(b.maxY) + "]";
}

std::string BoxText(const Box& b) {
  if (b.IsEmpty()) return "none";
  return Number(b.minX) + " " + Number(b.minY) + " .. " + Number(b.maxX) + " " + Number(b.maxY);
}

}  // namespace

FileInfo InspectFile(const std::string& path, const std::string& formatTag) {
  FileInfo info;
  info.path = path;
  info.formatTag = formatTag;
  if (FormatFromExtension(formatTag) == FormatCode::Vct) {
    ReadHub(path, info);
    return info;
  }
  TempDirectory work;
  std::string hub = work.File("info.vct");
  {
    WarningCollector collector(info.warnings);
    DisplayScope scope(nullptr, &collector);
    RunConversion({path, hub, formatTag, "vct", false});
  }
  ReadHub(hub, info);
  return info;
}

void PrintInfo(const FileInfo& info, std::ostream& out) {
  const VctHeader& h = info.head;
  FormatCode code = FormatFromExtension(info.formatTag);
  out << "file: " << info.path << '\n'
      << "format: " << info.formatTag << " (" << FormatDescription(code) << ")\n";
  if (code != FormatCode::Vct) out << "head: of the hub it converts into\n";
  out << "  DataMark: " << GbkForDisplay(h.dataMark) << "  Version: " << VersionText(h.version)
      << "  Unit: " << h.unit << "  Dim: " << h.dim << "  Topo: " << h.topo
      << "  ScaleM: " << h.scaleM << '\n'
      << "  bounds: " << Number(h.minX) << " " << Number(h.minY) << " .. " << Number(h.maxX) << " "
      << Number(h.maxY) << '\n'
      << "  Projection: " << GbkForDisplay(h.projection)
      << "  Spheroid: " << GbkForDisplay(h.spheroid)
      << "  Parameters: " << GbkForDisplay(h.parameters) << '\n'
      << "  Date: " << GbkForDisplay(h.date) << '\n'
      << "layers: " << info.layers.size() << ", features: " << info.features << '\n';
  for (const LayerInfo& l : info.layers) {
    out << "  " << GbkForDisplay(l.code) << " " << GbkForDisplay(l.name) << ": " << KindName(l.kind)
        << ", " << l.features << " features";
    if (!l.tableName.empty())
      out << ", table " << GbkForDisplay(l.tableName) << " (" << l.rows << " rows)";
    out << '\n';
    if (!l.fields.empty()) {
      out << "    fields:";
      for (const FieldDef& f : l.fields) out << ' ' << FieldText(f) << ';';
      out << '\n';
    }
    out << "    extent: " << BoxText(l.extent) << '\n';
  }
  out << "extent: " << BoxText(info.extent) << '\n';
  out << "warnings: " << info.warnings.size() << '\n';
  for (const std::string& w : info.warnings) out << "  " << w << '\n';
}

void PrintInfoJson(const FileInfo& info, std::ostream& out) {
  const VctHeader& h = info.head;
  out << "{\n  \"file\": " << Json(info.path) << ",\n  \"format\": " << Json(info.formatTag)
      << ",\n  \"head\": {\"DataMark\": " << Json(GbkForDisplay(h.dataMark))
      << ", \"Version\": " << VersionText(h.version)
      << ", \"Unit\": " << Json(std::string(1, h.unit)) << ", \"Dim\": " << h.dim
      << ", \"Topo\": " << h.topo << ", \"ScaleM\": " << h.scaleM << ", \"bounds\": ["
      << Number(h.minX) << ", " << Number(h.minY) << ", " << Number(h.maxX) << ", "
      << Number(h.maxY) << "], \"Projection\": " << Json(GbkForDisplay(h.projection))
      << ", \"Spheroid\": " << Json(GbkForDisplay(h.spheroid))
      << ", \"Parameters\": " << Json(GbkForDisplay(h.parameters))
      << ", \"Date\": " << Json(GbkForDisplay(h.date)) << "},\n  \"features\": " << info.features
      << ",\n  \"extent\": " << JsonBox(info.extent) << ",\n  \"layers\": [";
  for (std::size_t i = 0; i < info.layers.size(); ++i) {
    const LayerInfo& l = info.layers[i];
    out << (i ? "," : "") << "\n    {\"code\": " << Json(GbkForDisplay(l.code))
        << ", \"name\": " << Json(GbkForDisplay(l.name)) << ", \"kind\": " << Json(KindName(l.kind))
        << ", \"features\": " << l.features << ", \"table\": " << Json(GbkForDisplay(l.tableName))
        << ", \"rows\": " << l.rows << ", \"extent\": " << JsonBox(l.extent) << ", \"fields\": [";
    for (std::size_t j = 0; j < l.fields.size(); ++j) {
      const FieldDef& f = l.fields[j];
      out << (j ? ", " : "") << "{\"name\": " << Json(GbkForDisplay(f.name))
          << ", \"type\": " << Json(std::string(1, f.type))
          << ", \"width\": " << (f.widthGiven ? f.width : 0) << ", \"decimals\": " << f.decimals
          << "}";
    }
    out << "]}";
  }
  out << "\n  ],\n  \"warnings\": [";
  for (std::size_t i = 0; i < info.warnings.size(); ++i)
    out << (i ? ", " : "") << Json(info.warnings[i]);
  out << "]\n}\n";
}

int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string tag, path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if ((a == "-s" || a == "--from") && i + 1 < args.size()) {
      tag = args[++i];
    } else if (a.rfind("--from=", 0) == 0) {
      tag = a.substr(7);
    } else if (a == "-q" || a == "--quiet") {
    } else if (a.size() > 1 && a[0] == '-') {
      err << "vecconv: unknown option '" << a << "' for info\n"
          << "Usage: vecconv info [--json] [-s TAG] FILE\n";
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      err << "vecconv: info takes one FILE\nUsage: vecconv info [--json] [-s TAG] FILE\n";
      return 2;
    }
  }
  if (path.empty()) {
    err << "vecconv: info needs a FILE\nUsage: vecconv info [--json] [-s TAG] FILE\n";
    return 2;
  }
  for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  try {
    if (!tag.empty() && (tag.size() != 3 || FormatFromExtension(tag) == FormatCode::Unknown)) {
      err << "vecconv: unknown format tag '" << tag << "' (see --formats)\n";
      return 2;
    }
    if (tag.empty()) {
      std::string ext = Extension(path);
      std::string extTag;
      if (ext.size() == 4 && FormatFromExtension(ext.substr(1)) != FormatCode::Unknown)
        extTag = std::string(FormatTag(FormatFromExtension(ext.substr(1))));
      if (!FileExists(path)) throw FileError(path + ": cannot open the file");
      tag = SourceTag(path, extTag);
    }
    FileInfo info = InspectFile(path, tag);
    if (json)
      PrintInfoJson(info, out);
    else
      PrintInfo(info, out);
    return 0;
  } catch (const std::exception& e) {
    err << "vecconv: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace vecconv::cli
