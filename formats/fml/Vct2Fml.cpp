// The VCT to FML export: the reader's scan finds where the point, line and polygon sections
// stand; each collection is then written from those places in document order, polygons
// assembled from their rings (hubs without topology) or their lines (found by id), attribute
// values found by id, all while the hub is walked; the features' markup is formatted by blocks
// on workers where there are any.
#include "formats/fml/Vct2Fml.h"

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/fml/FmlText.h"
#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/FeatureBlocks.h"
#include "vct/Geometry.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"

namespace vecconv {

namespace {

using fml::AppendXmlText;
using fml::FormatCoordinate;

using namespace std::string_view_literals;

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

// The opening tag of each field's attribute element, and the last field that takes a value
// (-1 for none).
struct FieldTags {
  int last = -1;
  std::vector<std::string> open;
};

FieldTags TagsOf(const LayerEntry& layer) {
  FieldTags tags;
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

// What every thread that writes features reads: fixed before the first one.
struct FmlPlan {
  int dim = 2;
  bool topo = false;
  char separator = ',';
  const std::vector<LayerEntry>* layers = nullptr;
  std::vector<FieldTags> tags;  // by layer
};

// One feature's element, on any thread: the lines it names and its attribute row were looked
// up while the hub was walked.
class FeatureMarkup : public FeatureFormatter {
 public:
  explicit FeatureMarkup(const FmlPlan& plan) : plan_(plan) {}

  void Format(const ExportFeature& feature, RecordView /*row*/, FeatureText& text) override {
    const VctRecord& r = feature.record;
    std::string& out = text.To(0);
    // Consecutive features mostly share their code: the opening tag up to the id is kept.
    if (r.code != code_ || !codeKnown_) {
      code_ = r.code;
      codeKnown_ = true;
      featureTag_ = "<Feature typeName=\"";
      AppendXmlText(featureTag_, r.code, true);
      featureTag_ += "\" identifier=\"";
    }
    out += featureTag_;
    AppendInteger(out, r.id);
    out += "\">\r\n"sv;
    switch (r.section) {
      case kSectionPoint:
        WritePoint(r, out);
        break;
      case kSectionLine:
        WriteLine(feature, out);
        break;
      default:
        WritePolygon(feature, out);
        break;
    }
    if (feature.hasRow) WriteAttributes(r.layer, feature.rowText, out);
    out += "</Feature>\r\n"sv;
  }

 private:
  // One coordinate line: x and y, and z in a 3-D file when the point has one.
  // Formatted in place and appended at once.
  static void Point(std::string& out, const double* p, int dim) {
    char line[3 * fml::kCoordinateRoom + 4];
    std::size_t n = FormatCoordinate(line, p[0]);
    line[n++] = ',';
    n += FormatCoordinate(line + n, p[1]);
    if (dim == 3) {
      line[n++] = ',';
      n += FormatCoordinate(line + n, p[2]);
    }
    line[n++] = '\r';
    line[n++] = '\n';
    out.append(line, n);
  }
  static void Points(std::string& out, std::span<const double> values, int dim) {
    for (std::size_t i = 0; i + dim <= values.size(); i += dim) Point(out, &values[i], dim);
  }

  void WritePoint(const VctRecord& r, std::string& out) {
    out +=
        "<geometricProperty typeName=\"Point\">\r\n"
        "<Point>\r\n"
        "<coordinates>\r\n"sv;
    const double first[3] = {r.x, r.y, r.z};
    Point(out, first, plan_.dim);
    if (r.pointType == 3) {
      const double second[3] = {r.x2, r.y2, r.z2};
      Point(out, second, plan_.dim);
    }
    out +=
        "</coordinates>\r\n"
        "</Point>\r\n"
        "</geometricProperty>\r\n"sv;
  }

  void WriteLine(const ExportFeature& feature, std::string& out) {
    const VctRecord& r = feature.record;
    out +=
        "<geometricProperty typeName=\"LineString\">\r\n"
        "<LineString>\r\n"
        "<coordinates>\r\n"sv;
    if (r.lineType == 100) {
      // One line string through the named lines in turn; a junction point is written once.
      xy_.clear();
      JoinParts(feature.parts, xy_);
      Points(out, xy_, 2);
    } else if (r.lineType >= 2 && r.lineType <= 4) {
      given_.clear();
      xy_.clear();
      AppendXY(r.coords, plan_.dim, given_);
      AppendCurvePoints(r.lineType, given_, xy_);
      Points(out, xy_, 2);
    } else {
      Points(out, r.coords, plan_.dim);
    }
    out +=
        "</coordinates>\r\n"
        "</LineString>\r\n"
        "</geometricProperty>\r\n"sv;
  }

  // A ring's points, closed when its last point is not its first.
  static void Ring(std::string& out, std::span<const double> values, int dim, bool inner) {
    out += inner ? "<innerBoundaryIs>\r\n"sv : "<outerBoundaryIs>\r\n"sv;
    out +=
        "<LinearRing>\r\n"
        "<coordinates>\r\n"sv;
    Points(out, values, dim);
    std::size_t last = values.size() >= static_cast<std::size_t>(dim) ? values.size() - dim : 0;
    if (values.size() >= 2 * static_cast<std::size_t>(dim) &&
        (values[0] != values[last] || values[1] != values[last + 1]))
      Point(out, values.data(), dim);
    out +=
        "</coordinates>\r\n"
        "</LinearRing>\r\n"sv;
    out += inner ? "</innerBoundaryIs>\r\n"sv : "</outerBoundaryIs>\r\n"sv;
  }

  void WritePolygon(const ExportFeature& feature, std::string& out) {
    const VctRecord& r = feature.record;
    out +=
        "<geometricProperty typeName=\"Polygon\">\r\n"
        "<Polygon>\r\n"sv;
    std::size_t rings = 0;
    if (!plan_.topo) {
      // Without topology the record holds its rings: the first is the outer boundary.
      for (const std::vector<double>& ring : r.rings) {
        if (ring.empty()) continue;
        Ring(out, ring, plan_.dim, rings++ > 0);
      }
    } else {
      const PartList& pieces = feature.parts;
      for (std::size_t p = 0; p < pieces.size(); ++p) Ring(out, pieces.Part(p), 2, rings++ > 0);
    }
    // A polygon none of whose rings could be built keeps its place and its values.
    if (rings == 0) Ring(out, {}, 2, false);
    out +=
        "</Polygon>\r\n"
        "</geometricProperty>\r\n"sv;
  }

  void WriteAttributes(int layerIndex, std::string_view row, std::string& out) {
    const LayerEntry& layer = (*plan_.layers)[static_cast<std::size_t>(layerIndex)];
    const FieldTags& tags = plan_.tags[static_cast<std::size_t>(layerIndex)];
    const int last = tags.last;
    const char sep = plan_.separator;
    AttributeValues split(row, sep);
    out += "<attributeProperty>\r\n"sv;
    for (int f = 0; f <= last; ++f) {
      const FieldDef& field = layer.fields[f];
      if (!TakesValue(field.type)) continue;
      out += tags.open[f];
      std::string_view value;
      if (f < last) {
        if (split.Next(value)) AppendXmlText(out, value);
      } else {
        // The last field keeps the rest of a row that holds more values than fields.
        if (split.Next(value) && split.AtEnd()) {
          AppendXmlText(out, value);
        } else {
          value_.assign(value);
          while (split.Next(value)) {
            value_ += sep;
            value_ += value;
          }
          AppendXmlText(out, value_);
        }
      }
      out += "\r\n</attribute>\r\n"sv;
    }
    out += "</attributeProperty>\r\n"sv;
  }

  static void AppendXY(const std::vector<double>& coords, int dim, std::vector<double>& xy) {
    for (std::size_t i = 0; i + dim <= coords.size(); i += dim) {
      xy.push_back(coords[i]);
      xy.push_back(coords[i + 1]);
    }
  }

  const FmlPlan& plan_;
  std::vector<double> given_;
  std::vector<double> xy_;
  std::string value_;
  std::string code_;
  std::string featureTag_;
  bool codeKnown_ = false;
};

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
    plan_.dim = in_.header().dim == 3 ? 3 : 2;
    plan_.topo = in_.header().topo != 0;
    plan_.separator = in_.header().separator;
    plan_.layers = &in_.layers();
    for (const LayerEntry& layer : in_.layers()) plan_.tags.push_back(TagsOf(layer));
    AdvanceProgress();

    out_.Open(targetPath_, OutputFile::Mode::Commit);
    std::string head;
    head += "<?xml version=\"1.0\" encoding=\"";
    head += fml::kEncoding;
    head += "\" standalone=\"no\" ?>";
    head += kEol;
    head += doctype;
    head += kEol;
    head += "<fml>";
    head += kEol;
    out_.Write(head);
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
    out_.Write("<FeatureCollection typeName=\"");
    out_.Write(typeName);
    out_.Write("\">\r\n<FeatureMembers>\r\n");
    std::vector<VctRecordStream::Run> walk;
    long total = 0;
    for (const SectionRun& run : runs_) {
      if (run.section != section) continue;
      walk.push_back({run.position, run.count});
      total += run.count;
    }
    if (!walk.empty()) {
      const int workers = FormattingWorkers(vctPath_);
      Steps steps(*this, section);
      VctRecordStream records(in_, std::move(walk), true, workers > 0);
      FeatureMarkup own(plan_);
      FormatFeatures(records, steps, own, workers);
      if (steps.seen() != total)
        throw FormatError(vctPath_, 0, "the file changed while it was read");
    }
    out_.Write("</FeatureMembers>\r\n</FeatureCollection>\r\n");
  }

