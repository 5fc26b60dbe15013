// The VCT reader: head, feature codes, table structures, attribute rows, then the features one
// by one through the writer's hooks.
#include "vct/VctExporter.h"

#include <algorithm>
#include <cstdlib>

#include "app/Driver.h"
#include "platform/Error.h"
#include "vct/Geometry.h"

namespace vecconv {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The value of a head line: the text after the first colon up to the next one.
std::string_view HeadValue(std::string_view line, bool& present) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) {
    present = false;
    return {};
  }
  std::string_view rest = line.substr(colon + 1);
  auto next = rest.find(':');
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  rest = Trim(rest);
  present = !rest.empty();
  return rest;
}

GeometryKind KindFromWord(std::string_view word) {
  if (StartsWithNoCase(word, "Point", 5)) return kKindPoint;
  if (StartsWithNoCase(word, "Line", 4)) return kKindLine;
  if (StartsWithNoCase(word, "Polygon", 7)) return kKindPolygon;
  if (StartsWithNoCase(word, "Annotation", 10)) return kKindAnnotation;
  return kKindTable;
}

constexpr int kMaxFieldWidth = 65535;
constexpr int kMaxFieldDecimals = 255;

FieldDef ParseFieldLine(std::string_view line) {
  SplitToken tok(line, ',');
  FieldDef f;
  f.name = std::string(Trim(tok.Next()));
  std::string_view typeWord = Trim(tok.Next());
  char letter = typeWord.empty() ? ' ' : typeWord[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  std::string_view third, fourth;
  bool hasThird = tok.Next(third);
  bool hasFourth = tok.Next(fourth);
  switch (letter) {
    case 'C':
      f.type = 'C';
      f.width = ParseInt(third);
      break;
    case 'D':
      f.type = 'D';
      f.width = 0;
      break;
    case 'F':
      f.type = 'F';
      if (hasThird) {
        f.width = ParseInt(third);
        f.decimals = hasFourth ? ParseInt(fourth) : 0;
      } else {
        f.width = 18;
        f.decimals = 6;
      }
      break;
    case 'I':
      f.type = 'I';
      f.width = hasThird ? ParseInt(third) : 10;
      break;
    case 'B':
      f.type = 'B';
      f.width = 0;
      break;
    case 'V':
      f.type = 'V';
      f.width = 255;
      break;
    default:
      f.type = 'C';
      f.width = 10;
      break;
  }
  if (f.width < 0) f.width = 0;
  return f;
}

}  // namespace

VctExporter::VctExporter(std::string vctPathIn, std::string targetPathIn)
    : vctPath(std::move(vctPathIn)), targetPath(std::move(targetPathIn)) {}

VctExporter::~VctExporter() = default;

int VctExporter::ReadVctHeader() {
  vct_.Open(vctPath);  // throws FileError naming the file

  // The attribute section may stand anywhere; remember where its rows start.
  attributeOffset_ = -1;
  for (;;) {
    std::string_view line = vct_.ReadLine();
    if (vct_.eof()) break;
    if (IsMarker(line, marker::kAttributeBegin)) {
      attributeOffset_ = vct_.Tell();
      attributeLine_ = vct_.lineNumber();
      break;
    }
  }
  vct_.Rewind();

  std::string_view first = vct_.ReadLine();
  if (vct_.eof() || !IsMarker(first, marker::kHeadBegin)) {
    vct_.Close();
    return -1;
  }
  ReadHeadLines();
  if (vct_.eof() || head.dataMark.compare(0, 10, "CNSDTF-VCT") != 0) {
    vct_.Close();
    return -1;
  }
  headRead_ = true;
  return 0;
}

