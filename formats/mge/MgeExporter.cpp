// The VCT hub into an MGE ASCII Loader data set.
#include "formats/mge/MgeExporter.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"

namespace vecconv {

namespace {

// What the data file writes for a value the hub does not hold.
constexpr char kNoValue[] = "0000";

char UpperType(char type) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
}

// Fields whose values have a line in the record. V fields hold no value in the hub, so they are
// left out of the class block altogether instead of declaring a line that never comes.
bool HasValueLine(const FieldDef& field) {
  switch (UpperType(field.type)) {
    case 'C':
    case 'F':
    case 'I':
    case 'D':
    case 'B':
      return true;
    default:
      return false;
  }
}

// A value right-aligned in a field of `width` characters (wider values as they stand).
void PaddedLine(std::string& out, std::string_view text, int width) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  }
  out.append(text).append("\r\n");
}

void Coordinate(std::string& out, const double* point) {
  AppendCoordinates(out, point[0], " ", point[1], "\r\n");
}

// Writes an area's points ring by ring. The reader cuts the points into rings where a point
// repeats the first point of its ring, so every ring is written closed (a ring of one point as
// that point twice), and a point that repeats the one before it is left out: it would close a
// ring early when it repeats the ring's first point.
class RingWriter {
 public:
  explicit RingWriter(std::string& out) : out_(out) {}
  void Put(const double* point) {
    if (count_ > 0 && point[0] == last_[0] && point[1] == last_[1]) return;
    if (count_ == 0) {
      first_[0] = point[0];
      first_[1] = point[1];
    }
    last_[0] = point[0];
    last_[1] = point[1];
    ++count_;
    Coordinate(out_, point);
  }
  void Close() {
    if (count_ == 1 || (count_ > 1 && (last_[0] != first_[0] || last_[1] != first_[1]))) {
      Coordinate(out_, first_);
    }
    count_ = 0;
  }

 private:
  std::string& out_;
  double first_[2] = {0, 0};
  double last_[2] = {0, 0};
  long count_ = 0;
};

}  // namespace

MgeExporter::MgeExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

MgeExporter::~MgeExporter() = default;

int MgeExporter::BeginOutput() {
  data_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  // Created even without classes, so that the data set can always be read back.
  classes_.Open(ReplaceExtension(targetPath, ".CLS"), LineEnd::CrLf, OutputFile::Mode::Commit);
  return 0;
}

int MgeExporter::BeginLayer(int layer) {
  const LayerEntry& entry = layers[layer];
  const char* category = nullptr;
  switch (entry.kind) {
    case kKindPoint:
      category = gbk::kMgePointFeature;
      break;
    case kKindLine:
      category = gbk::kMgeLineFeature;
      break;
    case kKindPolygon:
      category = gbk::kMgeAreaFeature;
      break;
    default:
      return 0;
  }
  int count = 0;
  for (const FieldDef& field : entry.fields) {
    if (HasValueLine(field)) {
      ++count;
    } else {
      ++skippedFields_;
    }
  }
  classes_.Write(entry.code).Put('|').Write(category).Put('|').Integer(count).EndLine();
  for (const FieldDef& field : entry.fields) {
    if (!HasValueLine(field)) continue;
    classes_.Write(field.name).Put('|');
    int width = field.width;
    int decimals = field.decimals;
    switch (UpperType(field.type)) {
      case 'C':
        classes_.Put('C');
        break;
      case 'F':
        classes_.Put(field.width < 15 ? 'F' : 'D');
        break;
      case 'I':
        classes_.Put('I');
        break;
      case 'D':
        // Dates carry their text; no size, the reader makes room for it.
        classes_.Put('T');
        width = 0;
        break;
      case 'B':
        classes_.Put('C');
        width = 1;
        decimals = 0;
        break;
    }
    if (width != 0 && decimals != 0) {
      classes_.Put('|').Integer(width).Put('.').Integer(decimals);
    } else if (width != 0) {
      classes_.Put('|').Integer(width);
    }
    classes_.EndLine();
  }
  return 0;
}

// One record per point, line or polygon in the data file (output 0); texts have none.
class MgeExporter::Formatter : public FeatureFormatter {
 public:
  explicit Formatter(const MgeExporter& exporter) : e_(exporter) {}

