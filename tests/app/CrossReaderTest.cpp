// The readers and writers of the hub must agree: every hub of the table is exported through
// each exporter that has a reader to come back with, read back into a hub, and both hubs are
// read by one canonical dump and compared where the target format can hold the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "TestUtil.h"
#include "app/Driver.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "vct/Dataset.h"
#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Canonical numbers and geometry.

// A number rounded to 1e-6, without trailing zeros: 45.5, 12000, -0.25.
std::string Num(double v) {
  double r = std::round(v * 1e6) / 1e6;
  if (r == 0) r = 0;  // no "-0"
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", r);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// Curve parameters are compared more coarsely: they are computed from six-decimal points.
std::string Coarse(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", std::round(v * 1e3) / 1e3 + 0.0);
  return buf;
}

struct Pt {
  double x = 0, y = 0;
  std::pair<long long, long long> Key() const {
    return {std::llround(x * 1e6), std::llround(y * 1e6)};
  }
  std::string Text() const { return Num(x) + "," + Num(y); }
};

std::vector<Pt> Points(const std::vector<double>& coords, int dim) {
  std::vector<Pt> out;
  for (std::size_t i = 0; i + 1 < coords.size(); i += dim)
    out.push_back({coords[i], coords[i + 1]});
  return out;
}

bool SamePoint(const Pt& a, const Pt& b) {
  return a.Key() == b.Key();
}

// A ring as a point set: the closing point dropped, started at its smallest point and run in
// the direction whose second point is the smaller, so that start and orientation do not count.
// Repeated points are kept: a ring that doubles a point is a different ring.
std::string RingText(std::vector<Pt> ring) {
  if (ring.size() >= 2 && SamePoint(ring.front(), ring.back())) ring.pop_back();
  if (ring.empty()) return "()";
  std::size_t n = ring.size();
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (ring[i].Key() < ring[start].Key()) start = i;
  std::vector<Pt> forward, backward;
  for (std::size_t i = 0; i < n; ++i) {
    forward.push_back(ring[(start + i) % n]);
    backward.push_back(ring[(start + n - i) % n]);
  }
  auto keys = [](const std::vector<Pt>& v) {
    std::vector<std::pair<long long, long long>> k;
    for (const Pt& p : v) k.push_back(p.Key());
    return k;
  };
  const std::vector<Pt>& chosen = keys(backward) < keys(forward) ? backward : forward;
  std::string s = "(";
  for (std::size_t i = 0; i < chosen.size(); ++i) s += (i ? " " : "") + chosen[i].Text();
  return s + ")";
}

std::string PolylineText(const std::vector<Pt>& points) {
  std::string s;
  for (std::size_t i = 0; i < points.size(); ++i) s += (i ? " " : "") + points[i].Text();
  return s;
}

double AngleOf(double dx, double dy) {
  return std::atan2(dy, dx);
}
// An angle step in (-pi, pi].
double Step(double from, double to) {
  double d = std::remainder(to - from, 2 * kPi);
  return d <= -kPi ? d + 2 * kPi : d;
}

// An arc (line type 2), circle (3) or ellipse (4) of a hub. The readers give it back either as
// such or as a polyline through points on it; both compare as the curve.
struct Curve {
  bool ellipse = false;
  double cx = 0, cy = 0, a = 0, b = 0, theta = 0;  // theta: direction of the axis a, radians
  bool arc = false;
  Pt from, to;
  double sweep = 0;  // arcs: radians, positive counter-clockwise
  std::string Text() const {
    if (arc)
      return "arc(" + Coarse(cx) + "," + Coarse(cy) + " r" + Coarse(a) + " from " + Coarse(from.x) +
             "," + Coarse(from.y) + " sweep " + Coarse(sweep * 180 / kPi) + "deg)";
    if (!ellipse) return "circle(" + Coarse(cx) + "," + Coarse(cy) + " r" + Coarse(a) + ")";
    double deg = std::fmod(theta * 180 / kPi, 180);
    if (deg < 0) deg += 180;
    if (deg > 179.995) deg = 0;
    return "ellipse(" + Coarse(cx) + "," + Coarse(cy) + " a" + Coarse(a) + " b" + Coarse(b) + " " +
           Coarse(deg) + "deg)";
  }
  bool Holds(const Pt& p) const {
    double dx = p.x - cx, dy = p.y - cy;
    if (!ellipse) return std::fabs(std::hypot(dx, dy) - a) <= 1e-4 + 1e-6 * a;
    double u = dx * std::cos(theta) + dy * std::sin(theta);
    double v = -dx * std::sin(theta) + dy * std::cos(theta);
    return std::fabs(std::hypot(u / a, v / b) - 1) <= 1e-5;
  }
};

Curve CircleThrough(const std::vector<Pt>& p) {
  // Centre relative to the first point, for precision at map coordinates.
  double x1 = p[1].x - p[0].x, y1 = p[1].y - p[0].y;
  double x2 = p[2].x - p[0].x, y2 = p[2].y - p[0].y;
  double d = 2 * (x1 * y2 - y1 * x2);
  double ux = (y2 * (x1 * x1 + y1 * y1) - y1 * (x2 * x2 + y2 * y2)) / d;
  double uy = (x1 * (x2 * x2 + y2 * y2) - x2 * (x1 * x1 + y1 * y1)) / d;
  Curve c;
  c.cx = p[0].x + ux;
  c.cy = p[0].y + uy;
  c.a = c.b = std::hypot(ux, uy);
  return c;
}

// Four points: the ends of both axes, in turn.
Curve EllipseThrough(const std::vector<Pt>& p) {
  Curve c;
  c.ellipse = true;
  c.cx = (p[0].x + p[2].x) / 2;
  c.cy = (p[0].y + p[2].y) / 2;
  c.a = std::hypot(p[0].x - c.cx, p[0].y - c.cy);
  c.b = std::hypot(p[1].x - c.cx, p[1].y - c.cy);
  c.theta = std::atan2(p[0].y - c.cy, p[0].x - c.cx);
  if (c.b > c.a) {
    std::swap(c.a, c.b);
    c.theta += kPi / 2;
  }
  return c;
}

// Start, middle and end point.
Curve ArcThrough(const std::vector<Pt>& p) {
  Curve c = CircleThrough(p);
  c.arc = true;
  c.from = p[0];
  c.to = p[2];
  double a0 = AngleOf(p[0].x - c.cx, p[0].y - c.cy);
  double a1 = AngleOf(p[1].x - c.cx, p[1].y - c.cy);
  double a2 = AngleOf(p[2].x - c.cx, p[2].y - c.cy);
  double ccw = std::fmod(a2 - a0 + 4 * kPi, 2 * kPi);
  bool throughMiddle = std::fmod(a1 - a0 + 4 * kPi, 2 * kPi) < ccw;
  c.sweep = throughMiddle ? ccw : ccw - 2 * kPi;
  return c;
}

bool IsClosed(const std::vector<Pt>& points) {
  return points.size() >= 2 && SamePoint(points.front(), points.back());
}

bool Near(const Pt& a, const Pt& b) {
  return std::fabs(a.x - b.x) <= 1e-4 && std::fabs(a.y - b.y) <= 1e-4;
}

// A polyline follows the curve when every point lies on it, it ends where the curve ends and no
// step is wider than 10 degrees of it (closed curves: at least 9 points).
bool Follows(const std::vector<Pt>& points, const Curve& c) {
  if (!std::all_of(points.begin(), points.end(), [&](const Pt& p) { return c.Holds(p); }))
    return false;
  if (!c.arc) return points.size() >= 9 && IsClosed(points);
  if (points.size() < 3 || !Near(points.front(), c.from) || !Near(points.back(), c.to))
    return false;
  double sweep = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    double step = Step(AngleOf(points[i - 1].x - c.cx, points[i - 1].y - c.cy),
                       AngleOf(points[i].x - c.cx, points[i].y - c.cy));
    if (std::fabs(step) > 10.01 * kPi / 180) return false;
    sweep += step;
  }
  return std::fabs(sweep - c.sweep) <= 1e-3;
}

