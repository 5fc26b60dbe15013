// The VCT to FML export: the reader's scan finds where the point, line and polygon sections
// stand; each collection is then written from those places in document order, polygons
// assembled from their rings (hubs without topology) or their lines (found by id), attribute
// values found by id.
#include "formats/fml/Vct2Fml.h"

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/fml/FmlText.h"
#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"

namespace vecconv {

namespace {

using fml::AppendCoordinate;
using fml::AppendXmlText;

constexpr std::string_view kEol = "\r\n";

// Consecutive records of one section.
struct SectionRun {
  int section;
  VctPosition position;
  long count;
};

bool TakesValue(char type) {
  return type == 'C' || type == 'D' || type == 'F' || type == 'I' || type == 'B';
}

const char* TypeWord(char type) {
  switch (type) {
    case 'C':
      return "String";
    case 'F':
      return "Real";
    case 'I':
      return "Integer";
    case 'D':
      return "Date";
    default:
      return "Boolean";
  }
}

// The document type line. Entities mean nothing inside a system literal, so the location must
// stand there as it is: in double quotes, or in single quotes when it holds a double quote.
std::string DoctypeLine(const std::string& location) {
  bool hasDouble = location.find('"') != std::string::npos;
  bool hasSingle = location.find('\'') != std::string::npos;
  bool fits = !(hasDouble && hasSingle);
  for (std::size_t i = 0; fits && i < location.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(location[i]);
    if (c < 0x20 || c == 0x7F) {
      fits = false;
    } else if (c >= 0x80) {
      unsigned char t = i + 1 < location.size() ? static_cast<unsigned char>(location[i + 1]) : 0;
      fits = c >= 0x81 && c <= 0xFE && ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFE));
      ++i;
    }
  }
  if (!fits)
    throw Error("the FML DTD location '" + location +
                "' cannot stand in a document type line (both kinds of quotes, a control "
                "character or a byte that is no GBK character)");
  char quote = hasDouble ? '\'' : '"';
  return std::string("<!DOCTYPE fml SYSTEM ") + quote + location + quote + ">";
}

class FmlWriter {
 public:
  FmlWriter(const std::string& vctPath, const std::string& targetPath, const FmlOptions& options)
      : vctPath_(vctPath), targetPath_(targetPath), options_(options), in_(vctPath) {}

  void Run() {
    std::string doctype = DoctypeLine(options_.dtdLocation);
    // Consecutive records of one section, whatever their layers.
    std::vector<VctFeatureRun> found;
    bool isVct = in_.OpenWithRuns(found);
    int last = kSectionNone;
    for (const VctFeatureRun& run : found) {
      const int section = run.position.section;
      if (section != kSectionAnnotation && section == last)
        runs_.back().count += run.count;
      else if (section != kSectionAnnotation)
        runs_.push_back({section, run.position, run.count});
      last = section;
    }
    if (!isVct)
      throw FormatError(vctPath_, 0,
                        "not a VCT file (it must begin with HeadBegin and its DataMark with "
                        "CNSDTF-VCT)");
    dim_ = in_.header().dim == 3 ? 3 : 2;
    AdvanceProgress();

    out_.Open(targetPath_, OutputFile::Mode::Commit);
    buffer_.clear();
    buffer_ += "<?xml version=\"1.0\" encoding=\"";
    buffer_ += fml::kEncoding;
    buffer_ += "\" standalone=\"no\" ?>";
    buffer_ += kEol;
    buffer_ += doctype;
    buffer_ += kEol;
    buffer_ += "<fml>";
    buffer_ += kEol;
    out_.Write(buffer_);
    bool anyPoint = false;
    for (const SectionRun& run : runs_) anyPoint = anyPoint || run.section == kSectionPoint;
    // A document without points has no point collection; the other two are always there.
    if (anyPoint) WriteCollection(kSectionPoint, "Point");
    WriteCollection(kSectionLine, "Line");
    WriteCollection(kSectionPolygon, "Polygon");
    out_.Write("</fml>");
    out_.Close();
    if (std::string text = unknown_.Warning(targetPath_); !text.empty())
      ShowMessage(MessageKind::Warning, text);
  }

 private:
  void WriteCollection(int section, const char* typeName) {
    buffer_.clear();
    buffer_ += "<FeatureCollection typeName=\"";
    buffer_ += typeName;
    buffer_ += "\">";
    buffer_ += kEol;
    buffer_ += "<FeatureMembers>";
    buffer_ += kEol;
    out_.Write(buffer_);
    for (const SectionRun& run : runs_) {
      if (run.section != section) continue;
      in_.Seek(run.position);
      for (long i = 0; i < run.count; ++i) {
        if (!in_.Next(record_) || record_.section != section)
          throw FormatError(vctPath_, 0, "the file changed while it was read");
        WriteFeature();
        if (++written_ % 1024 == 0) AdvanceProgress();
      }
    }
    buffer_.clear();
    buffer_ += "</FeatureMembers>";
    buffer_ += kEol;
    buffer_ += "</FeatureCollection>";
    buffer_ += kEol;
    out_.Write(buffer_);
  }