void VctExporter::ReadHeadLines() {
  for (;;) {
    std::string_view line = vct_.ReadLine();
    if (vct_.eof() || IsMarker(line, marker::kHeadEnd)) return;
    bool present = false;
    std::string_view value = HeadValue(line, present);
    auto is = [&](std::string_view key, std::size_t n) { return StartsWithNoCase(line, key, n); };
    if (is("DataMark", 8)) {
      head.dataMark = std::string(value);
    } else if (is("VerSion", 7)) {
      head.version = present ? ParseDouble(value) : 1.0;
    } else if (is("Unit", 4)) {
      head.unit = present ? value[0] : ' ';
    } else if (is("Dim", 3)) {
      if (present) head.dim = ParseInt(value);
    } else if (is("Topo", 4)) {
      if (present) head.topo = ParseInt(value);
    } else if (is("MinX", 4)) {
      if (present) head.minX = ParseDouble(value);
    } else if (is("MinY", 4)) {
      if (present) head.minY = ParseDouble(value);
    } else if (is("MinZ", 4)) {
      if (present) head.minZ = ParseDouble(value);
    } else if (is("MaxX", 4)) {
      if (present) head.maxX = ParseDouble(value);
    } else if (is("MaxY", 4)) {
      if (present) head.maxY = ParseDouble(value);
    } else if (is("MaxZ", 4)) {
      if (present) head.maxZ = ParseDouble(value);
    } else if (is("ScaleM", 6)) {
      head.scaleM = present ? ParseInt(value) : 1;
    } else if (is("Projection", 8)) {
      head.projection = present ? std::string(value) : " ";
    } else if (is("Spheroid", 8)) {
      head.spheroid = present ? std::string(value) : " ";
    } else if (is("Parameters", 8)) {
      head.parameters = present ? std::string(value) : " ";
    } else if (is("Date", 4)) {
      head.date = present ? std::string(value) : "0000";
    } else if (is("Separator", 9)) {
      head.separator = present ? value[0] : ',';
    }
  }
}

int VctExporter::ReadVctLayers() {
  if (!headRead_) return 1;
  if (head.dim != 3) head.dim = 2;  // only 2 and 3 values per coordinate line exist
  ReadFeatureCodes();
  if (!vct_.eof()) ReadTableStructures();
  for (LayerEntry& layer : layers) {
    layer.layout = RecordLayout::For(layer.fields, RecordSide::Exporter);
    layer.ClearRecords();
  }
  ReadAttributeBlocks();
  for (LayerEntry& layer : layers) layer.selected = 1;
  return 1;
}

void VctExporter::ReadFeatureCodes() {
  std::string_view line = vct_.ReadLine();
  if (vct_.eof()) return;
  if (!IsMarker(line, marker::kFeatureCodeBegin)) {
    // No feature code section: this line is the table structure's start.
    pendingLine_ = std::string(line);
    hasPending_ = true;
    return;
  }
  for (;;) {
    line = vct_.ReadLine();
    if (vct_.eof() || IsMarker(line, marker::kFeatureCodeEnd)) return;
    SplitToken tok(line, ',');
    LayerEntry layer;
    layer.code = std::string(tok.Next());
    layer.name = std::string(tok.Next());
    layer.kind = KindFromWord(Trim(tok.Next()));
    tok.Next();
    layer.tableName = std::string(Trim(tok.Next()));
    layerByCode_.emplace(Upper(layer.code), static_cast<int>(layers.size()));
    layers.push_back(std::move(layer));
  }
}

void VctExporter::ReadTableStructures() {
  std::string line;
  if (hasPending_) {
    line = pendingLine_;
    hasPending_ = false;
  } else {
    line = std::string(vct_.ReadLine());
    if (vct_.eof()) return;
  }
  if (!IsMarker(line, marker::kTableStructureBegin)) {
    // No table structure: the line belongs to what follows.
    pendingLine_ = line;
    hasPending_ = true;
    return;
  }
  for (;;) {
    std::string_view header = vct_.ReadLine();
    if (vct_.eof() || IsMarker(header, marker::kTableStructureEnd)) return;
    SplitToken tok(header, ',');
    std::string_view table = Trim(tok.Next());
    long count = ParseLong(tok.Next());
    LayerEntry* layer = nullptr;
    for (LayerEntry& l : layers) {
      if (EqualsNoCase(l.tableName, table)) {
        layer = &l;
        break;
      }
    }
    for (long i = 0; i < count && !vct_.eof(); ++i) {
      std::string_view fieldLine = vct_.ReadLine();
      if (vct_.eof()) return;
      if (layer == nullptr) continue;
      FieldDef field = ParseFieldLine(fieldLine);
      // No format we write holds more (dBASE: 65535 characters, one byte of decimals), and a
      // record of a billion bytes or a number with a billion decimals never finishes.
      if (field.width > kMaxFieldWidth || field.decimals > kMaxFieldDecimals) {
        throw FormatError(
            vctPath, vct_.lineNumber(),
            "the field " + field.name + " has the width " + std::to_string(field.width) + " and " +
                std::to_string(field.decimals) + " decimals (at most " +
                std::to_string(kMaxFieldWidth) + " and " + std::to_string(kMaxFieldDecimals) + ")");
      }
      layer->fields.push_back(std::move(field));
    }
  }
}