  void Format(const ExportFeature& f, RecordView row, FeatureText& text) override {
    const VctRecord& r = f.record;
    if (r.section == kSectionAnnotation) return;  // counted in the commit
    std::string& out = text.To(0);
    const LayerEntry& entry = e_.layers[static_cast<std::size_t>(r.layer)];
    out.append(entry.code).append("\r\n");
    ValueLines(out, entry, row);
    const std::size_t dim = static_cast<std::size_t>(e_.head.dim);
    switch (r.section) {
      case kSectionPoint: {
        const double point[2] = {r.x, r.y};
        Coordinate(out, point);
        break;
      }
      case kSectionLine:
        if (r.lineType == 100 || (r.lineType >= 2 && r.lineType <= 4)) {
          Line(out, f);
        } else {
          for (std::size_t i = 0; i + dim <= r.coords.size(); i += dim)
            Coordinate(out, &r.coords[i]);
        }
        break;
      case kSectionPolygon:
        Polygon(out, f);
        return;
    }
    out.append("\r\n");
  }

 private:
  void ValueLines(std::string& out, const LayerEntry& layer, RecordView record) {
    for (int i = 0; i < layer.fieldCount(); ++i) {
      const FieldDef& field = layer.fields[static_cast<std::size_t>(i)];
      if (!HasValueLine(field)) continue;
      if (!record) {
        out.append(kNoValue).append("\r\n");
        continue;
      }
      switch (UpperType(field.type)) {
        case 'F':
          number_.clear();
          AppendFixed(number_, record.Real(i), field.decimals);
          PaddedLine(out, number_, field.width);
          break;
        case 'I': {
          char digits[16];
          const char* end = std::to_chars(digits, digits + sizeof digits, record.Integer(i)).ptr;
          PaddedLine(out, std::string_view(digits, static_cast<std::size_t>(end - digits)),
                     field.width);
          break;
        }
        default: {
          std::string_view value = record.Text(i);
          out.append(value.empty() ? std::string_view(kNoValue) : value).append("\r\n");
          break;
        }
      }
    }
  }

  // The area's points, the empty line that ends them, then the label block: "c", the label
  // point and a line that is passed over.
  void Polygon(std::string& out, const ExportFeature& f) const {
    const VctRecord& r = f.record;
    const std::size_t dim = static_cast<std::size_t>(e_.head.dim);
    RingWriter rings(out);
    if (e_.head.topo == 0) {
      for (const std::vector<double>& ring : r.rings) {
        for (std::size_t i = 0; i + dim <= ring.size(); i += dim) rings.Put(&ring[i]);
        rings.Close();
      }
    } else {
      for (std::size_t k = 0; k < f.parts.size(); ++k) {
        std::span<const double> ring = f.parts.Part(k);
        for (std::size_t i = 0; i < ring.size(); i += 2) rings.Put(&ring[i]);
        rings.Close();
      }
    }
    const double label[2] = {r.x, r.y};
    out.append("\r\nc\r\n");
    Coordinate(out, label);
    out.append("\r\n");
  }

  // A curve as the polyline that follows it; a composite line as one list of its lines'
  // points, a junction point once (a record holds one list).
  void Line(std::string& out, const ExportFeature& f) {
    const VctRecord& r = f.record;
    const PartList* parts = &f.parts;
    if (r.lineType != 100) {
      LineAsPolyline(r.lineType, r.coords, e_.head.dim, given_, curve_);
      parts = &curve_;
    }
    const std::vector<double>& xy = parts->xy;
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
      if (i > 0 && xy[i] == xy[i - 2] && xy[i + 1] == xy[i - 1]) continue;
      Coordinate(out, &xy[i]);
    }
  }

  const MgeExporter& e_;
  std::string number_;
  PartList curve_;  // a curve as a polyline
  std::vector<double> given_;
};

std::unique_ptr<FeatureFormatter> MgeExporter::NewFeatureFormatter() const {
  return std::make_unique<Formatter>(*this);
}

void MgeExporter::CommitText(FeatureText& text, std::span<const ExportFeature> features) {
  for (int o : text.touched) data_.Write(text.outputs[static_cast<std::size_t>(o)]);
  for (const ExportFeature& f : features) {
    if (f.record.section == kSectionAnnotation) ++skippedAnnotations_;
  }
}

int MgeExporter::EndOutput() {
  // The class file first: when it cannot be put in place, the data file is not left behind.
  classes_.Close();
  data_.Close();
  std::string text;
  if (skippedAnnotations_ > 0) {
    text += StringPrintf("annotations not written (the data file holds no texts): %ld",
                         skippedAnnotations_);
  }
  if (skippedFields_ > 0) {
    if (!text.empty()) text += "\n";
    text +=
        StringPrintf("variable-length text fields left out (the hub holds no values for them): %ld",
                     skippedFields_);
  }
  if (!text.empty()) ShowMessage(MessageKind::Warning, targetPath + ":\n" + text);
  if (std::string unknown = unknownLines().Warning(targetPath); !unknown.empty()) {
    ShowMessage(MessageKind::Warning, unknown);
  }
  return 0;
}

}  // namespace vecconv