  void Line(std::string_view text) {
    buffer_ += text;
    buffer_ += kEol;
  }

  void WriteFeature() {
    const VctRecord& r = record_;
    buffer_.clear();
    // Consecutive features mostly share their code: its escaped form is kept.
    if (r.code != code_ || !codeKnown_) {
      code_ = r.code;
      codeKnown_ = true;
      escapedCode_.clear();
      AppendXmlText(escapedCode_, r.code, true);
    }
    buffer_ += "<Feature typeName=\"";
    buffer_ += escapedCode_;
    buffer_ += "\" identifier=\"";
    buffer_ += std::to_string(r.id);
    buffer_ += "\">";
    buffer_ += kEol;
    switch (r.section) {
      case kSectionPoint:
        WritePoint();
        break;
      case kSectionLine:
        WriteLine();
        break;
      default:
        WritePolygon();
        break;
    }
    WriteAttributes();
    buffer_ += "</Feature>\r\n";
    out_.Write(buffer_);
  }

  // One coordinate line: x and y, and z in a 3-D file when the point has one.
  void Point(const double* p, int dim) {
    AppendCoordinate(buffer_, p[0]);
    buffer_ += ',';
    AppendCoordinate(buffer_, p[1]);
    if (dim == 3) {
      buffer_ += ',';
      AppendCoordinate(buffer_, p[2]);
    }
    buffer_ += kEol;
  }
  void Points(const std::vector<double>& values, int dim) {
    for (std::size_t i = 0; i + dim <= values.size(); i += dim) Point(&values[i], dim);
  }

  void WritePoint() {
    const VctRecord& r = record_;
    buffer_ +=
        "<geometricProperty typeName=\"Point\">\r\n"
        "<Point>\r\n";
    buffer_ += "<coordinates>\r\n";
    const double first[3] = {r.x, r.y, r.z};
    Point(first, dim_);
    if (r.pointType == 3) {
      const double second[3] = {r.x2, r.y2, r.z2};
      Point(second, dim_);
    }
    buffer_ +=
        "</coordinates>\r\n"
        "</Point>\r\n";
    buffer_ += "</geometricProperty>\r\n";
  }

  static void AppendXY(const std::vector<double>& coords, int dim, std::vector<double>& xy) {
    for (std::size_t i = 0; i + dim <= coords.size(); i += dim) {
      xy.push_back(coords[i]);
      xy.push_back(coords[i + 1]);
    }
  }

  // A line a polygon or a composed line names, as a polyline (curves followed point by point).
  bool AppendLine(long reference, std::vector<double>& xy) {
    if (!in_.FindLine(reference, line_)) return false;
    if (line_.lineType == 100) return false;  // lines of lines are not nested
    std::size_t start = xy.size();
    given_.clear();
    AppendXY(line_.coords, dim_, given_);
    AppendCurvePoints(line_.lineType, given_, xy);
    if (reference < 0 && xy.size() > start) {
      for (std::size_t a = start, b = xy.size() - 2; a < b; a += 2, b -= 2) {
        std::swap(xy[a], xy[b]);
        std::swap(xy[a + 1], xy[b + 1]);
      }
    }
    return true;
  }

  void WriteLine() {
    const VctRecord& r = record_;
    buffer_ +=
        "<geometricProperty typeName=\"LineString\">\r\n"
        "<LineString>\r\n";
    buffer_ += "<coordinates>\r\n";
    if (r.lineType == 100) {
      // One line string through the named lines in turn; a junction point is written once.
      unknown_.parts += ResolveCompositeLine(r.arcIds, lookup_, pieces_);
      xy_.clear();
      for (std::size_t p = 0; p < pieces_.size(); ++p) {
        std::span<const double> part = pieces_.Part(p);
        for (std::size_t i = 0; i + 1 < part.size(); i += 2) {
          std::size_t n = xy_.size();
          if (n >= 2 && xy_[n - 2] == part[i] && xy_[n - 1] == part[i + 1]) continue;
          xy_.push_back(part[i]);
          xy_.push_back(part[i + 1]);
        }
      }
      Points(xy_, 2);
    } else if (r.lineType >= 2 && r.lineType <= 4) {
      given_.clear();
      xy_.clear();
      AppendXY(r.coords, dim_, given_);
      AppendCurvePoints(r.lineType, given_, xy_);
      Points(xy_, 2);
    } else {
      Points(r.coords, dim_);
    }
    buffer_ +=
        "</coordinates>\r\n"
        "</LineString>\r\n";
    buffer_ += "</geometricProperty>\r\n";
  }