void VctExporter::ReadAttributeBlocks() {
  if (attributeOffset_ < 0) return;
  std::int64_t resumeOffset = vct_.Tell();
  long resumeLine = vct_.lineNumber();
  bool resumeEof = vct_.eof();
  vct_.Seek(attributeOffset_, attributeLine_);

  const char sep = head.separator;
  for (;;) {
    std::string_view nameLine = vct_.ReadLine();
    if (vct_.eof() || IsMarker(nameLine, marker::kAttributeEnd)) break;
    LayerEntry* layer = nullptr;
    for (LayerEntry& l : layers)
      if (l.tableName == nameLine) layer = &l;  // the last match takes the rows
    for (;;) {
      std::string_view row = vct_.ReadLine();
      if (vct_.eof() || IsMarker(row, marker::kTableEnd)) break;
      if (IsMarker(row, marker::kAttributeEnd)) goto done;
      if (layer == nullptr) continue;
      AttributeValues tok(row, sep);
      long id = ParseLong(tok.Next());
      unsigned char* rec = layer->AppendRecord(id);
      for (std::size_t f = 0; f < layer->fields.size(); ++f) {
        const FieldDef& field = layer->fields[f];
        unsigned char* p = rec + layer->layout.offsets[f];
        std::string_view value;
        switch (field.type) {
          case 'C': {
            std::size_t width = static_cast<std::size_t>(field.width);
            if (tok.Next(value)) {
              std::size_t len = std::min(value.size(), width);
              std::memcpy(p, value.data(), len);
              p[len] = 0;
            } else {
              std::memset(p, ' ', width);
              p[width] = 0;
            }
            break;
          }
          case 'F': {
            double v = tok.Next(value) ? ParseDouble(value) : 0.0;
            std::memcpy(p, &v, sizeof v);
            break;
          }
          case 'I': {
            std::int32_t v = tok.Next(value) ? static_cast<std::int32_t>(ParseLong(value)) : 0;
            std::memcpy(p, &v, sizeof v);
            break;
          }
          case 'D': {
            std::size_t width = layer->layout.sizes[f] - 1;
            std::size_t len = tok.Next(value) ? std::min(value.size(), width) : 0;
            if (len != 0) std::memcpy(p, value.data(), len);  // a missing value has no pointer
            p[len] = 0;
            break;
          }
          case 'B':
            if (tok.Next(value)) {
              value = Trim(value);
              p[0] = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
            }
            p[1] = 0;
            break;
          default:
            break;
        }
      }
    }
  }
done:
  for (LayerEntry& l : layers) l.IndexRecords();
  vct_.Seek(resumeOffset, resumeLine);
  if (resumeEof) vct_.ReadLine();  // keep the end-of-file state as it was
}

int VctExporter::FindLayerByCode(std::string_view code) const {
  auto it = layerByCode_.find(Upper(code));
  return it == layerByCode_.end() ? -1 : it->second;
}

std::string_view VctExporter::RequireLine() {
  std::string_view line = vct_.ReadLine();
  if (vct_.eof())
    throw FormatError(vctPath, vct_.lineNumber(),
                      "the file ends inside the record of feature " + std::to_string(featureId));
  return line;
}

void VctExporter::ReadCoordinate(double* out, int count) {
  SplitToken tok(RequireLine(), ',');
  for (int i = 0; i < count; ++i) out[i] = ParseDouble(tok.Next());
}