// ---------------------------------------------------------------------------------------------
// What survives in each target format.

struct Profile {
  const char* name;
  const char* tag;
  const char* readBackExtension;  // a directory target: read back every file with it
  bool ids;                       // false where the format renumbers
  bool attributes;
  bool annotations;
  bool labels;           // polygon label points
  bool polygonsAsLines;  // each ring comes back as a closed line
  // The layer name a hub layer comes back under, for features of the given section.
  std::string (*layerKey)(const LayerEntry& layer, int section);
  std::string (*fieldName)(const std::string& name);
  const char* nullLogical;  // what a logical value that is neither true nor false comes back as
};

std::string ByName(const LayerEntry& layer, int) {
  return layer.name;
}
std::string DxfLayer(const LayerEntry& layer, int section) {
  return layer.code + "PLLT"[section - 1];
}
std::string ByCode(const LayerEntry& layer, int) {
  return layer.code;
}
std::string MifLayer(const LayerEntry& layer, int section) {
  return layer.tableName + "_" + "PLSA"[section - 1];
}
std::string ShapeLayer(const LayerEntry& layer, int) {
  std::string name = layer.name;
  std::replace(name.begin(), name.end(), ',', '_');  // the importer's documented renaming
  return name;
}
std::string SameField(const std::string& name) {
  return name;
}
std::string DbfField(const std::string& name) {
  return std::string(gbk::Cut(name, 10));
}

