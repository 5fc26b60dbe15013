// The DXF reader. The pre-scan builds the layer table and, for every layer, the byte ranges of
// its entities, so that delivering a layer reads only that layer's entities instead of the
// whole ENTITIES section once per layer.
#include "formats/dxf/DxfImporter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"
#include "vct/Geometry.h"

namespace vecconv {
namespace {

using dxf::GroupPair;

// DXF angles are in degrees.
constexpr double kDegree = kPi / 180;

// Entity ranges of one layer closer together than this are read in one go.
constexpr std::int64_t kReadGap = 1024;
constexpr std::int64_t kReadChunk = 1 << 20;

struct Family {
  char suffix;
  GeometryKind kind;
};

// The entities that become features, and the layer family each belongs to.
const Family* FamilyOf(std::string_view name) {
  static constexpr Family kPoint{'P', kKindPoint};
  static constexpr Family kLine{'L', kKindLine};
  static constexpr Family kSolid{'S', kKindPolygon};
  static constexpr Family kText{'T', kKindAnnotation};
  if (name == "POINT") return &kPoint;
  if (name == "LINE" || name == "POLYLINE" || name == "ARC" || name == "CIRCLE" ||
      name == "ELLIPSE" || name == "LWPOLYLINE") {
    return &kLine;
  }
  if (name == "SOLID") return &kSolid;
  if (name == "TEXT") return &kText;
  return nullptr;
}

// Reads the groups of an entity up to the pair that ends it (code 0, or the end of its bytes),
// handing each to `take`.
template <class Take>
bool ReadGroups(dxf::GroupMemoryReader& reader, GroupPair& pair, Take take) {
  while (reader.Next(pair)) {
    if (pair.code == 0) return true;
    take(pair);
  }
  return false;
}

void AddPoint(std::vector<double>& coords, double px, double py) {
  coords.push_back(px);
  coords.push_back(py);
}

constexpr double kTurn = 2 * kPi;
// A span of ellipse parameter this close to a whole turn (or to none) is a whole ellipse:
// writers that keep six decimals give 6.283185 for its end.
constexpr double kWholeTolerance = 1e-6;
constexpr double kEllipseStep = 5 * kPi / 180;

// An ellipse around (cx, cy) with the major axis (dx, dy) from the centre and the minor one
// `ratio` times as long, from parameter `start` to `end`. A whole one is given by the ends of
// both axes (4 points, for a line of type 4); a part by points on it, counter-clockwise in
// parameter around the extrusion direction and at most kEllipseStep apart, its two ends
// computed from their own parameters. `mirrored`: the extrusion points down (group 230 < 0),
// which turns the minor axis over. Returns whether the ellipse is whole.
bool EllipsePoints(double cx, double cy, double dx, double dy, double ratio, double start,
                   double end, bool mirrored, std::vector<double>& points) {
  double span = std::fmod(end - start, kTurn);
  if (span < 0) span += kTurn;
  if (span < kWholeTolerance || span > kTurn - kWholeTolerance) {
    AddPoint(points, cx + dx, cy + dy);
    AddPoint(points, cx + ratio * dy, cy - ratio * dx);
    AddPoint(points, cx - dx, cy - dy);
    AddPoint(points, cx - ratio * dy, cy + ratio * dx);
    return true;
  }
  const double side = mirrored ? -ratio : ratio;
  const double mx = -side * dy, my = side * dx;  // the minor axis
  auto at = [&](double t) {
    const double c = std::cos(t), s = std::sin(t);
    AddPoint(points, cx + c * dx + s * mx, cy + c * dy + s * my);
  };
  // The small allowance keeps a span of whole steps (90 degrees: 18) from taking one more.
  const int steps = std::max(1, static_cast<int>(std::ceil(span / kEllipseStep - 1e-9)));
  points.reserve(2 * static_cast<std::size_t>(steps + 1));
  at(start);
  for (int i = 1; i < steps; ++i) at(start + span * i / steps);
  at(end);
  return false;
}

}  // namespace

DxfImporter::DxfImporter(std::string sourcePath, std::string vctPath)
    : VctImporter(std::move(sourcePath), std::move(vctPath)) {
  head.topo = 0;
  head.projection = " ";
  head.spheroid = " ";
  head.parameters = " ";
  // Opened here so that a missing source fails before any output is made.
  source_ = std::make_unique<dxf::RangeReader>(this->sourcePath);
}

DxfImporter::~DxfImporter() = default;

int DxfImporter::NameId(std::string_view name) {
  // Entities mostly come in runs on one layer.
  if (lastNameId_ >= 0 && name == lastName_) return lastNameId_;
  auto [it, added] = nameIds_.try_emplace(std::string(name), static_cast<int>(nameIds_.size()));
  if (added) {
    rangesByName_.emplace_back();
    layerOfName_.push_back(-1);
  }
  lastName_ = it->first;
  lastNameId_ = it->second;
  return it->second;
}

int DxfImporter::RegisterLayer(std::string_view name, GeometryKind kind) {
  int id = NameId(name);
  if (layerOfName_[id] < 0) {
    LayerEntry layer;
    layer.name = layer.code = layer.tableName = ToGbk(name);
    layer.kind = kind;
    layer.topology = 0;
    layerOfName_[id] = layerCount();
    layers.push_back(std::move(layer));
    layerNameId_.push_back(id);
  }
  return id;
}

void DxfImporter::CountSkipped(std::string_view type) {
  auto [it, added] = skippedIndex_.try_emplace(std::string(type), skipped_.size());
  if (added) skipped_.emplace_back(std::string(type), 0);
  ++skipped_[it->second].second;
}

void DxfImporter::ReadExtent(dxf::GroupFileReader& reader, GroupPair& pair, bool max, bool& more) {
  while ((more = reader.Next(pair))) {
    if (pair.code == 9 || pair.code == 0) return;
    if (pair.code == 10) (max ? head.maxX : head.minX) = ParseDouble(pair.value);
    if (pair.code == 20) (max ? head.maxY : head.minY) = ParseDouble(pair.value);
  }
}

int DxfImporter::ScanSource() {
  layers.clear();
  layerNameId_.clear();
  nameIds_.clear();
  rangesByName_.clear();
  layerOfName_.clear();
  lastNameId_ = -1;
  skipped_.clear();
  skippedIndex_.clear();

  dxf::GroupFileReader reader(sourcePath);
  GroupPair pair;
  bool more = reader.Next(pair);
  bool unicode = false;
  std::string codePage;

  // Up to the ENTITIES section: the extents from the HEADER section; entities of other
  // sections (BLOCKS) are never seen.
  bool inEntities = false;
  while (more && !inEntities) {
    if (pair.code == 0 && pair.value == "SECTION") {
      do {
        more = reader.Next(pair);
      } while (more &&
               ((pair.code != 2 && pair.code != 0) || (pair.code == 0 && pair.value == "SECTION")));
      if (!more) break;
      inEntities = pair.value == "ENTITIES";
      more = reader.Next(pair);
      AdvanceProgress();
    } else if (pair.code == 9 && (pair.value == "$EXTMAX" || pair.value == "$EXTMIN")) {
      ReadExtent(reader, pair, pair.value == "$EXTMAX", more);
    } else if (pair.code == 9 && (pair.value == "$ACADVER" || pair.value == "$DWGCODEPAGE")) {
      const bool version = pair.value == "$ACADVER";
      more = reader.Next(pair);
      if (more && pair.code == (version ? 1 : 3)) {
        // Release 2007 (AC1021) and later hold UTF-8 whatever the code page says.
        if (version) {
          unicode = pair.value >= "AC1021" && pair.value.size() == 6;
        } else {
          codePage = EncodingOfDxfCodePage(pair.value);
        }
        more = reader.Next(pair);
      }
    } else {
      more = reader.Next(pair);
      AdvanceProgress();
    }
  }

  text_ = GbkTranscoder(
      ChooseSourceEncoding(unicode || reader.sawByteOrderMark() ? "UTF-8" : codePage), sourcePath);
  if (!inEntities) throw FormatError(sourcePath, 0, "no ENTITIES section");

  // The entities, to the end of the file. A POLYLINE owns the pairs up to its SEQEND: line
  // entities met before it are part of it, not lines of their own, while entities of the other
  // families there still count as themselves.
  bool inSection = true;  // until the ENDSEC of the ENTITIES section
  bool inPolyline = false;
  Range polyline;
  int polylineName = -1;
  std::string key;
  // The bar moves once per entity (VERTEX and SEQEND included, POINT excepted): a step per pair
  // would fill it many times over on any sizeable file and cost more than the scan itself.
  while (more) {
    if (pair.code != 0) {
      more = reader.NextWithCodeZero(pair);
      continue;
    }
    std::int64_t start = reader.pairOffset();
    if (inPolyline && pair.value == "SEQEND") {
      polyline.end = start;
      rangesByName_[polylineName].push_back(polyline);
      inPolyline = false;
    }
    const Family* family = FamilyOf(pair.value);
    if (family == nullptr) {
      if (inSection) {
        if (pair.value == "ENDSEC" || pair.value == "EOF") {
          inSection = false;
        } else if (pair.value != "VERTEX" && pair.value != "SEQEND") {
          CountSkipped(pair.value);
        }
      }
      more = reader.Next(pair);
      AdvanceProgress();
      continue;
    }
    bool isPolyline = pair.value == "POLYLINE";
    if (family->kind != kKindPoint) AdvanceProgress();
    key.clear();  // an entity without group 8 belongs to the layer named by the suffix alone
    while ((more = reader.Next(pair)) && pair.code != 0) {
      if (pair.code == 8) {
        key.assign(pair.value);
        key.push_back(family->suffix);
        RegisterLayer(key, family->kind);
        key.pop_back();
      }
    }
    key.push_back(family->suffix);
    int name = NameId(key);
    Range range{start, reader.pairOffset()};
    if (family->kind != kKindLine) {
      rangesByName_[name].push_back(range);
    } else if (!inPolyline) {
      if (isPolyline) {
        polyline = range;
        polylineName = name;
        inPolyline = true;
      } else {
        rangesByName_[name].push_back(range);
      }
    }
  }
  if (inPolyline) {
    polyline.end = reader.pairOffset();
    rangesByName_[polylineName].push_back(polyline);
  }

  // Ids are the layer's base plus the feature's number within the layer; a base is moved up
  // only where the layer before it holds too many features to stay below it.
  long nextFree = 0;
  for (int i = 0; i < layerCount(); ++i) {
    long base = static_cast<long>(i) * 65536;
    if (base < nextFree) base = nextFree;
    layers[i].idBase = base;
    nextFree = base + static_cast<long>(rangesByName_[layerNameId_[i]].size());
  }

  // One warning per entity type, after the whole file has been seen.
  for (const auto& [type, count] : skipped_) {
    ShowMessage(MessageKind::Warning,
                std::to_string(count) + (count == 1 ? " entity of type " : " entities of type ") +
                    type + (count == 1 ? " was not converted" : " were not converted"));
  }
  return 0;
}

int DxfImporter::ReadFeature(int /*layer*/, int /*flag*/) {
  return 0;
}

int DxfImporter::NextFeature(int layer, int rewind) {
  if (rewind != 0) {
    featureNumber = 0;
    currentLayer_ = layer;
    nextRange_ = 0;
  }
  if (layer != currentLayer_ || layer < 0 || layer >= layerCount()) return 0;
  const std::vector<Range>& ranges = rangesByName_[layerNameId_[layer]];
  if (nextRange_ >= ranges.size()) {
    text_.CheckLosses();  // the layer's names and texts have been turned into GBK
    return 0;
  }
  const Range range = ranges[nextRange_];
  std::int64_t readTo = range.end;
  if (!source_->Holds(range.begin, range.end)) {
    for (std::size_t j = nextRange_ + 1; j < ranges.size(); ++j) {
      if (ranges[j].begin - readTo > kReadGap || ranges[j].end - range.begin > kReadChunk) break;
      readTo = ranges[j].end;
    }
  }
  ++nextRange_;
  std::string_view bytes = source_->Read(range.begin, range.end, readTo);
  int kind = layers[layer].kind;
  FillFeature(kind, bytes);
  ++featureNumber;
  return kind;
}

// DXF writes a character its code page lacks as \U+XXXX (four hex digits); the hub holds it as
// its GBK bytes. The text is GBK already, so a trail byte that looks like '\' is passed over.
std::string DxfImporter::ToGbk(std::string_view raw) {
  std::string text(text_.Convert(raw));
  if (text.find("\\U+") == std::string::npos) return text;
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (gbk::IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      out.append(text, i++, 2);
    } else if (text.compare(i, 3, "\\U+") == 0 && i + 7 <= text.size() &&
               std::all_of(text.begin() + static_cast<long>(i) + 3,
                           text.begin() + static_cast<long>(i) + 7, hex)) {
      text_.AppendCharacter(out,
                            static_cast<char32_t>(std::stoul(text.substr(i + 3, 4), nullptr, 16)));
      i += 6;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// An aligned TEXT is drawn by AutoCAD from its alignment point (group 11), whatever group 10
// holds (many writers leave it 0 or put the alignment point there too). The hub anchors a text
// at the start of its base line: that start is found back from the alignment point with the
// text's width taken as half the height per byte (SimSun: a Chinese character is as wide as it
// is high, a Latin letter half as wide). "Aligned" and "fit" texts run from group 10 to group
// 11 and take that direction as their angle.
void DxfImporter::TextStart(std::size_t bytes, double height, double widthFactor, int horizontal,
                            int vertical, double alignX, double alignY, double& x, double& y,
                            double& angle) {
  if ((horizontal == 3 || horizontal == 5) && vertical == 0) {
    if (alignX != x || alignY != y) angle = std::atan2(alignY - y, alignX - x) * 180 / kPi;
    return;
  }
  const double width = static_cast<double>(bytes) * 0.5 * height * widthFactor;
  double dx = 0, dy = 0;  // the alignment point in the text's own frame, from the start
  if (horizontal == 1 || horizontal == 4) dx = width / 2;
  if (horizontal == 2) dx = width;
  if (horizontal == 4 || vertical == 2) dy = height / 2;
  if (vertical == 3) dy = height;
  const double turn = angle * kPi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  x = alignX - (dx * c - dy * s);
  y = alignY - (dx * s + dy * c);
}

void DxfImporter::FillFeature(int kind, std::string_view bytes) {
  dxf::GroupMemoryReader reader(bytes.data(), bytes.data() + bytes.size());
  GroupPair pair;
  reader.Next(pair);
  const std::string_view entity = pair.value;  // the bytes stay put while we parse
  fromNode = toNode = leftPolygon = rightPolygon = 0;

  if (kind == kKindPoint) {
    double px = 0, py = 0;
    ReadGroups(reader, pair, [&](const GroupPair& p) {
      if (p.code == 10) px = ParseDouble(p.value);
      if (p.code == 20) py = ParseDouble(p.value);
    });
    pointX = px;
    pointY = py;
    return;
  }

  if (kind == kKindPolygon) {
    double c[8] = {};  // four corners, x and y
    ReadGroups(reader, pair, [&](const GroupPair& p) {
      if (p.code >= 10 && p.code <= 13) c[2 * (p.code - 10)] = ParseDouble(p.value);
      if (p.code >= 20 && p.code <= 23) c[2 * (p.code - 20) + 1] = ParseDouble(p.value);
    });
    std::vector<double> ring;
    AddPoint(ring, c[0], c[1]);
    AddPoint(ring, c[2], c[3]);
    int corners = 3;
    if (c[4] == c[6] && c[5] == c[7]) {
      AddPoint(ring, c[4], c[5]);
    } else {
      AddPoint(ring, c[6], c[7]);
      AddPoint(ring, c[4], c[5]);
      corners = 4;
    }
    AddPoint(ring, c[0], c[1]);
    // The label point is the mean of the corners, which lies inside the triangle or the
    // (convex) quadrilateral; nothing else in the entity gives one.
    double sx = 0, sy = 0;
    for (int i = 0; i < corners; ++i) {
      sx += ring[2 * i];
      sy += ring[2 * i + 1];
    }
    pointX = sx / corners;
    pointY = sy / corners;
    ringCoords.clear();
    ringCoords.push_back(std::move(ring));
    return;
  }

  if (kind == kKindAnnotation) {
    double px = 0, py = 0, height = 0, widthFactor = 1.0, angle = 0;
    double alignX = 0, alignY = 0;
    bool haveAlign = false;
    int horizontal = 0, vertical = 0;
    std::string text;
    ReadGroups(reader, pair, [&](const GroupPair& p) {
      switch (p.code) {
        case 1:
          text.assign(p.value);
          break;
        case 11:
          alignX = ParseDouble(p.value);
          haveAlign = true;
          break;
        case 21:
          alignY = ParseDouble(p.value);
          break;
        case 72:
          horizontal = ParseInt(p.value);
          break;
        case 73:
          vertical = ParseInt(p.value);
          break;
        case 10:
          px = ParseDouble(p.value);
          break;
        case 20:
          py = ParseDouble(p.value);
          break;
        case 40:
          height = ParseDouble(p.value);
          break;
        case 41:
          widthFactor = ParseDouble(p.value);
          break;
        case 50:
          angle = ParseDouble(p.value);
          break;
        default:
          break;
      }
    });
    annotation.ResetToDefaultStyle();
    annotation.charWidth = widthFactor * height;
    annotation.charHeight = height;
    annotation.charSpacing = 0;
    annotation.text = ToGbk(text);
    if (haveAlign && (horizontal != 0 || vertical != 0)) {
      TextStart(annotation.text.size(), height, widthFactor, horizontal, vertical, alignX, alignY,
                px, py, angle);
    }
    annotation.anchors = {px, py, angle};
    return;
  }

  // The line family.
  std::vector<double> points;
  lineType = 1;
  if (entity == "POLYLINE") {
    int flags = 0;
    bool more = ReadGroups(reader, pair, [&](const GroupPair& p) {
      if (p.code == 70) flags = ParseInt(p.value);
    });
    double vx = 0, vy = 0;  // a vertex without 10 or 20 keeps the previous vertex's value
    while (more) {
      bool vertex = pair.value == "VERTEX";
      more = ReadGroups(reader, pair, [&](const GroupPair& p) {
        if (!vertex) return;
        if (p.code == 10) vx = ParseDouble(p.value);
        if (p.code == 20) vy = ParseDouble(p.value);
      });
      if (vertex) AddPoint(points, vx, vy);
    }
    if ((flags & 1) != 0 && !points.empty()) AddPoint(points, points[0], points[1]);
  } else if (entity == "LWPOLYLINE") {
    int flags = 0;
    ReadGroups(reader, pair, [&](const GroupPair& p) {
      if (p.code == 70) flags = ParseInt(p.value);
      // Each group 10 starts a vertex; its group 20 follows.
      if (p.code == 10) AddPoint(points, ParseDouble(p.value), 0);
      if (p.code == 20) {
        if (points.empty()) AddPoint(points, 0, 0);
        points.back() = ParseDouble(p.value);
      }
    });
    if ((flags & 1) != 0 && !points.empty()) AddPoint(points, points[0], points[1]);
  } else {
    double g[10] = {};  // 10, 20, 11, 21, 40, 50, 51, 41, 42, 230
    g[8] = kTurn;       // an ellipse without 42 ends where it starts: a whole one
    g[9] = 1;
    ReadGroups(reader, pair, [&](const GroupPair& p) {
      switch (p.code) {
        case 10:
          g[0] = ParseDouble(p.value);
          break;
        case 20:
          g[1] = ParseDouble(p.value);
          break;
        case 11:
          g[2] = ParseDouble(p.value);
          break;
        case 21:
          g[3] = ParseDouble(p.value);
          break;
        case 40:
          g[4] = ParseDouble(p.value);
          break;
        case 50:
          g[5] = ParseDouble(p.value);
          break;
        case 51:
          g[6] = ParseDouble(p.value);
          break;
        case 41:
          g[7] = ParseDouble(p.value);
          break;
        case 42:
          g[8] = ParseDouble(p.value);
          break;
        case 230:
          g[9] = ParseDouble(p.value);
          break;
        default:
          break;
      }
    });
    const double cx = g[0], cy = g[1];
    if (entity == "LINE") {
      AddPoint(points, g[0], g[1]);
      AddPoint(points, g[2], g[3]);
    } else if (entity == "ARC") {
      const double r = g[4], s = g[5], e = g[6];
      const double m = e >= s ? (s + e) / 2 : (s + e + 360) / 2;
      lineType = 2;
      for (double a : {s, m, e}) {
        AddPoint(points, cx + r * std::cos(kDegree * a), cy + r * std::sin(kDegree * a));
      }
    } else if (entity == "CIRCLE") {
      const double r = g[4];
      lineType = 3;
      AddPoint(points, cx, cy + r);
      AddPoint(points, cx + r, cy);
      AddPoint(points, cx, cy - r);
    } else {
      const bool whole = EllipsePoints(cx, cy, g[2], g[3], g[4], g[7], g[8], g[9] < 0, points);
      lineType = whole ? 4 : 1;
    }
  }
  partCoords.clear();
  partCoords.push_back(std::move(points));
}

}  // namespace vecconv