void VctExporter::ClearGeometry() {
  pointType = 0;
  x = y = z = x2 = y2 = z2 = 0;
  lineType = 0;
  coords.clear();
  fromNode = toNode = leftPolygon = rightPolygon = 0;
  arcIds.clear();
  ringCoords.clear();
  annotation.Clear();
}

void VctExporter::ParseRecord() {
  const int dim = head.dim;
  auto readIds = [&](long count) {
    arcIds.clear();
    while (static_cast<long>(arcIds.size()) < count) {
      SplitToken tok(RequireLine(), ',');
      std::string_view value;
      while (static_cast<long>(arcIds.size()) < count && tok.Next(value))
        arcIds.push_back(ParseLong(value));
    }
  };
  layerName = std::string(RequireLine());
  switch (sectionKind) {
    case kSectionPoint: {
      pointType = ParseInt(RequireLine());
      double v[3] = {0, 0, 0};
      ReadCoordinate(v, dim);
      x = v[0], y = v[1], z = v[2];
      if (pointType == 3) {
        ReadCoordinate(v, dim);
        x2 = v[0], y2 = v[1], z2 = v[2];
      }
      break;
    }
    case kSectionLine: {
      lineType = ParseInt(RequireLine());
      long count = ParseLong(RequireLine());
      if (lineType == 100) {
        readIds(count);
      } else {
        coords.reserve(static_cast<std::size_t>(std::clamp(count, 0L, 1L << 20)) * dim);
        double v[3];
        for (long i = 0; i < count; ++i) {
          ReadCoordinate(v, dim);
          coords.insert(coords.end(), v, v + dim);
        }
      }
      if (head.topo == 2) {
        fromNode = ParseLong(RequireLine());
        toNode = ParseLong(RequireLine());
        leftPolygon = ParseLong(RequireLine());
        rightPolygon = ParseLong(RequireLine());
      }
      break;
    }
    case kSectionPolygon: {
      double v[3] = {0, 0, 0};
      ReadCoordinate(v, 2);
      x = v[0], y = v[1];
      if (head.topo != 0) {
        readIds(ParseLong(RequireLine()));
      } else {
        for (;;) {
          long n = ParseLong(RequireLine());
          if (n <= 0) break;
          std::vector<double> ring;
          ring.reserve(static_cast<std::size_t>(std::min(n, 1L << 20)) * dim);
          for (long i = 0; i < n; ++i) {
            ReadCoordinate(v, dim);
            ring.insert(ring.end(), v, v + dim);
          }
          ringCoords.push_back(std::move(ring));
        }
      }
      break;
    }
    case kSectionAnnotation: {
      std::string_view font = RequireLine();
      annotation.fontName = std::string(font.substr(0, 15));
      annotation.color = static_cast<std::int32_t>(ParseLong(RequireLine()));
      {
        SplitToken tok(RequireLine(), ',');
        annotation.fontWeight = ParseInt(tok.Next());
        annotation.fontStyle = ParseInt(tok.Next());
        std::string_view flag = Trim(tok.Next());
        annotation.fontFlag = flag.empty() ? 0 : flag[0];
      }
      {
        SplitToken tok(RequireLine(), ',');
        annotation.charWidth = ParseDouble(tok.Next());
        annotation.charHeight = ParseDouble(tok.Next());
      }
      annotation.charSpacing = ParseDouble(RequireLine());
      // The text line is taken as it stands: an empty text is an empty line.
      annotation.text = std::string(vct_.ReadTextLine());
      if (vct_.eof()) RequireLine();
      long count = ParseLong(RequireLine());
      for (long i = 0; i < count; ++i) {
        SplitToken tok(RequireLine(), ',');
        for (int k = 0; k < 3; ++k) annotation.anchors.push_back(ParseDouble(tok.Next()));
      }
      break;
    }
    default:
      break;
  }
}