const Profile kProfiles[] = {
    {"vct", "vct", nullptr, true, true, true, true, false, ByName, SameField, ""},
    // MapInfo logicals have no null.
    {"mif", "mif", ".mif", false, true, true, true, false, MifLayer, SameField, "F"},
    {"dxf", "dxf", nullptr, false, false, true, false, true, DxfLayer, SameField, ""},
    // A logical is a one-character field there, and a missing value is MGE's mark "0000".
    {"mge", "txt", nullptr, false, true, false, true, false, ByCode, SameField, "0"},
    {"shp", "shp", ".shp", false, true, false, false, false, ShapeLayer, DbfField, ""},
};

// ---------------------------------------------------------------------------------------------
// The canonical dump: one reader of both hubs, recording per feature its layer, kind, geometry
// and attribute values.

struct Feature {
  std::string layer;
  char kind = '?';  // P point, L line, A polygon, T annotation
  long id = 0;
  std::string geometry;
  bool hasRow = false;
  std::vector<std::pair<std::string, std::string>> attributes;
};

std::string Trimmed(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

class CanonicalDump : public VctExporter {
 public:
  // The original hub is read with the profile's layer names and field names; a hub read back
  // from the target with its own names, and its polylines are matched against the original's
  // curves.
  CanonicalDump(const std::string& path, const Profile& profile, const std::vector<Curve>* curves)
      : VctExporter(path, "canonical dump"), profile_(profile), originalCurves_(curves) {}

  void Run() {
    if (ReadVctHeader() != 0) throw Error(vctPath + ": not read as a VCT file");
    ReadVctLayers();
    ConvertFeatures();
  }

  std::vector<Feature> features;
  std::map<std::string, std::vector<std::string>> fieldsByLayer;  // original: compared fields
  std::vector<Curve> curves;                                      // original: its curves

 protected:
  bool original() const { return originalCurves_ == nullptr; }

  std::string Key(int layer, int section) const {
    if (!original()) return layers[layer].name;
    return profile_.layerKey(layers[layer], profile_.polygonsAsLines && section == 3 ? 2 : section);
  }

  int BeginOutput() override {
    if (!original()) return 0;
    for (int i = 0; i < layerCount(); ++i) {
      int section = 0;
      switch (layers[i].kind) {
        case kKindPoint:
          section = 1;
          break;
        case kKindLine:
        case kKindComposedLine:
        case kKindLineNoTable:
          section = 2;
          break;
        case kKindPolygon:
          section = 3;
          break;
        case kKindAnnotation:
        case kKindAnnotationNoTable:
          section = 4;
          break;
        default:
          continue;
      }
      std::vector<std::string>& names = fieldsByLayer[Key(i, section)];
      for (const FieldDef& f : layers[i].fields)
        if (f.type != 'V') names.push_back(profile_.fieldName(f.name));
    }
    return 0;
  }

  int WriteFeature(int layer) override {
    Feature f;
    f.layer = Key(layer, sectionKind);
    f.id = featureId;
    Attributes(layer, f);
    switch (sectionKind) {
      case kSectionPoint:
        f.kind = 'P';
        f.geometry = Pt{x, y}.Text();
        break;
      case kSectionLine: {
        std::vector<Pt> points = Points(coords, head.dim);
        if (head.topo != 0) lines_.emplace(featureId, points);
        f.kind = 'L';
        f.geometry = LineText(points);
        break;
      }
      case kSectionPolygon:
        f.kind = 'A';
        if (head.topo != 0) {
          pending_.push_back({f, {x, y}, arcIds});
          return 0;
        } else {
          std::vector<std::vector<Pt>> rings;
          for (const std::vector<double>& ring : ringCoords)
            rings.push_back(Points(ring, head.dim));
          AddPolygon(f, {x, y}, rings);
        }
        return 0;
      case kSectionAnnotation: {
        if (!profile_.annotations) return 0;
        f.kind = 'T';
        f.geometry = annotation.text + " @";
        for (int i = 0; i < annotation.anchorCount(); ++i) {
          // A turned text's anchor comes back from a six-decimal box through its angle (MIF).
          const bool turned = annotation.anchors[3 * i + 2] != 0;
          auto place = [&](double v) { return turned ? Coarse(v) : Num(v); };
          f.geometry += " " + place(annotation.anchors[3 * i]) + "," +
                        place(annotation.anchors[3 * i + 1]) + "," +
                        Num(annotation.anchors[3 * i + 2]);
        }
        break;
      }
      default:
        return 0;
    }
    features.push_back(f);
    return 0;
  }

  // Polygons of a file with topology are assembled once every line is known: the polygon
  // section may come first. A ring naming an unknown line is left out; the point shared by two
  // lines of a ring is taken once.
  int EndOutput() override {
    for (const Pending& p : pending_) {
      std::vector<std::vector<Pt>> rings;
      std::vector<Pt> ring;
      bool known = true;
      auto close = [&] {
        if (known && !ring.empty()) rings.push_back(ring);
        ring.clear();
        known = true;
      };
      for (long id : p.arcIds) {
        if (id == 0) {
          close();
          continue;
        }
        auto it = lines_.find(std::labs(id));
        if (it == lines_.end()) {
          known = false;
          continue;
        }
        std::vector<Pt> part = it->second;
        if (id < 0) std::reverse(part.begin(), part.end());
        for (std::size_t i = 0; i < part.size(); ++i)
          if (i != 0 || ring.empty() || !SamePoint(ring.back(), part[0])) ring.push_back(part[i]);
      }
      close();
      AddPolygon(p.feature, p.label, rings);
    }
    return 0;
  }

 private:
  struct Pending {
    Feature feature;
    Pt label;
    std::vector<long> arcIds;
  };

  void Attributes(int layer, Feature& f) const {
    f.hasRow = static_cast<bool>(currentRecord);
    if (!currentRecord) return;
    const std::vector<FieldDef>& fields = layers[layer].fields;
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      std::string value;
      switch (fields[i].type) {
        case 'C':
          value = Trimmed(currentRecord.Text(i));
          break;
        case 'D': {
          value = Trimmed(currentRecord.Text(i));
          std::string digits = DateDigits(value);
          if (!digits.empty()) value = digits;
          break;
        }
        case 'F':
          value = Num(currentRecord.Real(i));
          break;
        case 'I':
          value = Num(currentRecord.Integer(i));
          break;
        case 'B': {
          std::string t = Trimmed(currentRecord.Text(i));
          char c = t.empty() ? ' ' : static_cast<char>(std::toupper(t[0]));
          value = c == 'T' || c == 'Y' ? "T" : c == 'F' || c == 'N' ? "F" : "";
          if (value.empty() && original()) value = profile_.nullLogical;
          break;
        }
        default:
          continue;
      }
      f.attributes.emplace_back(original() ? profile_.fieldName(fields[i].name) : fields[i].name,
                                value);
    }
  }

  std::string LineText(const std::vector<Pt>& points) {
    if ((lineType == 2 || lineType == 3) && points.size() >= 3) {
      Curve c = lineType == 2 ? ArcThrough(points) : CircleThrough(points);
      if (std::isfinite(c.a)) {
        if (original()) curves.push_back(c);
        return c.Text();
      }
    }
    if (lineType == 4 && points.size() >= 4) {
      Curve c = EllipseThrough(points);
      if (original()) curves.push_back(c);
      return c.Text();
    }
    if (!original()) {
      for (const Curve& c : *originalCurves_)
        if (Follows(points, c)) return c.Text();
    }
    if (profile_.polygonsAsLines && IsClosed(points)) return "ring " + RingText(points);
    return PolylineText(points);
  }

  void AddPolygon(Feature f, const Pt& label, const std::vector<std::vector<Pt>>& rings) {
    std::vector<std::string> texts;
    for (const std::vector<Pt>& ring : rings) texts.push_back(RingText(ring));
    if (profile_.polygonsAsLines) {
      for (const std::string& t : texts) {
        Feature line = f;
        line.kind = 'L';
        line.geometry = "ring " + t;
        features.push_back(line);
      }
      return;
    }
    std::sort(texts.begin(), texts.end());
    f.geometry = profile_.labels ? "@" + label.Text() : "";
    for (const std::string& t : texts) f.geometry += " " + t;
    features.push_back(f);
  }

  const Profile& profile_;
  const std::vector<Curve>* originalCurves_;
  std::unordered_map<long, std::vector<Pt>> lines_;  // first line of each id, for topology
  std::vector<Pending> pending_;
};

