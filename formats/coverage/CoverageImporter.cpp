// The coverage as layers and features for the importer framework.
#include "formats/coverage/CoverageImporter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"

namespace vecconv {

using namespace coverage;

namespace {

constexpr long kIdStep = 16777216;

char FieldType(int itemType) {
  switch (itemType) {
    case kItemDate:
      return 'D';
    case kItemInteger:
    case kItemBinaryInteger:
      return 'I';
    case kItemNumeric:
    case kItemBinaryFloat:
      return 'F';
    default:
      return 'C';
  }
}

}  // namespace

CoverageImporter::CoverageImporter(std::string sourcePathIn, std::string vctPathIn, bool open)
    : VctImporter(std::move(sourcePathIn), std::move(vctPathIn)) {
  if (open) OpenCoverage(sourcePath);
}

CoverageImporter::~CoverageImporter() = default;

void CoverageImporter::OpenCoverage(const std::string& coverageDir) {
  reader_ = std::make_unique<CoverageReader>(coverageDir);
  tableLayer_ = -1;
  noPolygons_ = false;
  if (reader_->failed()) return;
  double box[4];
  if (reader_->Bounds(box)) {
    head.minX = box[0];
    head.minY = box[1];
    head.maxX = box[2];
    head.maxY = box[3];
  }
}

int CoverageImporter::ScanSource() {
  layers.clear();
  tableLayer_ = -1;
  if (!reader_ || reader_->failed()) return 0;
  const std::string& coverName = reader_->coverageName();
  std::vector<CoverageTable>& tables = reader_->tables();
  bool haveLines = false, haveTexts = false;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const CoverageTable& t = tables[i];
    LayerEntry l;
    l.name = coverName;
    l.code = t.subclass ? t.dataFile.substr(0, t.dataFile.find('.')) : coverName;
    switch (t.kind) {
      case 'A':
        l.kind = t.subclass ? kKindComposedLine : kKindLine;
        break;
      case 'P':
        l.kind = reader_->files().Find(t.indexFile) ? kKindPolygon : kKindPoint;
        break;
      default:
        l.kind = kKindAnnotation;
        break;
    }
    haveLines = haveLines || l.kind == kKindLine;
    haveTexts = haveTexts || l.kind == kKindAnnotation;
    switch (l.kind) {
      case kKindPoint:
        l.code += "P";
        break;
      case kKindLine:
      case kKindComposedLine:
        l.code += "L";
        break;
      case kKindPolygon:
        l.code += "S";
        break;
      default:
        l.code += "A";
        break;
    }
    l.tableName = Upper(t.dataFile);
    l.idBase = (t.kind == 'A' && !t.subclass) ? 0 : static_cast<long>(i + 1) * kIdStep;
    l.topology = t.subclass ? 0 : head.topo;
    for (const InfoItem& item : t.items) {
      FieldDef f;
      f.name = item.name;
      f.type = FieldType(item.type);
      f.width = item.width;
      f.decimals = item.decimals;
      f.outputWidth = item.outputWidth;
      f.outputDecimals = std::max(item.outputDecimals, 0);
      l.fields.push_back(std::move(f));
    }
    layers.push_back(std::move(l));
  }
  // Arcs and texts without a table still make layers, also when the coverage has no INFO
  // table at all: otherwise an E00 file of arcs alone would convert to nothing.
  if (!haveLines && reader_->hasArcs()) {
    LayerEntry l;
    l.name = coverName;
    l.code = coverName + "_L";
    l.tableName = "ARC.ADF";
    l.kind = kKindLineNoTable;
    l.topology = head.topo;
    layers.push_back(std::move(l));
    CoverageTable t;
    t.kind = 'A';
    t.indexFile = "ARX.ADF";
    t.geometryFile = "ARC.ADF";
    t.dataFile = "ARC.ADF";
    tables.push_back(std::move(t));
  }
  // Texts of subclasses that have no text table of their own.
  std::vector<std::string> textParts;
  bool baseTexts = false, subclassTexts = false;
  for (const CoverageTable& t : tables) {
    if (t.kind != 'T') continue;
    (t.subclass ? subclassTexts : baseTexts) = true;
  }
  if (subclassTexts && !baseTexts) {
    for (const std::string& index : reader_->files().NamesEndingWith(".TXX")) {
      std::string stem = index.substr(0, index.size() - 4);
      if (EqualsNoCase(index, "TXX.ADF")) continue;
      bool tabled = std::any_of(tables.begin(), tables.end(), [&](const CoverageTable& t) {
        return t.kind == 'T' && EqualsNoCase(t.geometryFile, stem + ".TXT");
      });
      if (!tabled && reader_->files().Find(stem + ".TXT")) textParts.push_back(stem + ".TXT");
    }
    haveTexts = textParts.empty();
  }
  if (!haveTexts && reader_->textCount() > 0) {
    LayerEntry l;
    l.name = coverName;
    l.code = coverName + "_A";
    l.tableName = "TXT.ADF";
    l.kind = kKindAnnotationNoTable;
    l.idBase = static_cast<long>(layers.size() + 1) * kIdStep;
    l.topology = head.topo;
    layers.push_back(std::move(l));
    CoverageTable t;
    t.kind = 'T';
    t.indexFile = "TXX.ADF";
    t.geometryFile = "TXT.ADF";
    t.dataFile = "TXT.ADF";
    t.textParts = std::move(textParts);
    tables.push_back(std::move(t));
  }