  // A ring's points, closed when its last point is not its first.
  void Ring(std::span<const double> values, int dim, bool inner) {
    Line(inner ? "<innerBoundaryIs>" : "<outerBoundaryIs>");
    buffer_ +=
        "<LinearRing>\r\n"
        "<coordinates>\r\n";
    for (std::size_t i = 0; i + dim <= values.size(); i += dim) Point(&values[i], dim);
    std::size_t last = values.size() >= static_cast<std::size_t>(dim) ? values.size() - dim : 0;
    if (values.size() >= 2 * static_cast<std::size_t>(dim) &&
        (values[0] != values[last] || values[1] != values[last + 1]))
      Point(values.data(), dim);
    buffer_ +=
        "</coordinates>\r\n"
        "</LinearRing>\r\n";
    Line(inner ? "</innerBoundaryIs>" : "</outerBoundaryIs>");
  }

  void WritePolygon() {
    const VctRecord& r = record_;
    buffer_ +=
        "<geometricProperty typeName=\"Polygon\">\r\n"
        "<Polygon>\r\n";
    std::size_t rings = 0;
    if (in_.header().topo == 0) {
      // Without topology the record holds its rings: the first is the outer boundary.
      for (const std::vector<double>& ring : r.rings) {
        if (ring.empty()) continue;
        Ring(ring, dim_, rings++ > 0);
      }
    } else {
      unknown_.rings += AssembleRings(r.arcIds, lookup_, pieces_);
      for (std::size_t p = 0; p < pieces_.size(); ++p) Ring(pieces_.Part(p), 2, rings++ > 0);
    }
    // A polygon none of whose rings could be built keeps its place and its values.
    if (rings == 0) Ring({}, 2, false);
    buffer_ +=
        "</Polygon>\r\n"
        "</geometricProperty>\r\n";
  }

  // The opening tag of each field's attribute element, and the last field that takes a value
  // (-1 for none), made once per layer.
  struct FieldTags {
    bool made = false;
    int last = -1;
    std::vector<std::string> open;
  };

  const FieldTags& TagsOf(int layerIndex) {
    if (fieldTags_.size() <= static_cast<std::size_t>(layerIndex))
      fieldTags_.resize(layerIndex + 1);
    FieldTags& tags = fieldTags_[layerIndex];
    if (tags.made) return tags;
    const LayerEntry& layer = in_.layers()[layerIndex];
    tags.made = true;
    tags.open.resize(layer.fieldCount());
    for (int f = 0; f < layer.fieldCount(); ++f) {
      const FieldDef& field = layer.fields[f];
      if (!TakesValue(field.type)) continue;
      tags.last = f;
      std::string& open = tags.open[f];
      open += "<attribute typeName=\"";
      AppendXmlText(open, field.name, true);
      open += "\" type=\"";
      open += TypeWord(field.type);
      open += "\">";
      open += kEol;
    }
    return tags;
  }

  void WriteAttributes() {
    const VctRecord& r = record_;
    if (r.layer < 0) return;
    const LayerEntry& layer = in_.layers()[r.layer];
    const FieldTags& tags = TagsOf(r.layer);
    const int last = tags.last;
    if (last < 0) return;
    std::string_view row;
    if (!in_.FindRow(layer, r.id, row)) return;  // no values to give
    const char sep = in_.header().separator;
    AttributeValues split(row, sep);
    buffer_ += "<attributeProperty>\r\n";
    for (int f = 0; f <= last; ++f) {
      const FieldDef& field = layer.fields[f];
      if (!TakesValue(field.type)) continue;
      buffer_ += tags.open[f];
      std::string_view value;
      if (f < last) {
        if (split.Next(value)) AppendXmlText(buffer_, value);
      } else {
        // The last field keeps the rest of a row that holds more values than fields.
        value_.clear();
        if (split.Next(value)) value_.assign(value);
        while (split.Next(value)) {
          value_ += sep;
          value_ += value;
        }
        AppendXmlText(buffer_, value_);
      }
      buffer_ += kEol;
      buffer_ += "</attribute>\r\n";
    }
    buffer_ += "</attributeProperty>\r\n";
  }

  std::string vctPath_;
  std::string targetPath_;
  FmlOptions options_;
  VctReader in_;
  OutputFile out_;
  int dim_ = 2;
  std::vector<SectionRun> runs_;
  VctRecord record_;
  StoredLine line_;
  PartList pieces_;
  std::vector<double> given_;
  std::vector<double> xy_;
  std::string buffer_;
  std::string value_;
  std::string code_;
  std::string escapedCode_;
  bool codeKnown_ = false;
  std::vector<FieldTags> fieldTags_;
  long written_ = 0;
  UnknownLineCount unknown_;
  LineLookup lookup_ = [this](long id, std::vector<double>& xy) { return AppendLine(id, xy); };
};

}  // namespace

void WriteFml(const std::string& vctPath, const std::string& targetPath,
              const FmlOptions& options) {
  try {
    FmlWriter(vctPath, targetPath, options).Run();
  } catch (const RepeatedLineError& e) {
    throw FormatError(vctPath, 0, e.what());
  }
}

int Vct2Fml(const std::string& vctPath, const std::string& targetPath) {
  FmlOptions options;
  if (const char* value = std::getenv(kFmlDtdVariable); value != nullptr && *value != '\0')
    options.dtdLocation = value;
  WriteFml(vctPath, targetPath, options);
  return 0;
}

}  // namespace vecconv