// One line per feature, sorted: "layer | kind #id | geometry | {field=value;...}". Only the
// fields of the original's layer are compared (a target may add its own, such as a shapefile's
// ID); a layer without fields compares no attributes.
std::string Render(const std::vector<Feature>& features, const Profile& profile,
                   const std::map<std::string, std::vector<std::string>>& fieldsByLayer) {
  std::vector<std::string> lines;
  for (const Feature& f : features) {
    std::string line = f.layer + " | " + f.kind;
    if (profile.ids) line += " #" + std::to_string(f.id);
    line += " | " + f.geometry + " |";
    auto fields = fieldsByLayer.find(f.layer);
    if (profile.attributes && fields != fieldsByLayer.end() && !fields->second.empty()) {
      if (!f.hasRow) {
        line += " {no row}";
      } else {
        std::string values;
        for (const auto& [name, value] : f.attributes) {
          if (std::find(fields->second.begin(), fields->second.end(), name) == fields->second.end())
            continue;
          values += (values.empty() ? "" : ";") + name + "=" + value;
        }
        line += " {" + values + "}";
      }
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------------
// The hubs.

std::string Head(int topo) {
  return "HeadBegin\nDataMark: CNSDTF-VCT\nVerSion: 1.0\nUnit: M\nDim: 2\nTopo: " +
         std::to_string(topo) +
         "\nMinX: 0\nMinY: 0\nMaxX: 300\nMaxY: 300\nScaleM: 10000\nProjection: \nSpheroid: \n"
         "Parameters: \nDate: 2024\nSeparator: ,\nHeadEnd\n\n";
}

enum class Source { Inline, Example, Import };

struct HubCase {
  const char* name;
  Source source;
  int topo;          // inline hubs
  const char* text;  // inline: the hub after its head; else the file (and tag for Import)
  const char* tag;
  std::vector<std::string> expected;  // lines the original's dump holds (vct profile)
};

// GBK: 城 B3C7, 关 B9D8, 镇 D5F2; 丄 8141 and 乤 8161 differ only in a trail byte that reads as
// 'A' or 'a'.
const HubCase kHubs[] = {
    {"char_without_width",
     Source::Inline,
     0,
     "FeatureCodeBegin\nP1,P1,Point,0,P1,0\nFeatureCodeEnd\n"
     "TableStructureBegin\nP1,1\nNAME,Char\nTableStructureEnd\n"
     "PointBegin\n1\nP1\nP1\n1\n10,20\nPointEnd\n"
     "AttributeBegin\nP1\n1,Beijing\nTableEnd\nAttributeEnd\n",
     nullptr,
     {"P1 | P #1 | 10,20 | {NAME=Beijing}"}},
    {"gbk_value_longer_than_width",
     Source::Inline,
     0,
     "FeatureCodeBegin\nP1,P1,Point,0,P1,0\nFeatureCodeEnd\n"
     "TableStructureBegin\nP1,2\nNAME,Char,5\nCODE,Integer,4\nTableStructureEnd\n"
     "PointBegin\n1\nP1\nP1\n1\n10,20\nPointEnd\n"
     "AttributeBegin\nP1\n1,\xB3\xC7\xB9\xD8\xD5\xF2,7\nTableEnd\nAttributeEnd\n",
     nullptr,
     {"P1 | P #1 | 10,20 | {NAME=\xB3\xC7\xB9\xD8;CODE=7}"}},
    {"codes_differ_in_gbk_trail_byte",
     Source::Inline,
     0,
     "FeatureCodeBegin\n\x81\x41,\x81\x41,Point,0,\x81\x41,0\n"
     "\x81\x61,\x81\x61,Point,0,\x81\x61,0\nFeatureCodeEnd\n"
     "TableStructureBegin\n\x81\x41,1\nNAME,Char,4\n\x81\x61,1\nNAME,Char,4\nTableStructureEnd\n"
     "PointBegin\n1\n\x81\x41\n\x81\x41\n1\n1,1\n\n2\n\x81\x61\n\x81\x61\n1\n2,2\nPointEnd\n"
     "AttributeBegin\n\x81\x41\n1,a\nTableEnd\n\x81\x61\n2,b\nTableEnd\nAttributeEnd\n",
     nullptr,
     {"\x81\x41 | P #1 | 1,1 | {NAME=a}", "\x81\x61 | P #2 | 2,2 | {NAME=b}"}},
    {"topo_polygons_before_lines",
     Source::Inline,
     2,
     R"(FeatureCodeBegin
L1,L1,Line,0,L1,0
A1,A1,Polygon,0,A1,0
FeatureCodeEnd
TableStructureBegin
L1,0
A1,1
NAME,Char,8
TableStructureEnd
PolygonBegin
21
A1
A1
5,5
2
101,102
PolygonEnd
LineBegin
101
L1
L1
1
3
0,0
10,0
10,10
0
0
0
21

102
L1
L1
1
3
10,10
0,10
0,0
0
0
0
21
LineEnd
AttributeBegin
A1
21,lake
TableEnd
AttributeEnd
)",
     nullptr,
     {"A1 | A #21 | @5,5 (0,0 0,10 10,10 10,0) | {NAME=lake}"}},
    {"topo_point_type_2",
     Source::Inline,
     2,
     R"(FeatureCodeBegin
P1,P1,Point,0,P1,0
FeatureCodeEnd
TableStructureBegin
P1,0
TableStructureEnd
PointBegin
1
P1
P1
2
10,20

2
P1
P1
3
30,40
31,41

3
P1
P1
1
50,60
PointEnd
)",
     nullptr,
     {"P1 | P #1 | 10,20 |", "P1 | P #2 | 30,40 |", "P1 | P #3 | 50,60 |"}},
    {"polygon_names_unknown_line",
     Source::Inline,
     2,
     R"(FeatureCodeBegin
L1,L1,Line,0,L1,0
A1,A1,Polygon,0,A1,0
FeatureCodeEnd
TableStructureBegin
L1,0
A1,0
TableStructureEnd
LineBegin
101
L1
L1
1
5
0,0
10,0
10,10
0,10
0,0
0
0
0
21

102
L1
L1
1
5
20,20
30,20
30,30
20,30
20,20
0
0
0
22
LineEnd
PolygonBegin
21
A1
A1
5,5
3
101,0,999

22
A1
A1
25,25
1
102
PolygonEnd
)",
     nullptr,
     {"A1 | A #21 | @5,5 (0,0 0,10 10,10 10,0) |",
      "A1 | A #22 | @25,25 (20,20 20,30 30,30 30,20) |"}},
    {"circle_and_ellipse",
     Source::Inline,
     0,
     R"(FeatureCodeBegin
L1,L1,Line,0,L1,0
FeatureCodeEnd
TableStructureBegin
L1,0
TableStructureEnd
LineBegin
1
L1
L1
3
3
100,110
110,100
100,90

2
L1
L1
4
4
220,100
200,90
180,100
200,110
LineEnd
)",
     nullptr,
     {"L1 | L #1 | circle(100.000,100.000 r10.000) |",
      "L1 | L #2 | ellipse(200.000,100.000 a20.000 b10.000 0.000deg) |"}},
    {"ring_from_arcs_shares_points",
     Source::Inline,
     2,
     R"(FeatureCodeBegin
L1,L1,Line,0,L1,0
A1,A1,Polygon,0,A1,0
FeatureCodeEnd
TableStructureBegin
L1,0
A1,0
TableStructureEnd
LineBegin
101
L1
L1
1
2
0,0
10,0
0
0
0
21

102
L1
L1
1
2
10,10
10,0
0
0
21
0

103
L1
L1
1
3
10,10
0,10
0,0
0
0
0
21
LineEnd
PolygonBegin
21
A1
A1
5,5
3
101,-102,103
PolygonEnd
)",
     nullptr,
     {"A1 | A #21 | @5,5 (0,0 0,10 10,10 10,0) |"}},
    {"values_hold_separator_and_quotes",
     Source::Inline,
     0,
     R"(FeatureCodeBegin
P1,P1,Point,0,P1,0
FeatureCodeEnd
TableStructureBegin
P1,2
NAME,Char,20
NOTE,Char,20
TableStructureEnd
PointBegin
1
P1
P1
1
10,20

2
P1
P1
1
30,40
PointEnd
AttributeBegin
P1
1,"Main,Street",say "hi"
2,"""quoted"" start",x
TableEnd
AttributeEnd
)",
     nullptr,
     {R"(P1 | P #1 | 10,20 | {NAME=Main,Street;NOTE=say "hi"})",
      R"(P1 | P #2 | 30,40 | {NAME="quoted" start;NOTE=x})"}},
    {"annotation_text_attributebegin",
     Source::Inline,
     0,
     "FeatureCodeBegin\nT1,T1,Annotation,0,T1,0\nFeatureCodeEnd\n"
     "TableStructureBegin\nT1,1\nNAME,Char,8\nTableStructureEnd\n"
     "AnnotationBegin\n1\nT1\nT1\n\xCB\xCE\xCC\xE5\n0\n400,0,F\n5,5\n0\n\"AttributeBegin\"\n1\n"
     "10,20,0\nAnnotationEnd\n"
     "AttributeBegin\nT1\n1,alpha\nTableEnd\nAttributeEnd\n",
     nullptr,
     {"T1 | T #1 | AttributeBegin @ 10,20,0 | {NAME=alpha}"}},
    {"codes_look_like_hub_syntax",
     Source::Inline,
     0,
     R"(FeatureCodeBegin
-roads,-roads,Line,0,-roads,0
"Main,Street","Main,Street",Line,0,"Main,Street",0
"FeatureCodeEnd","FeatureCodeEnd",Line,0,"FeatureCodeEnd",0
"LineBeginX","LineBeginX",Line,0,"LineBeginX",0
FeatureCodeEnd
TableStructureBegin
-roads,1
NAME,Char,8
"Main,Street",1
NAME,Char,8
"FeatureCodeEnd",1
NAME,Char,8
"LineBeginX",1
NAME,Char,8
TableStructureEnd
LineBegin
1
-roads
-roads
1
2
0,0
10,0

2
"Main,Street"
"Main,Street"
1
2
0,10
10,10

3
"FeatureCodeEnd"
"FeatureCodeEnd"
1
2
0,20
10,20

4
"LineBeginX"
"LineBeginX"
1
2
0,30
10,30
LineEnd
AttributeBegin
-roads
1,minus
TableEnd
"Main,Street"
2,comma
TableEnd
"FeatureCodeEnd"
3,marker
TableEnd
"LineBeginX"
4,begin
TableEnd
AttributeEnd
)",
     nullptr,
     {"-roads | L #1 | 0,0 10,0 | {NAME=minus}", "Main,Street | L #2 | 0,10 10,10 | {NAME=comma}",
      "FeatureCodeEnd | L #3 | 0,20 10,20 | {NAME=marker}",
      "LineBeginX | L #4 | 0,30 10,30 | {NAME=begin}"}},
    {"example_p3l2a1t1", Source::Example, 0, "p3l2a1t1.vct", nullptr, {}},
    {"example_topo_p3l5a1t1", Source::Example, 0, "topo_p3l5a1t1.vct", nullptr, {}},
    {"mif_ogr_objects", Source::Import, 0, "mif/ogr_objects.mif", "mif", {}},
    {"dxf_r12_entities", Source::Import, 0, "dxf/r12_entities.dxf", "dxf", {}},
    {"dxf_r2000_lwpolyline", Source::Import, 0, "dxf/r2000_lwpolyline.dxf", "dxf", {}},
    {"shp_points", Source::Import, 0, "shape/import/points.shp", "shp", {}},
    {"shp_lines", Source::Import, 0, "shape/import/lines.shp", "shp", {}},
    {"shp_polygons", Source::Import, 0, "shape/import/polygons.shp", "shp", {}},
    {"shp_deleted", Source::Import, 0, "shape/import/deleted.shp", "shp", {}},
    {"shp_logical", Source::Import, 0, "shape/import/logical.shp", "shp", {}},
};

void PrintTo(const HubCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const Profile& p, std::ostream* os) {
  *os << p.name;
}

void Convert(const std::string& source, const std::string& target, const char* from,
             const char* to) {
  RunConversion(ConversionRequest{source, target, from, to});
}

std::string MakeHub(const HubCase& c, const ScratchDir& dir) {
  std::string hub = dir.File("hub.vct");
  switch (c.source) {
    case Source::Inline:
      WriteFile(hub, Head(c.topo) + c.text);
      break;
    case Source::Example:
      return ExamplePath(c.text);
    case Source::Import:
      Convert(DataPath(c.text), hub, c.tag, "vct");
      break;
  }
  return hub;
}

std::string Lowered(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The hubs the target gives back: one per file of a directory target.
std::vector<std::string> ReadBack(const std::string& target, const Profile& p,
                                  const ScratchDir& dir) {
  if (std::string(p.tag) == "vct") return {target};
  std::vector<std::string> sources;
  if (p.readBackExtension == nullptr) {
    sources.push_back(target);
  } else {
    for (const fs::directory_entry& e : fs::directory_iterator(target))
      if (Lowered(e.path().extension().string()) == p.readBackExtension)
        sources.push_back(e.path().string());
    std::sort(sources.begin(), sources.end());
  }
  std::vector<std::string> hubs;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    hubs.push_back(dir.File("back" + std::to_string(i) + ".vct"));
    Convert(sources[i], hubs.back(), p.tag, "vct");
  }
  return hubs;
}

class CrossReaderTest : public ::testing::TestWithParam<std::tuple<HubCase, Profile>> {};

TEST_P(CrossReaderTest, TargetReadsBackAsTheHub) {
  const auto& [hubCase, profile] = GetParam();
  ScratchDir dir;
  try {
    std::string hub = MakeHub(hubCase, dir);
    CanonicalDump original(hub, profile, nullptr);
    original.Run();

    std::string target = dir.File(std::string("out.") + profile.tag);
    if (profile.readBackExtension != nullptr) target = dir.File("out");
    Convert(hub, target, "vct", profile.tag);

    std::vector<Feature> back;
    std::vector<std::string> backHubs;
    try {
      backHubs = ReadBack(target, profile, dir);
    } catch (const FormatError& e) {
      // A target that holds nothing of the hub is refused as a source, like any input without
      // data; that is right only when nothing was to arrive.
      EXPECT_EQ(Render(original.features, profile, original.fieldsByLayer), "") << e.what();
      return;
    }
    for (const std::string& h : backHubs) {
      CanonicalDump d(h, profile, &original.curves);
      d.Run();
      back.insert(back.end(), d.features.begin(), d.features.end());
    }
    EXPECT_EQ(Render(back, profile, original.fieldsByLayer),
              Render(original.features, profile, original.fieldsByLayer));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<HubCase, Profile>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Hubs, CrossReaderTest,
                         ::testing::Combine(::testing::ValuesIn(kHubs),
                                            ::testing::ValuesIn(kProfiles)),
                         CaseName);

// What the hub holds, read soundly: a reader that is wrong the same way in both hubs would pass
// the comparison above.
class HubReadingTest : public ::testing::TestWithParam<HubCase> {};

std::vector<HubCase> HubsWithExpectations() {
  std::vector<HubCase> out;
  for (const HubCase& c : kHubs)
    if (!c.expected.empty()) out.push_back(c);
  return out;
}

TEST_P(HubReadingTest, HoldsWhatTheHubSays) {
  const HubCase& c = GetParam();
  ScratchDir dir;
  try {
    CanonicalDump dump(MakeHub(c, dir), kProfiles[0], nullptr);
    dump.Run();
    std::string text = Render(dump.features, kProfiles[0], dump.fieldsByLayer);
    for (const std::string& line : c.expected)
      EXPECT_NE(text.find(line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n"
                                                           << text;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, HubReadingTest, ::testing::ValuesIn(HubsWithExpectations()),
                         [](const ::testing::TestParamInfo<HubCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vecconv::test