  CoverageReader::ProjectionText p = reader_->Projection();
  head.unit = p.unit;
  head.projection = p.projection;
  head.spheroid = p.spheroid;
  head.parameters = p.parameters;
  return 0;
}

int CoverageImporter::BeforeWrite() {
  bool polygons = std::any_of(layers.begin(), layers.end(), [](const LayerEntry& l) {
    return l.selected && l.kind == kKindPolygon;
  });
  if (polygons)
    for (LayerEntry& l : layers)
      if (l.kind == kKindLine && l.tableName == "AAT.ADF") l.selected = 1;
  return 0;
}

CoverageTable* CoverageImporter::TableOf(int layer) {
  if (!reader_ || layer < 0 || layer >= layerCount()) return nullptr;
  // Asked twice for every feature: the last answer holds until the layers and tables are made
  // again (ScanSource, OpenCoverage).
  std::vector<CoverageTable>& tables = reader_->tables();
  if (layer == tableLayer_) return tableAt_ < tables.size() ? &tables[tableAt_] : nullptr;
  tableLayer_ = layer;
  tableAt_ = tables.size();
  for (std::size_t i = 0; i < tables.size(); ++i)
    if (EqualsNoCase(tables[i].dataFile, layers[layer].tableName)) {
      tableAt_ = i;
      break;
    }
  return tableAt_ < tables.size() ? &tables[tableAt_] : nullptr;
}

int CoverageImporter::NextFeature(int layer, int rewind) {
  CoverageTable* table = TableOf(layer);
  if (table == nullptr) {
    count_ = 0;
    return 0;
  }
  if (rewind != 0) counter_ = 0;
  bool start = rewind != 0;
  switch (table->kind) {
    case 'A':
      return table->subclass ? NextRoute(*table, start) : NextArc(*table, start);
    case 'P':
      return table->subclass ? NextRegion(*table, start) : NextPolygon(*table, start);
    default:
      return NextText(*table, start);
  }
}

int CoverageImporter::NextArc(CoverageTable& table, bool rewind) {
  if (rewind) count_ = reader_->arcCount();
  if (counter_ >= count_) return 0;
  long k = ++counter_;
  featureNumber = k;
  CoverageReader::ArcHeader h = reader_->Arc(k);
  fromNode = h.fromNode;
  toNode = h.toNode;
  leftPolygon = h.leftPolygon;
  rightPolygon = h.rightPolygon;
  lineType = 0;
  partCoords.assign(1, {});
  reader_->ArcVertices(k, h, partCoords[0]);
  return table.infoBase.empty() ? kKindLineNoTable : kKindLine;
}