  // On the walk of one collection: the lines and the row of each feature, in the order of the
  // hub; the elements appended to the document block by block.
  class Steps : public FeatureSteps {
   public:
    Steps(FmlWriter& w, int section) : w_(w), section_(section) {}

    bool Prepare(const VctRecord& r, ExportFeature& feature) override {
      if (r.section != section_)
        throw FormatError(w_.vctPath_, 0, "the file changed while it was read");
      if (r.section == kSectionLine && r.lineType == 100) {
        w_.unknown_.parts += ResolveCompositeLine(r.arcIds, w_.lookup_, feature.parts);
      } else if (r.section == kSectionPolygon && w_.plan_.topo) {
        w_.unknown_.rings += AssembleRings(r.arcIds, w_.lookup_, feature.parts);
      }
      feature.hasRow = false;
      if (r.layer >= 0 && w_.plan_.tags[static_cast<std::size_t>(r.layer)].last >= 0) {
        FindRowText(w_.in_, w_.in_.layers()[static_cast<std::size_t>(r.layer)], r.id, feature);
      }
      ++seen_;
      if (++w_.written_ % 1024 == 0) AdvanceProgress();
      return true;
    }
    std::unique_ptr<FeatureFormatter> NewFormatter() const override {
      return std::make_unique<FeatureMarkup>(w_.plan_);
    }
    void Commit(FeatureText& text, std::span<const ExportFeature> /*features*/) override {
      w_.out_.Write(text.To(0));
    }
    long seen() const { return seen_; }

   private:
    FmlWriter& w_;
    int section_;
    long seen_ = 0;
  };

  // A line a polygon or a composed line names, as a polyline (curves followed point by point).
  bool AppendLine(long reference, std::vector<double>& xy) {
    if (!in_.FindLine(reference, line_)) return false;
    if (line_.lineType == 100) return false;  // lines of lines are not nested
    std::size_t start = xy.size();
    given_.clear();
    for (std::size_t i = 0; i + plan_.dim <= line_.coords.size(); i += plan_.dim) {
      given_.push_back(line_.coords[i]);
      given_.push_back(line_.coords[i + 1]);
    }
    AppendCurvePoints(line_.lineType, given_, xy);
    if (reference < 0 && xy.size() > start) {
      for (std::size_t a = start, b = xy.size() - 2; a < b; a += 2, b -= 2) {
        std::swap(xy[a], xy[b]);
        std::swap(xy[a + 1], xy[b + 1]);
      }
    }
    return true;
  }

  std::string vctPath_;
  std::string targetPath_;
  FmlOptions options_;
  VctReader in_;
  OutputFile out_;
  FmlPlan plan_;
  std::vector<SectionRun> runs_;
  StoredLine line_;
  std::vector<double> given_;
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
