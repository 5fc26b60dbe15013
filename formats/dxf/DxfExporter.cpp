// The DXF writer: a fixed header and style table, then one entity (or polyline) per feature.
#include "formats/dxf/DxfExporter.h"

#include <cmath>
#include <tuple>

#include "platform/Gbk.h"

namespace vecconv {
namespace {

constexpr double kRadianToDegree = 57.29577957855229;  // 180 / 3.14159265

// Three points with no circle through them (collinear or coinciding) are written as a
// polyline. The test is relative so that points on a straight line, rounded to six decimals
// in the hub file, do not come out as a huge arc.
bool CircleThrough(const double* p, int stride, double& cx, double& cy) {
  const double x0 = p[0], y0 = p[1];
  const double x1 = p[stride], y1 = p[stride + 1];
  const double x2 = p[2 * stride], y2 = p[2 * stride + 1];
  const double dx1 = x1 - x0, dy1 = y1 - y0, dx2 = x2 - x0, dy2 = y2 - y0;
  const double cross = dx1 * dy2 - dy1 * dx2;
  const double scale = std::hypot(dx1, dy1) * std::hypot(dx2, dy2);
  if (!(std::fabs(cross) > 1e-12 * scale)) return false;
  const double a = (x1 + x0) * dx1 + (y1 + y0) * dy1;
  const double b = (x2 + x0) * dx2 + (y2 + y0) * dy2;
  // 2·dx1·cx + 2·dy1·cy = a, 2·dx2·cx + 2·dy2·cy = b, by Cramer's rule: exact for any
  // orientation of the points, also when two of them share an x.
  cx = (a * dy2 - b * dy1) / (2 * cross);
  cy = (a * dx2 - b * dx1) / (-2 * cross);
  return std::isfinite(cx) && std::isfinite(cy);
}

}  // namespace

DxfExporter::DxfExporter(std::string vctPath, std::string targetPath)
    : VctExporter(std::move(vctPath), std::move(targetPath)) {}

void DxfExporter::Group(std::string_view code, std::string_view value) {
  out_.Line(code).Line(value);
}

void DxfExporter::Real(std::string_view code, double value) {
  out_.Line(code).Fixed(value, 6).EndLine();
}

void DxfExporter::EntityHead(std::string_view entity, std::string_view layer) {
  Group("0", entity);
  Group("8", layer);
  Group("6", "CONTINUOUS");
}

void DxfExporter::Vertex(std::string_view layer, double vx, double vy) {
  EntityHead("VERTEX", layer);
  Real("10", vx);
  Real("20", vy);
  Group("30", "0.0");
}

void DxfExporter::Polyline(std::string_view layer, const double* points, int count, int stride) {
  EntityHead("POLYLINE", layer);
  Group("66", "1");
  for (int i = 0; i < count; ++i) Vertex(layer, points[i * stride], points[i * stride + 1]);
  EntityHead("SEQEND", layer);
}

int DxfExporter::BeginOutput() {
  out_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  Group("0", "SECTION");
  Group("2", "HEADER");
  Group("9", "$ACADVER");
  Group("1", "AC1009");
  Group("9", "$EXTMIN");
  Real("10", head.minX);
  Real("20", head.minY);
  Group("30", "0.0");
  Group("9", "$EXTMAX");
  Real("10", head.maxX);
  Real("20", head.maxY);
  Group("30", "0.0");
  Group("9", "$LIMMIN");
  Real("10", head.minX);
  Real("20", head.minY);
  Group("9", "$LIMMAX");
  Real("10", head.maxX);
  Real("20", head.maxY);
  Group("9", "$TEXTSIZE");
  Group("40", "0.2");
  Group("9", "$TEXTSTYLE");
  Group("7", "STANDARD");
  Group("9", "$CLAYER");
  Group("8", "0");
  Group("9", "$CELTYPE");
  Group("6", "CONTINUOUS");
  Group("9", "$CECOLOR");
  Group("62", "256");
  Group("0", "ENDSEC");
  Group("0", "SECTION");
  Group("2", "TABLES");
  Group("0", "TABLE");
  Group("2", "STYLE");
  Group("70", "2");
  // The first style's name is STANDAND, as the system has always written it.
  for (auto [name, size, file] : {std::tuple<std::string_view, std::string_view, std::string_view>{
                                      "STANDAND", "0.200000", "txt"},
                                  {gbk::kSongTi, "2.500000", "SimSun.ttf"}}) {
    Group("0", "STYLE");
    Group("2", name);
    Group("70", "0");
    Group("40", "0.000000");
    Group("41", "1.000000");
    Group("50", "0.000000");
    Group("71", "0");
    Group("42", size);
    Group("3", file);
    Group("4", "");
  }
  Group("0", "ENDTAB");
  Group("0", "ENDSEC");
  Group("0", "SECTION");
  Group("2", "ENTITIES");
  return 0;
}

int DxfExporter::WriteFeature(int layerIndex) {
  const std::string_view layer = layers[layerIndex].code;
  const int dim = head.dim;
  switch (sectionKind) {
    case kSectionPoint:
      EntityHead("POINT", layer);
      Real("10", x);
      Real("20", y);
      Group("30", "0.0");
      break;
    case kSectionLine:
      if (lineType == 0 || lineType == 1) {
        Polyline(layer, coords.data(), pointCount(), dim);
      } else if (lineType == 2 || lineType == 3) {
        WriteArcOrCircle(layer);
      }
      break;
    case kSectionPolygon:
      if (head.topo == 0) {
        for (int ring = 0; ring < ringCount(); ++ring) {
          Polyline(layer, ringCoords[ring].data(), ringPointCount(ring), dim);
        }
      } else {
        WriteTopologyPolygon(layer);
      }
      break;
    case kSectionAnnotation:
      WriteAnnotation(layer);
      break;
    default:
      break;
  }
  return 0;
}

void DxfExporter::WriteArcOrCircle(std::string_view layer) {
  const int dim = head.dim;
  double cx = 0, cy = 0;
  if (pointCount() < 3 || !CircleThrough(coords.data(), dim, cx, cy)) {
    Polyline(layer, coords.data(), pointCount(), dim);
    return;
  }
  const double x0 = coords[0], y0 = coords[1];
  const double radius = std::hypot(x0 - cx, y0 - cy);
  EntityHead(lineType == 2 ? "ARC" : "CIRCLE", layer);
  Real("10", cx);
  Real("20", cy);
  Real("40", radius);
  if (lineType == 2) {
    const double x2 = coords[2 * dim], y2 = coords[2 * dim + 1];
    Real("50", std::atan2(y0 - cy, x0 - cx) * kRadianToDegree);
    Real("51", std::atan2(y2 - cy, x2 - cx) * kRadianToDegree);
  }
}

void DxfExporter::WriteTopologyPolygon(std::string_view layer) {
  // One polyline per run of line ids; a 0 ends a run (and belongs to it), as does the list's
  // end. Lines used against their direction are walked backwards.
  const int dim = head.dim;
  const int count = arcCount();
  bool open = false;
  for (int i = 0; i < count; ++i) {
    if (!open) {
      EntityHead("POLYLINE", layer);
      Group("66", "1");
      open = true;
    }
    const long id = arcIds[i];
    if (const StoredLine* line = id != 0 ? FindArc(id) : nullptr) {
      const int n = line->pointCount(dim);
      for (int k = 0; k < n; ++k) {
        const int p = id > 0 ? k : n - 1 - k;
        Vertex(layer, line->coords[p * dim], line->coords[p * dim + 1]);
      }
    }
    if (id == 0 || i == count - 1) {
      EntityHead("SEQEND", layer);
      open = false;
    }
  }
}

void DxfExporter::WriteAnnotation(std::string_view layer) {
  const Annotation& a = annotation;
  const double ax = a.anchors.size() >= 3 ? a.anchors[0] : 0;
  const double ay = a.anchors.size() >= 3 ? a.anchors[1] : 0;
  const double angle = a.anchors.size() >= 3 ? a.anchors[2] : 0;
  Group("0", "TEXT");
  Group("8", layer);
  Real("10", ax);
  Real("20", ay);
  Group("30", "0.0");
  Group("1", a.text);
  Real("40", a.charHeight);
  // Without a height the relative width is undefined; 1.0 is the DXF default.
  Real("41", a.charHeight != 0 ? a.charWidth / a.charHeight : 1.0);
  Real("50", angle);
  Group("7", a.fontName);
}

int DxfExporter::EndOutput() {
  Group("0", "ENDSEC");
  Group("0", "EOF");
  out_.Close();
  return 0;
}

}  // namespace vecconv