int CoverageImporter::NextRoute(CoverageTable& table, bool rewind) {
  if (rewind) {
    routeArcs_.clear();
    routeAt_ = 0;
    count_ = 0;
    std::optional<std::string> path = reader_->files().Find(table.geometryFile);
    BinaryInput sec;
    if (!path || !sec.Open(*path)) {
      ShowMessage(MessageKind::Warning, "抱歉：打开 " +
                                            JoinPath(reader_->coverageDir(), table.geometryFile) +
                                            " 的操作失败，请检查文件名的正确性！");
      return 0;
    }
    for (std::int64_t at = 0; at + 32 <= sec.size(); at += 32) {
      unsigned char b[8];
      sec.Read(at, 8, b);
      routeArcs_.emplace_back(LoadI32Be(b), LoadI32Be(b + 4));
      count_ = std::max<long>(count_, LoadI32Be(b));
    }
    std::stable_sort(routeArcs_.begin(), routeArcs_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (routeAt_ < routeArcs_.size() && routeArcs_[routeAt_].first < 1) ++routeAt_;
  }
  if (counter_ >= count_) return 0;
  long k = ++counter_;
  featureNumber = k;
  arcIds.clear();
  for (; routeAt_ < routeArcs_.size() && routeArcs_[routeAt_].first == k; ++routeAt_)
    arcIds.push_back(routeArcs_[routeAt_].second);
  return kKindComposedLine;
}

void CoverageImporter::RepairArcList(
    std::vector<long>& arcs, const std::function<std::pair<long, long>(long)>& rightAndLeft) {
  std::size_t n = arcs.size(), i = 0;
  while (i < n && arcs[i] == 0) ++i;
  if (i == n) return;
  long ring = rightAndLeft(arcs[i]).first;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  bool open = false;
  std::size_t start = 0;
  for (std::size_t j = i + 1; j < n; ++j) {
    if (arcs[j] == 0) {
      while (j + 1 < n && arcs[j + 1] == 0) ++j;
      open = false;
      if (j + 1 < n) ring = rightAndLeft(arcs[++j]).first;
      continue;
    }
    auto [right, left] = rightAndLeft(arcs[j]);
    if (!open && right != ring) {
      open = true;
      start = j;
    }
    if (open && left != ring) {
      if (start < j) runs.emplace_back(start, j - 1);
      open = false;
    }
  }
  for (auto [from, to] : runs) {
    std::reverse(arcs.begin() + static_cast<long>(from), arcs.begin() + static_cast<long>(to) + 1);
    for (std::size_t k = from; k <= to; ++k) arcs[k] = -arcs[k];
  }
}

int CoverageImporter::NextPolygon(CoverageTable& /*table*/, bool rewind) {
  if (rewind) {
    reader_->RewindLabels();
    long labels = reader_->labelCount();
    long polygons = reader_->hasPolygons() ? reader_->polygonCount() : 0;
    labelOf_.clear();
    if (polygons == 0) {
      noPolygons_ = true;
    } else if (polygons != labels + 1) {
      labels = polygons - 1;
    }
    count_ = labels;
    if (!noPolygons_) {
      // A label belongs to the polygon it names; labels need not come in polygon order.
      labelOf_.assign(2 * static_cast<std::size_t>(polygons + 1), std::nan(""));
      std::int32_t polygon;
      double x, y;
      while (reader_->NextLabel(polygon, x, y)) {
        if (polygon < 1 || polygon > polygons) continue;
        auto at = 2 * static_cast<std::size_t>(polygon);
        if (!std::isnan(labelOf_[at])) continue;  // the first label of a polygon counts
        labelOf_[at] = x;
        labelOf_[at + 1] = y;
      }
      reader_->RewindLabels();
    }
  }
  if (counter_ >= count_) return 0;
  if (noPolygons_) {
    std::int32_t polygon;
    if (!reader_->NextLabel(polygon, pointX, pointY)) return 0;
    featureNumber = ++counter_;
    return kKindPoint;
  }
  featureNumber = counter_ + 2;  // polygon 1 is the outside of the coverage
  auto at = 2 * static_cast<std::size_t>(featureNumber);
  bool labelled = at + 1 < labelOf_.size() && !std::isnan(labelOf_[at]);
  pointX = labelled ? labelOf_[at] : 0;
  pointY = labelled ? labelOf_[at + 1] : 0;
  reader_->PolygonArcs(featureNumber, arcIds);
  ++counter_;
  if (arcIds.empty()) return kKindPoint;
  RepairArcList(arcIds, [this](long e) -> std::pair<long, long> {
    auto [right, left] = reader_->ArcSides(std::labs(e));
    return e > 0 ? std::pair<long, long>(right, left) : std::pair<long, long>(left, right);
  });
  return kKindPolygon;
}

int CoverageImporter::NextRegion(CoverageTable& table, bool rewind) {
  if (rewind) {
    regions_.Close();
    count_ = 0;
    auto main = reader_->files().Find(table.geometryFile);
    auto index = reader_->files().Find(table.indexFile);
    if (main && index && regions_.Open(*main, *index)) count_ = regions_.count();
  }
  if (counter_ >= count_) return 0;
  featureNumber = ++counter_;
  CoverageReader::PolygonArcs(regions_, featureNumber, arcIds);
  if (arcIds.empty()) return 0;
  pointX = pointY = 0;
  return kKindPolygon;
}

int CoverageImporter::NextText(CoverageTable& table, bool rewind) {
  // The texts come from TXT.ADF, from the subclass's own text file, or (texts without a
  // table) from the subclass files in turn.
  auto openPart = [&](const std::string& mainName) {
    textFile_.Close();
    std::string indexName = mainName.substr(0, mainName.size() - 3) + "TXX";
    auto main = reader_->files().Find(mainName);
    auto index = reader_->files().Find(indexName);
    return main && index && textFile_.Open(*main, *index);
  };
  if (rewind) {
    textsWithoutPoints_ = 0;
    textPart_ = 0;
    partCounter_ = partCount_ = 0;
    if (table.subclass) {
      count_ = openPart(table.geometryFile) ? textFile_.count() : 0;
      partCount_ = count_;
    } else if (!table.textParts.empty()) {
      count_ = std::numeric_limits<long>::max();
      if (openPart(table.textParts[0])) partCount_ = textFile_.count();
    } else {
      count_ = reader_->textCount();
      partCount_ = count_;
    }
  }
  for (;;) {
    if (partCounter_ >= partCount_ && !table.textParts.empty() &&
        textPart_ + 1 < table.textParts.size()) {
      partCounter_ = 0;
      partCount_ = openPart(table.textParts[++textPart_]) ? textFile_.count() : 0;
      continue;
    }
    if (counter_ >= count_ || partCounter_ >= partCount_) {
      if (textsWithoutPoints_ > 0) {
        ShowMessage(MessageKind::Warning, reader_->coverageName() + ": " +
                                              std::to_string(textsWithoutPoints_) +
                                              " text(s) without a point left out");
        textsWithoutPoints_ = 0;
      }
      return 0;
    }
    long k = ++partCounter_;
    ++counter_;
    if (table.subclass || !table.textParts.empty())
      CoverageReader::Text(textFile_, k, text_);
    else
      reader_->Text(k, text_);
    std::size_t c = text_.points.size() / 2;
    if (c == 0) {
      ++textsWithoutPoints_;
      continue;
    }
    featureNumber = table.textParts.empty() ? k : counter_;
    const std::vector<double>& p = text_.points;
    double x = p[0], y = p[1], angle = 0;
    if (c >= 2) {
      x = p[2];
      y = p[3];
    }
    if (c >= 3) {
      angle = std::atan2(p[5] - p[3], p[4] - p[2]);
      if (angle < 0) angle += 6.283185307;
      angle = angle * 180 * 0.31830988619288864;
    }
    annotation.ResetToDefaultStyle();
    annotation.charWidth = text_.height;
    annotation.charHeight = text_.height;
    annotation.text = text_.text;
    annotation.anchors = {x, y, angle};
    return table.infoBase.empty() ? kKindAnnotationNoTable : kKindAnnotation;
  }
}

int CoverageImporter::ReadFeature(int layer, int /*flag*/) {
  CoverageTable* table = TableOf(layer);
  if (table == nullptr || table->infoBase.empty()) return -1;
  const unsigned char* row = reader_->FindRow(*table, static_cast<std::int32_t>(featureNumber));
  if (row == nullptr) return -1;
  RecordWriter record = Record();
  std::size_t at = static_cast<std::size_t>(table->coverOffset) + 4;
  for (std::size_t i = 0; i < table->items.size(); ++i) {
    const InfoItem& item = table->items[i];
    int field = static_cast<int>(i);
    auto w = static_cast<std::size_t>(item.width);
    std::string_view chars(reinterpret_cast<const char*>(row + at), w);
    switch (item.type) {
      case kItemDate:
      case kItemCharacter:
        record.SetText(field, chars.substr(0, chars.find('\0')));
        break;
      case kItemInteger:
        record.SetInteger(field, static_cast<std::int32_t>(ParseLong(chars)));
        break;
      case kItemNumeric:
        record.SetReal(field, ParseDouble(chars.substr(0, chars.find('\0'))));
        break;
      case kItemBinaryInteger:
        record.SetInteger(field, LoadI32Be(row + at));
        break;
      case kItemBinaryFloat:
        if (item.width == 8)
          record.SetReal(field, LoadF64Be(row + at));
        else if (item.width >= 4)
          record.SetReal(field, LoadF32Be(row + at));
        break;
      default:
        break;
    }
    at += static_cast<std::size_t>(ItemStorageSize(item.type, item.width));
  }
  return 0;
}

}  // namespace vecconv
