// The DXF writer: a fixed header and style table, then one entity (or polyline) per feature.
#include "formats/dxf/DxfExporter.h"

#include <cmath>
#include <tuple>

#include "platform/Encoding.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Names.h"
#include "platform/Progress.h"

namespace vecconv {
namespace {

constexpr double kRadianToDegree = 180 / kPi;

// AutoCAD refuses layer names holding these signs or control characters; a GBK character's
// second byte is never one of them.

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

void DxfExporter::Point(const LayerTexts& texts, double px, double py) {
  out_.Write(texts.pointHead).Fixed(px, 6).Write("\r\n20\r\n").Fixed(py, 6);
  out_.Write("\r\n30\r\n0.0\r\n");
}

void DxfExporter::Polyline(const LayerTexts& texts, const double* points, int count, int stride) {
  out_.Write(texts.polylineHead);
  for (int i = 0; i < count; ++i) {
    out_.Write(texts.vertexHead).Fixed(points[i * stride], 6).Write("\r\n20\r\n");
    out_.Fixed(points[i * stride + 1], 6).Write("\r\n30\r\n0.0\r\n");
  }
  out_.Write(texts.seqEnd);
}

void DxfExporter::Polylines(const LayerTexts& texts, const PartList& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::span<const double> part = parts.Part(i);
    Polyline(texts, part.data(), static_cast<int>(part.size() / 2), 2);
  }
}

int DxfExporter::BeginOutput() {
  out_.Open(targetPath, LineEnd::CrLf, OutputFile::Mode::Commit);
  unknown_ = UnknownLineCount();
  // Codes become layer names a DXF reader takes, distinct without regard to case as AutoCAD
  // compares them; every name that had to change is said once.
  UniqueDxfLayerNames taken;
  layerNames_.clear();
  for (const LayerEntry& layer : layers) {
    layerNames_.push_back(taken.Take(layer.code));
    if (layer.selected && layerNames_.back() != layer.code) {
      ShowMessage(MessageKind::Warning, targetPath + ": layer '" + GbkForDisplay(layer.code) +
                                            "' is written as '" +
                                            GbkForDisplay(layerNames_.back()) + "'");
    }
  }
  // What EntityHead writes, as the CR LF lines the file is opened with.
  layerTexts_.clear();
  for (const std::string& name : layerNames_) {
    auto head = [&](std::string_view entity) {
      std::string text = "0\r\n";
      text.append(entity).append("\r\n8\r\n").append(name).append("\r\n6\r\nCONTINUOUS\r\n");
      return text;
    };
    layerTexts_.push_back({head("POINT") + "10\r\n", head("POLYLINE") + "66\r\n1\r\n",
                           head("VERTEX") + "10\r\n", head("SEQEND")});
  }
  Group("0", "SECTION");
  Group("2", "HEADER");
  Group("9", "$ACADVER");
  Group("1", "AC1009");
  // The texts are GBK: AutoCAD, GDAL and ezdxf decode them by this code page.
  Group("9", "$DWGCODEPAGE");
  Group("3", "ANSI_936");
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
  const std::string_view layer = layerNames_[static_cast<std::size_t>(layerIndex)];
  const LayerTexts& texts = layerTexts_[static_cast<std::size_t>(layerIndex)];
  const int dim = head.dim;
  switch (sectionKind) {
    case kSectionPoint:
      Point(texts, x, y);
      break;
    case kSectionLine:
      if (lineType == 0 || lineType == 1) {
        Polyline(texts, coords.data(), pointCount(), dim);
      } else if (lineType == 2 || lineType == 3) {
        WriteArcOrCircle(layer, texts);
      } else if (lineType == 4) {
        // R12 has no ellipse entity.
        CurrentLineAsPolyline(parts_);
        Polylines(texts, parts_);
      } else if (lineType == 100) {
        unknown_.parts += ResolveCompositeLine(arcIds, Lines(), parts_);
        Polylines(texts, parts_);
      }
      break;
    case kSectionPolygon:
      if (head.topo == 0) {
        for (int ring = 0; ring < ringCount(); ++ring) {
          Polyline(texts, ringCoords[ring].data(), ringPointCount(ring), dim);
        }
      } else {
        // One polyline per ring, open unless its lines close it.
        unknown_.rings += AssembleRings(arcIds, Lines(), parts_);
        Polylines(texts, parts_);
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

void DxfExporter::WriteArcOrCircle(std::string_view layer, const LayerTexts& texts) {
  // Three points with no circle through them (collinear or coinciding) are written as a
  // polyline over the points.
  const int dim = head.dim;
  Circle c;
  if (pointCount() >= 3) {
    const double p[6] = {coords[0],       coords[1],       coords[dim],
                         coords[dim + 1], coords[2 * dim], coords[2 * dim + 1]};
    if (CircleThrough(p, c)) {
      EntityHead(lineType == 2 ? "ARC" : "CIRCLE", layer);
      Real("10", c.cx);
      Real("20", c.cy);
      Real("40", c.r);
      if (lineType == 2) {
        Real("50", std::atan2(p[1] - c.cy, p[0] - c.cx) * kRadianToDegree);
        Real("51", std::atan2(p[5] - c.cy, p[4] - c.cx) * kRadianToDegree);
      }
      return;
    }
  }
  Polyline(texts, coords.data(), pointCount(), dim);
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
  if (std::string text = unknown_.Warning(targetPath); !text.empty()) {
    ShowMessage(MessageKind::Warning, text);
  }
  return 0;
}

}  // namespace vecconv
