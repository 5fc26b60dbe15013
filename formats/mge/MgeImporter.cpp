// MGE ASCII Loader data set into the VCT hub.
#include "formats/mge/MgeImporter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "formats/mge/MgeClassFile.h"
#include "platform/BinaryInput.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctWriter.h"

namespace vecconv {

namespace {

constexpr char kCannotOpen[] = "Cant't open input file!";
constexpr char kTextLayer[] = "TEXT";

// Direction from the first to the second point in degrees, from 0 up to 360.
double DirectionDegrees(double x0, double y0, double x1, double y1) {
  double angle = std::atan2(y1 - y0, x1 - x0) * (180.0 / kPi);
  return angle < 0 ? angle + 360.0 : angle;
}

// The bytes a worker reads at a time, the workers at most, and the pieces taken from them.
std::atomic<std::size_t> pieceBytes{std::size_t(1) << 18};
constexpr int kMaxPieceWorkers = 8;
std::atomic<std::size_t> piecesTaken{0};

// The records of a point layer in a piece of the data file, read as MgeReader and ReadRecord
// read them: from a record's start to the first record that starts at or after the next
// piece's distance, or to the first record that is not plainly a point of the layer (another
// code, a short or empty coordinate list, a coordinate that is no finite number, bytes that end
// first). That one, and all after it, are read again on the importer's thread, which reports
// whatever is wrong with it exactly.
struct PointPiece {
  std::int64_t from = 0;             // its distance
  std::int64_t begin = -1, end = 0;  // the records read: from the first to the one after
  long lines = 0;                    // line ends between begin and end
  bool whole = false;                // ends at the next piece's distance
  std::vector<char> input;
  std::vector<double> xy;
  std::string rows;
  std::vector<std::size_t> rowEnds;
  Box box;
};

// What a piece needs to know of the layer.
struct PointLayer {
  const LayerEntry* entry = nullptr;
  std::string folded;  // the case-folded table name, which the codes of its records fold to
  char separator = ',';
};

class PieceLines {
 public:
  PieceLines(const char* data, std::size_t size, std::size_t pos)
      : data_(data), size_(size), pos_(pos) {}
  std::size_t Tell() const { return pos_; }
  long lines() const { return lines_; }
  // The next line without its LF and a CR before it; false when no LF ends it in the bytes.
  bool Next(std::string_view& line) {
    const void* nl = std::memchr(data_ + pos_, '\n', size_ - pos_);
    if (nl == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - data_);
    std::size_t len = end - pos_;
    if (len > 0 && data_[end - 1] == '\r') --len;
    line = std::string_view(data_ + pos_, len);
    pos_ = end + 1;
    ++lines_;
    return true;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t pos_;
  long lines_ = 0;
};

// The first place at or after `from` that follows a blank line: where a record may start.
std::size_t FindRecordStart(const char* data, std::size_t size, std::size_t from) {
  for (std::size_t at = from; at < size;) {
    if (at > 0 && data[at - 1] == '\n') {
      std::size_t b = at - 1;
      while (b > 0 && (data[b - 1] == ' ' || data[b - 1] == '\t' || data[b - 1] == '\r' ||
                       data[b - 1] == '\v' || data[b - 1] == '\f'))
        --b;
      if (b > 0 && data[b - 1] == '\n') return at;
    }
    const void* nl = std::memchr(data + at, '\n', size - at);
    if (nl == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
  }
  return std::string_view::npos;
}

// Reads the records from `begin` on; `stop`: the next piece's distance, relative to data.
void ReadPointPiece(const PointLayer& layer, const char* data, std::size_t size, std::size_t begin,
                    std::size_t stop, PointPiece& piece) {
  PieceLines in(data, size, begin);
  std::size_t end = begin;
  long lines = 0;
  std::string lastCode;
  std::string_view line;
  const LayerEntry& entry = *layer.entry;
  for (;;) {
    if (end >= stop) {
      piece.whole = true;
      break;
    }
    do {
      if (!in.Next(line)) goto done;
    } while (Trim(line).empty());
    const std::string_view code = Trim(line);
    if (code != lastCode) {
      if (gbk::FoldCase(std::string(code)) != layer.folded) break;
      lastCode.assign(code);
    }
    for (const FieldDef& field : entry.fields) {
      if (!in.Next(line)) goto done;
      AppendRowValue(piece.rows, field, line, layer.separator);
    }
    double px = 0, py = 0;
    bool any = false;
    Box box = piece.box;
    for (;;) {
      if (!in.Next(line)) goto done;
      if (Trim(line).empty()) break;
      double x, y;
      if (!MgeReader::ParseCoordinateText(line, x, y)) goto done;
      if (!any) px = x, py = y;
      any = true;
      box.Extend(x, y);
    }
    if (!any || !std::isfinite(px) || !std::isfinite(py)) break;
    piece.box = box;
    piece.xy.push_back(px);
    piece.xy.push_back(py);
    if (!entry.fields.empty()) piece.rowEnds.push_back(piece.rows.size());
    end = in.Tell();
    lines = in.lines();
  }
done:
  piece.rows.resize(piece.rowEnds.empty() ? 0 : piece.rowEnds.back());
  piece.end = static_cast<std::int64_t>(end);
  piece.lines = lines;
}

}  // namespace

void MgeImporter::SetPieceBytes(std::size_t bytes) {
  pieceBytes = std::max<std::size_t>(bytes, 64);
}

std::size_t MgeImporter::PiecesTaken() {
  return piecesTaken;
}

MgeImporter::MgeImporter(std::string sourcePath, std::string vctPath)
    : VctImporter(std::move(sourcePath), std::move(vctPath)) {
  head.topo = 0;
  piecesTaken = 0;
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
    runsOff_ = false;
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

// Between the features of a point layer: its records read in pieces on workers and handed on
// in file order, as long as they are plainly points of the layer.
void MgeImporter::ReadPointRuns(int layer, const std::function<void(const PointRun&)>& write) {
  const int threads = ConversionThreads();
  const LayerEntry& entry = layers[layer];
  if (threads < 3 || runsOff_ || entry.kind != kKindPoint || (!scanning_ && remaining_ == 0) ||
      reader_.HasWidthLine(entry.tableName))
    return;
  for (const FieldDef& field : entry.fields) {
    if (field.type != 'C' && field.type != 'D' && field.type != 'F' && field.type != 'I') return;
  }
  if (dataSize_ < 0) {
    BinaryInput probe;
    dataSize_ = probe.Open(sourcePath) ? probe.size() : 0;
  }
  const std::int64_t size = dataSize_;
  const MgeReader::Position start = reader_.Tell();
  const std::int64_t step = static_cast<std::int64_t>(pieceBytes.load());
  runsOff_ = true;                             // unless the pieces reach the end of the file
  if (size - start.offset < 2 * step) return;  // the rest is read here

  PointLayer point;
  point.entry = &entry;
  point.folded = gbk::FoldCase(entry.tableName);
  point.separator = separator;
  // A code folds to the layer only if the layer is the first of its name.
  auto owner = layerByName_.find(point.folded);
  if (owner == layerByName_.end() || owner->second != layer) return;

  const std::string path = sourcePath;
  // Each worker reads through a file of its own.
  auto makeReader = [&] {
    return [&, file = std::make_shared<BinaryInput>()](PointPiece& piece) {
      piece.xy.clear();
      piece.rows.clear();
      piece.rowEnds.clear();
      piece.box = Box();
      piece.whole = false;
      piece.begin = -1;
      piece.end = 0;
      piece.lines = 0;
      if (!file->IsOpen() && !file->Open(path)) return;
      const bool first = piece.from == start.offset;
      // A byte before the distance shows whether a line starts there; a few more whether the
      // line before it is blank.
      const std::int64_t readFrom = first ? piece.from : std::max(start.offset, piece.from - 256);
      const std::int64_t next = piece.from + step;
      const std::int64_t want = std::min(size, next + step / 2 + 4096) - readFrom;
      piece.input.resize(static_cast<std::size_t>(want));
      if (!file->ReadAt(readFrom, piece.input.size(), piece.input.data())) return;
      const char* data = piece.input.data();
      const std::size_t begin =
          first ? 0
                : FindRecordStart(data, piece.input.size(),
                                  static_cast<std::size_t>(piece.from - readFrom));
      if (begin == std::string_view::npos) return;
      ReadPointPiece(point, data, piece.input.size(), begin,
                     static_cast<std::size_t>(next - readFrom), piece);
      piece.begin = readFrom + static_cast<std::int64_t>(begin);
      piece.end += readFrom;
    };
  };

  MgeReader::Position rest = start;
  Box box;
  bool ended = false;  // the pieces reached the end of the file
  std::int64_t from = start.offset;
  auto give = [&](PointPiece& piece) {
    if (from >= size) return false;
    piece.from = from;
    from += step;
    return true;
  };
  // Hands on a piece's points; false when the rest is read on this thread.
  auto take = [&](PointPiece& piece, bool read) {
    if (!read || piece.begin != rest.offset) return false;
    if (!piece.xy.empty()) {
      const long count = static_cast<long>(piece.xy.size() / 2);
      if (!scanning_ && count > remaining_) return false;
      PointRun run;
      run.firstNumber = featureNumber + 1;
      run.xy = piece.xy;
      run.rows = piece.rows;
      run.rowEnds = piece.rowEnds;
      write(run);
      featureNumber += count;
      readInPass_ += count;
      if (scanning_) {
        spans_[static_cast<std::size_t>(layer)].records += count;
      } else {
        remaining_ -= count;
      }
      const Box& b = piece.box;
      if (b.minX < box.minX) box.minX = b.minX;
      if (b.maxX > box.maxX) box.maxX = b.maxX;
      if (b.minY < box.minY) box.minY = b.minY;
      if (b.maxY > box.maxY) box.maxY = b.maxY;
      rest = {piece.end, rest.line + piece.lines};
      ++piecesTaken;
    }
    if (!piece.whole) return false;
    ended = piece.from + step >= size;
    return true;
  };
  const int workers = std::min(threads, kMaxPieceWorkers);
  ReadPiecesInOrder<PointPiece>(workers, static_cast<std::size_t>(workers) + 2, makeReader, give,
                                take);
  // A piece's records widen the bounds as if read here.
  reader_.WidenBounds(box);
  reader_.Seek(rest);
  UpdateBounds();
  if (ended) runsOff_ = false;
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
