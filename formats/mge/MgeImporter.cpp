// MGE ASCII Loader data set into the VCT hub.
#include "formats/mge/MgeImporter.h"

#include <algorithm>
#include <cmath>

#include "formats/mge/MgeClassFile.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"

namespace vecconv {

namespace {

constexpr char kCannotOpen[] = "Cant't open input file!";
constexpr char kTextLayer[] = "TEXT";

// Direction from the first to the second point in degrees, from 0 up to 360.
double DirectionDegrees(double x0, double y0, double x1, double y1) {
  double angle = std::atan2(y1 - y0, x1 - x0) * (180.0 / kPi);
  return angle < 0 ? angle + 360.0 : angle;
}

}  // namespace

MgeImporter::MgeImporter(std::string sourcePath, std::string vctPath)
    : VctImporter(std::move(sourcePath), std::move(vctPath)) {
  head.topo = 0;
}

MgeImporter::~MgeImporter() = default;

int MgeImporter::ScanSource() {
  std::string classPath =
      FindSideFile(sourcePath, ".CLS").value_or(ReplaceExtension(sourcePath, ".CLS"));
  MgeClassFile classFile;
  try {
    classFile = ReadMgeClassFile(classPath);
  } catch (const FileError&) {
    throw FileError(std::string(kCannotOpen) + " (" + classPath + ")");
  }
  unknownLetters_ = classFile.unknownLetters;

  layers.clear();
  layerByName_.clear();
  LayerEntry text;
  text.name = text.tableName = text.code = kTextLayer;
  text.kind = kKindAnnotation;
  layers.push_back(std::move(text));

  std::vector<std::string> stripClasses;
  for (MgeClass& cls : classFile.classes) {
    LayerEntry layer;
    layer.name = layer.tableName = layer.code = cls.name;
    layer.fields = std::move(cls.fields);
    layer.kind = KindOfCategory(cls.category);
    if (cls.category == MgeCategory::Strip) stripClasses.push_back(cls.name);
    layers.push_back(std::move(layer));
  }
  for (int i = 0; i < layerCount(); ++i)
    layerByName_.emplace(gbk::FoldCase(layers[i].tableName), i);
  lastCodeKnown_ = false;

  try {
    reader_.OpenMgeFiles(sourcePath, stripClasses);
  } catch (const FileError&) {
    throw FileError(std::string(kCannotOpen) + " (" + sourcePath + ")");
  }
  if (classFile.classes.empty() && !HasTextRecord())
    throw FormatError(sourcePath, 0, "no class lines in " + classPath + " and no text records");
  return 0;
}

// Without classes only the text records can give features: a file without any is no MGE data.
bool MgeImporter::HasTextRecord() {
  reader_.Rewind();
  bool found = false;
  while (!found && reader_.ReadRecordCode(code_)) {
    if (FindLayer(code_) == 0) {
      found = true;
    } else {
      reader_.SkipPointList();
    }
  }
  reader_.Rewind();
  return found;
}

int MgeImporter::FindLayer(const std::string& code) const {
  // Records of a class mostly follow one another: the last code is looked up once.
  if (lastCodeKnown_ && code == lastCode_) return lastCodeLayer_;
  auto it = layerByName_.find(gbk::FoldCase(code));
  lastCode_ = code;
  lastCodeLayer_ = it == layerByName_.end() ? -1 : it->second;
  lastCodeKnown_ = true;
  return lastCodeLayer_;
}

// One scan over the data file: every layer's first record and record count. Records of
// undeclared classes widen the bounds here, the only pass that reads them.
void MgeImporter::FindSpans() {
  spans_.assign(layers.size(), Span());
  reader_.Rewind();
  for (;;) {
    MgeReader::Position at = reader_.Tell();
    if (!reader_.ReadRecordCode(code_)) break;
    int owner = FindLayer(code_);
    if (owner >= 0) {
      Span& span = spans_[static_cast<std::size_t>(owner)];
      if (span.records++ == 0) span.start = at;
    }
    SkipRecord(owner);
  }
  boundsComplete_ = true;
  spansFound_ = true;
}

// The first pass finds the spans as it goes: it reads the whole file, its own layer's records
// as features and the others' as FindSpans does. Whatever could make it report other than a
// scan before it would (a fault, a coordinate the writer refuses) first has the scan done.
int MgeImporter::NextFeature(int layer, int rewind) {
  if (rewind) {
    featureNumber = 0;
    readInPass_ = 0;
    if (spansFound_) {
      const Span& span = spans_[static_cast<std::size_t>(layer)];
      reader_.Seek(span.start);
      remaining_ = span.records;
    } else {
      spans_.assign(layers.size(), Span());
      reader_.Rewind();
      scanning_ = true;
    }
  }
  for (;;) {
    const MgeReader::Position at = reader_.Tell();
    if ((!scanning_ && remaining_ == 0) || !reader_.ReadRecordCode(code_)) {
      if (scanning_) spansFound_ = true;
      scanning_ = false;
      boundsComplete_ = true;
      UpdateBounds();
      if (layer == 0) ReportOddities();  // the TEXT layer's pass is the last one
      return 0;
    }
    int owner = FindLayer(code_);
    if (scanning_ && owner >= 0) {
      Span& span = spans_[static_cast<std::size_t>(owner)];
      if (span.records++ == 0) span.start = at;
    }
    if (owner != layer) {
      SkipRecord(owner);
      continue;
    }
    if (!scanning_) --remaining_;
    ++readInPass_;
    int kind = 0;
    if (scanning_) {
      try {
        kind = ReadRecord(layer);
      } catch (...) {
        ScanAhead(layer);
        throw;
      }
      if (kind != 0 && !FeatureIsFinite(kind)) ScanAhead(layer);
    } else {
      kind = ReadRecord(layer);
    }
    if (kind != 0) {
      ++featureNumber;
      UpdateBounds();
      return kind;
    }
  }
}

// The rest of the first pass from here on reads only its layer, once FindSpans has scanned the
// whole file (and thrown what it finds).
void MgeImporter::ScanAhead(int layer) {
  const MgeReader::Position here = reader_.Tell();
  scanning_ = false;
  FindSpans();
  reader_.Seek(here);
  remaining_ = spans_[static_cast<std::size_t>(layer)].records - readInPass_;
}

bool MgeImporter::FeatureIsFinite(int kind) const {
  auto finite = [](const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
  };
  switch (kind) {
    case kKindPoint:
      return std::isfinite(pointX) && std::isfinite(pointY);
    case kKindLine:
      return std::all_of(partCoords.begin(), partCoords.end(), finite);
    case kKindPolygon:
      return std::isfinite(pointX) && std::isfinite(pointY) &&
             std::all_of(ringCoords.begin(), ringCoords.end(), finite);
    default:
      return std::isfinite(annotation.charWidth) && finite(annotation.anchors);
  }
}

int MgeImporter::ReadFeature(int /*layer*/, int /*flag*/) {
  return 0;
}

void MgeImporter::SkipRecord(int owner) {
  GeometryKind kind = owner < 0 ? kKindTable : layers[owner].kind;
  if (owner >= 0) reader_.SkipValueLines(layers[owner].fieldCount());
  switch (kind) {
    case kKindPoint:
    case kKindLine:
      reader_.SkipPointList();
      break;
    case kKindPolygon:
      reader_.SkipAreaPoints();
      break;
    case kKindAnnotation:
      reader_.ReadTextRecord(text_);
      break;
    default:
      // Records of undeclared classes (and of classes without a category) have no pass of
      // their own; the first pass reads their coordinates so that the bounds cover them too.
      // Every other record widens the bounds in its own layer's pass.
      if (boundsComplete_) {
        reader_.SkipPointList();
      } else {
        reader_.ReadPointList(points_);
      }
      break;
  }
}

int MgeImporter::ReadRecord(int layer) {
  const LayerEntry& entry = layers[layer];
  if (entry.kind == kKindAnnotation) return ReadTextFeature();

  if (entry.fieldCount() > 0) {
    RecordWriter record = Record();
    for (int i = 0; i < entry.fieldCount(); ++i) {
      const std::string_view value = reader_.ReadValueLine();
      switch (entry.fields[i].type) {
        case 'C':
        case 'D':
          record.SetText(i, value);
          break;
        case 'F':
          record.SetReal(i, ParseDouble(value));
          break;
        case 'I':
          record.SetInteger(i, static_cast<std::int32_t>(ParseLong(value)));
          break;
        default:
          break;
      }
    }
  }

  switch (entry.kind) {
    case kKindPoint:
      reader_.ReadPointList(points_);
      if (points_.empty()) break;
      pointX = points_[0];
      pointY = points_[1];
      return kKindPoint;
    case kKindLine:
      reader_.ReadPointList(points_);
      if (points_.empty()) break;
      lineType = 0;
      partCoords.resize(1);
      partCoords[0].swap(points_);
      return kKindLine;
    case kKindPolygon: {
      pointX = pointY = 0;
      bool hasLabel = reader_.ReadAreaPoints(points_, pointX, pointY);
      if (!hasLabel) pointX = pointY = 0;
      if (points_.empty()) break;
      return CutRings();
    }
    default:
      break;
  }
  ++emptyRecords_;
  return 0;
}

// The points of an area are its rings one after another, each closed by repeating its first
// point.
int MgeImporter::CutRings() {
  ringCoords.clear();
  std::size_t count = points_.size() / 2;
  std::size_t start = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (points_[2 * i] == points_[2 * start] && points_[2 * i + 1] == points_[2 * start + 1]) {
      ringCoords.emplace_back(points_.begin() + 2 * start, points_.begin() + 2 * (i + 1));
      start = i + 1;
      ++i;  // the point after the closing one starts the next ring
    }
  }
  if (ringCoords.empty()) {
    ++unclosedAreas_;
    return 0;
  }
  droppedAreaPoints_ += static_cast<long>(count - start);
  return kKindPolygon;
}

