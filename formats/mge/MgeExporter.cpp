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
void PaddedLine(TextWriter& out, std::string_view text, int width) {
  static constexpr std::string_view kBlanks = "                                                ";
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    for (std::size_t n = static_cast<std::size_t>(width) - text.size(); n > 0;) {
      std::size_t part = std::min(n, kBlanks.size());
      out.Write(kBlanks.substr(0, part));
      n -= part;
    }
  }
  out.Line(text);
}

}  // namespace

MgeExporter::MgeExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

MgeExporter::~MgeExporter() = default;

int MgeExporter::BeginOutput() {
  data_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  // Created even without classes, so that the data set can always be read back.
  classes_.Open(ReplaceExtension(targetPath, ".CLS"), LineEnd::CrLf, OutputFile::Mode::Commit);
  unknown_ = UnknownLineCount();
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

void MgeExporter::WriteValueLines(const LayerEntry& layer) {
  for (int i = 0; i < layer.fieldCount(); ++i) {
    const FieldDef& field = layer.fields[i];
    if (!HasValueLine(field)) continue;
    if (!currentRecord) {
      data_.Line(kNoValue);
      continue;
    }
    switch (UpperType(field.type)) {
      case 'F':
        line_.clear();
        AppendFixed(line_, currentRecord.Real(i), field.decimals);
        PaddedLine(data_, line_, field.width);
        break;
      case 'I': {
        char digits[16];
        const char* end =
            std::to_chars(digits, digits + sizeof digits, currentRecord.Integer(i)).ptr;
        PaddedLine(data_, std::string_view(digits, static_cast<std::size_t>(end - digits)),
                   field.width);
        break;
      }
      default: {
        std::string_view text = currentRecord.Text(i);
        data_.Line(text.empty() ? std::string_view(kNoValue) : text);
        break;
      }
    }
  }
}

void MgeExporter::WriteCoordinate(const double* point) {
  data_.Fixed(point[0]).Put(' ').Fixed(point[1]).EndLine();
}

int MgeExporter::WriteFeature(int layer) {
  if (sectionKind == kSectionAnnotation) {
    ++skippedAnnotations_;
    return 0;
  }
  const LayerEntry& entry = layers[layer];
  data_.Line(entry.code);
  WriteValueLines(entry);
  const int dim = head.dim;
  switch (sectionKind) {
    case kSectionPoint: {
      const double point[2] = {x, y};
      WriteCoordinate(point);
      break;
    }
    case kSectionLine:
      if (lineType == 100 || (lineType >= 2 && lineType <= 4)) {
        WriteLine();
      } else {
        for (std::size_t i = 0; i + dim <= coords.size(); i += dim) WriteCoordinate(&coords[i]);
      }
      break;
    case kSectionPolygon:
      WritePolygon();
      return 0;
  }
  data_.EndLine();
  return 0;
}

namespace {

// Writes an area's points ring by ring. The reader cuts the points into rings where a point
// repeats the first point of its ring, so every ring is written closed (a ring of one point as
// that point twice), and a point that repeats the one before it is left out: it would close a
// ring early when it repeats the ring's first point.
class RingWriter {
 public:
  explicit RingWriter(TextWriter& out) : out_(out) {}
  void Put(const double* point) {
    if (count_ > 0 && point[0] == last_[0] && point[1] == last_[1]) return;
    if (count_ == 0) {
      first_[0] = point[0];
      first_[1] = point[1];
    }
    last_[0] = point[0];
    last_[1] = point[1];
    ++count_;
    Write(point);
  }
  void Close() {
    if (count_ == 1 || (count_ > 1 && (last_[0] != first_[0] || last_[1] != first_[1]))) {
      Write(first_);
    }
    count_ = 0;
  }

 private:
  void Write(const double* point) { out_.Fixed(point[0]).Put(' ').Fixed(point[1]).EndLine(); }
  TextWriter& out_;
  double first_[2] = {0, 0};
  double last_[2] = {0, 0};
  long count_ = 0;
};

}  // namespace

// The area's points, the empty line that ends them, then the label block: "c", the label point
// and a line that is passed over.
void MgeExporter::WritePolygon() {
  const std::size_t dim = static_cast<std::size_t>(head.dim);
  RingWriter rings(data_);
  if (head.topo == 0) {
    for (const std::vector<double>& ring : ringCoords) {
      for (std::size_t i = 0; i + dim <= ring.size(); i += dim) rings.Put(&ring[i]);
      rings.Close();
    }
  } else {
    unknown_.rings += AssembleRings(arcIds, Lines(), parts_);
    for (std::size_t r = 0; r < parts_.size(); ++r) {
      std::span<const double> ring = parts_.Part(r);
      for (std::size_t i = 0; i < ring.size(); i += 2) rings.Put(&ring[i]);
      rings.Close();
    }
  }
  data_.EndLine();
  const double label[2] = {x, y};
  data_.Line("c");
  WriteCoordinate(label);
  data_.EndLine();
}

// A curve as the polyline that follows it; a composite line as one list of its lines' points,
// a junction point once (a record holds one list).
void MgeExporter::WriteLine() {
  if (lineType == 100) {
    unknown_.parts += ResolveCompositeLine(arcIds, Lines(), parts_);
  } else {
    CurrentLineAsPolyline(parts_);
  }
  const std::vector<double>& xy = parts_.xy;
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    if (i > 0 && xy[i] == xy[i - 2] && xy[i + 1] == xy[i - 1]) continue;
    WriteCoordinate(&xy[i]);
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
  if (std::string unknown = unknown_.Warning(targetPath); !unknown.empty()) {
    ShowMessage(MessageKind::Warning, unknown);
  }
  return 0;
}

}  // namespace vecconv