void VctExporter::StoreLine() {
  StoredLine stored;
  stored.id = featureId;
  stored.lineType = lineType;
  stored.coords = std::move(coords);
  stored.fromNode = fromNode;
  stored.toNode = toNode;
  stored.leftPolygon = leftPolygon;
  stored.rightPolygon = rightPolygon;
  arcIndex_.emplace(featureId, arcStore_.size());
  arcStore_.push_back(std::move(stored));
  coords.clear();
}

const StoredLine* VctExporter::FindArc(long id) const {
  if (id == 0) return nullptr;
  auto it = arcIndex_.find(id < 0 ? -id : id);
  return it == arcIndex_.end() ? nullptr : &arcStore_[it->second];
}

void VctExporter::ConvertFeatures() {
  if (vctPath.empty() || targetPath.empty() || !headRead_) return;
  BeginOutput();
  for (int i = 0; i < layerCount(); ++i) BeginLayer(i);

  int section = kSectionNone;
  std::string_view endMarker;
  std::string lastCode;
  int lastLayer = -1;
  bool haveLast = false;
  std::string pending;
  for (;;) {
    std::string_view line;
    if (hasPending_) {
      pending = std::move(pendingLine_);
      line = pending;
      hasPending_ = false;
    } else {
      line = vct_.ReadLine();
      if (vct_.eof()) break;
    }
    if (section == kSectionNone) {
      if (IsMarker(line, marker::kPointBegin)) {
        section = kSectionPoint, endMarker = marker::kPointEnd;
      } else if (IsMarker(line, marker::kLineBegin)) {
        section = kSectionLine, endMarker = marker::kLineEnd;
      } else if (IsMarker(line, marker::kPolygonBegin)) {
        section = kSectionPolygon, endMarker = marker::kPolygonEnd;
      } else if (IsMarker(line, marker::kAnnotationBegin)) {
        section = kSectionAnnotation, endMarker = marker::kAnnotationEnd;
      }
      continue;
    }
    if (IsMarker(line, endMarker)) {
      section = kSectionNone;
      continue;
    }
    featureId = ParseLong(line);
    sectionKind = section;
    std::string_view code = RequireLine();
    int layer;
    if (haveLast && code == lastCode) {
      layer = lastLayer;
    } else {
      featureCode = std::string(code);
      layer = FindLayerByCode(code);
      lastCode = featureCode;
      lastLayer = layer;
      haveLast = true;
    }
    featureCode = lastCode;
    if (layer != -1) BeforeFeature(layer);
    ParseRecord();
    currentRecord = layer != -1 ? layers[layer].FindRecord(featureId) : RecordView();
    bool selected = layer != -1 && layers[layer].selected;
    if (selected) {
      WriteFeature(layer);
      WriteAttributes(layer);
    }
    if (layer == -1 || selected) AdvanceProgress();
    currentRecord = RecordView();
    if (section == kSectionLine && head.topo != 0) StoreLine();
    ClearGeometry();
    if (layer != -1) AfterFeature(layer);
  }

  for (int i = 0; i < layerCount(); ++i) {
    EndLayer(i);
    layers[i].ClearRecords();
  }
  EndOutput();
  vct_.Close();
  arcStore_.clear();
  arcIndex_.clear();
}

bool VctExporter::AppendArcPoints(long signedId, std::vector<double>& xy) const {
  const StoredLine* line = FindArc(signedId);
  if (line == nullptr) return false;
  const std::size_t dim = head.dim == 3 ? 3 : 2;
  const std::size_t n = line->coords.size() / dim;
  const std::size_t from = xy.size();
  const bool curve = line->lineType >= 2 && line->lineType <= 4;
  std::vector<double> given;
  std::vector<double>& plain = curve ? given : xy;
  plain.reserve(plain.size() + 2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    plain.push_back(line->coords[i * dim]);
    plain.push_back(line->coords[i * dim + 1]);
  }
  if (curve) AppendCurvePoints(line->lineType, given, xy);
  if (signedId < 0 && xy.size() > from) {
    for (std::size_t i = from, j = xy.size() - 2; i < j; i += 2, j -= 2) {
      std::swap(xy[i], xy[j]);
      std::swap(xy[i + 1], xy[j + 1]);
    }
  }
  return true;
}

}  // namespace vecconv