int MgeImporter::ReadTextFeature() {
  reader_.ReadTextRecord(text_);
  annotation.ResetToDefaultStyle();
  annotation.charWidth = annotation.charHeight = static_cast<double>(text_.size);
  annotation.charSpacing = 0;
  annotation.text = text_.text;
  const std::vector<double>& p = text_.points;
  if (text_.pointCount() >= 1) {
    double angle = text_.pointCount() >= 2 ? DirectionDegrees(p[0], p[1], p[2], p[3]) : 0.0;
    annotation.anchors = {p[0], p[1], angle};
  }
  return kKindAnnotation;
}

void MgeImporter::UpdateBounds() {
  const Box& box = reader_.bounds();
  if (box.IsEmpty()) return;
  head.minX = box.minX;
  head.minY = box.minY;
  head.maxX = box.maxX;
  head.maxY = box.maxY;
}

void MgeImporter::ReportOddities() {
  if (reported_) return;
  reported_ = true;
  std::string text;
  auto add = [&](const std::string& line) {
    if (!text.empty()) text += "\n";
    text += line;
  };
  if (!unknownLetters_.empty()) {
    add("fields with unknown type letters (" + unknownLetters_ + ") were read as text");
  }
  if (unclosedAreas_ > 0) {
    add(StringPrintf("area records skipped because their points close no ring: %ld",
                     unclosedAreas_));
  }
  if (droppedAreaPoints_ > 0) {
    add(StringPrintf("points dropped after the last closed ring of an area: %ld",
                     droppedAreaPoints_));
  }
  if (emptyRecords_ > 0) {
    add(StringPrintf("records skipped because they have no coordinates: %ld", emptyRecords_));
  }
  if (!text.empty()) ShowMessage(MessageKind::Warning, sourcePath + ":\n" + text);
}

}  // namespace vecconv
