// The DXF reader. One pass over the file parses every entity and keeps it, by layer, in a
// feature store; the hub wants the features layer by layer, and the layer table before them,
// so they are delivered from the store once the whole file has been seen. With several
// threads, workers parse pieces of the ENTITIES section and this thread keeps their entities
// in file order, so the result is the one-thread result.
#include "formats/dxf/DxfImporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string_view>

#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/Geometry.h"

namespace vecconv {

// The groups of a TEXT entity that place it.
struct DxfImporter::TextFields {
  double x = 0, y = 0, height = 0, widthFactor = 1.0, angle = 0;
  double alignX = 0, alignY = 0;
  bool haveAlign = false;
  int horizontal = 0, vertical = 0;
  std::string text;
};

namespace {

using dxf::GroupPair;

// DXF angles are in degrees.
constexpr double kDegree = kPi / 180;

struct Family {
  char suffix;
  GeometryKind kind;
  int index;
};

// The entities that become features, and the layer family each belongs to.
// Equality with a name: inlined to a few compares, where the library's comparison is a call
// per entity.
template <std::size_t N>
bool Is(std::string_view value, const char (&name)[N]) {
  return value.size() == N - 1 && std::memcmp(value.data(), name, N - 1) == 0;
}

// How an entity's groups are read and what it becomes; kNone for entities that become no
// feature.
enum class Shape {
  kNone,
  kPoint,
  kSolid,
  kText,
  kPolyline,
  kLwpolyline,
  kLine,
  kArc,
  kCircle,
  kEllipse,
  kAbsorbed
};

Shape ShapeOf(std::string_view name) {
  // By length first: one comparison for nearly every entity.
  switch (name.size()) {
    case 3:
      return Is(name, "ARC") ? Shape::kArc : Shape::kNone;
    case 4:
      return Is(name, "LINE") ? Shape::kLine : Is(name, "TEXT") ? Shape::kText : Shape::kNone;
    case 5:
      return Is(name, "POINT") ? Shape::kPoint : Is(name, "SOLID") ? Shape::kSolid : Shape::kNone;
    case 6:
      return Is(name, "CIRCLE") ? Shape::kCircle : Shape::kNone;
    case 7:
      return Is(name, "ELLIPSE") ? Shape::kEllipse : Shape::kNone;
    case 8:
      return Is(name, "POLYLINE") ? Shape::kPolyline : Shape::kNone;
    case 10:
      return Is(name, "LWPOLYLINE") ? Shape::kLwpolyline : Shape::kNone;
    default:
      return Shape::kNone;
  }
}

// The layer family an entity's feature belongs to.
const Family* FamilyOf(Shape shape) {
  static constexpr Family kPoint{'P', kKindPoint, 0};
  static constexpr Family kLine{'L', kKindLine, 1};
  static constexpr Family kSolid{'S', kKindPolygon, 2};
  static constexpr Family kText{'T', kKindAnnotation, 3};
  switch (shape) {
    case Shape::kNone:
    case Shape::kAbsorbed:
      return nullptr;
    case Shape::kPoint:
      return &kPoint;
    case Shape::kSolid:
      return &kSolid;
    case Shape::kText:
      return &kText;
    default:
      return &kLine;
  }
}

// Reads the groups of an entity up to the pair that ends it (code 0, or the end of the file),
// handing each group 8 to `layer` and every other group to `take`. Returns whether a pair
// follows.
template <class Layer, class Take>
bool ReadEntity(dxf::GroupFileReader& reader, GroupPair& pair, Layer layer, Take take) {
  return reader.ForEachBeforeCodeZero(pair, [&](const GroupPair& p) {
    if (p.code == 8) {
      layer(p.value);
    } else {
      take(p);
    }
  });
}

// The slot of a curve's group in the array CurvePoints reads: 10, 20, 11, 21, 40, 50, 51, 41,
// 42, 230; -1 for other groups.
int CurveSlot(long code) {
  switch (code) {
    case 10:
      return 0;
    case 20:
      return 1;
    case 11:
      return 2;
    case 21:
      return 3;
    case 40:
      return 4;
    case 50:
      return 5;
    case 51:
      return 6;
    case 41:
      return 7;
    case 42:
      return 8;
    case 230:
      return 9;
    default:
      return -1;
  }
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

// The points of a LINE, ARC, CIRCLE or ELLIPSE from its groups (as CurveSlot orders them);
// returns the hub's line type.
int CurvePoints(Shape shape, const double* g, std::vector<double>& points) {
  const double cx = g[0], cy = g[1];
  if (shape == Shape::kLine) {
    AddPoint(points, g[0], g[1]);
    AddPoint(points, g[2], g[3]);
    return 1;
  }
  if (shape == Shape::kArc) {
    const double r = g[4], s = g[5], e = g[6];
    const double m = e >= s ? (s + e) / 2 : (s + e + 360) / 2;
    for (double a : {s, m, e}) {
      AddPoint(points, cx + r * std::cos(kDegree * a), cy + r * std::sin(kDegree * a));
    }
    return 2;
  }
  if (shape == Shape::kCircle) {
    const double r = g[4];
    AddPoint(points, cx, cy + r);
    AddPoint(points, cx + r, cy);
    AddPoint(points, cx, cy - r);
    return 3;
  }
  const bool whole = EllipsePoints(cx, cy, g[2], g[3], g[4], g[7], g[8], g[9] < 0, points);
  return whole ? 4 : 1;
}

// One entity's groups as its shape reads them, reused from entity to entity.
struct Parsed {
  double xy[2] = {};
  double c[8] = {};  // a SOLID's four corners, x and y
  DxfImporter::TextFields t;
  int flags = 0;  // group 70 of a POLYLINE
  int lineType = 1;
  std::vector<double> points;
};

// Reads an entity's groups for its shape; forEach(take) hands take every group but those of
// the layer. The one-thread loop and the workers both read through here, so that a piece read
// on a worker gives what the loop gives.
template <class ForEach>
void ParseShape(Shape shape, ForEach&& forEach, Parsed& e) {
  switch (shape) {
    case Shape::kNone:
      break;
    case Shape::kPoint: {
      double px = 0, py = 0;
      forEach([&](const GroupPair& p) {
        if (p.code == 10) px = ParseDouble(p.value);
        if (p.code == 20) py = ParseDouble(p.value);
      });
      e.xy[0] = px;
      e.xy[1] = py;
      break;
    }
    case Shape::kSolid: {
      double* c = e.c;
      std::fill(c, c + 8, 0.0);
      forEach([&](const GroupPair& p) {
        if (p.code >= 10 && p.code <= 13) c[2 * (p.code - 10)] = ParseDouble(p.value);
        if (p.code >= 20 && p.code <= 23) c[2 * (p.code - 20) + 1] = ParseDouble(p.value);
      });
      break;
    }
    case Shape::kText: {
      DxfImporter::TextFields& t = e.t;
      t = DxfImporter::TextFields();
      forEach([&](const GroupPair& p) {
        switch (p.code) {
          case 1:
            t.text.assign(p.value);
            break;
          case 11:
            t.alignX = ParseDouble(p.value);
            t.haveAlign = true;
            break;
          case 21:
            t.alignY = ParseDouble(p.value);
            break;
          case 72:
            t.horizontal = ParseInt(p.value);
            break;
          case 73:
            t.vertical = ParseInt(p.value);
            break;
          case 10:
            t.x = ParseDouble(p.value);
            break;
          case 20:
            t.y = ParseDouble(p.value);
            break;
          case 40:
            t.height = ParseDouble(p.value);
            break;
          case 41:
            t.widthFactor = ParseDouble(p.value);
            break;
          case 50:
            t.angle = ParseDouble(p.value);
            break;
          default:
            break;
        }
      });
      break;
    }
    case Shape::kAbsorbed:  // a line inside a POLYLINE: only its layer counts
      forEach([](const GroupPair&) {});
      break;
    case Shape::kPolyline: {
      int flags = 0;
      forEach([&](const GroupPair& p) {
        if (p.code == 70) flags = ParseInt(p.value);
      });
      e.flags = flags;
      break;
    }
    case Shape::kLwpolyline: {
      int flags = 0;
      std::vector<double>& points = e.points;
      points.clear();
      forEach([&](const GroupPair& p) {
        if (p.code == 70) flags = ParseInt(p.value);
        // Each group 10 starts a vertex; its group 20 follows.
        if (p.code == 10) AddPoint(points, ParseDouble(p.value), 0);
        if (p.code == 20) {
          if (points.empty()) AddPoint(points, 0, 0);
          points.back() = ParseDouble(p.value);
        }
      });
      if ((flags & 1) != 0 && !points.empty()) AddPoint(points, points[0], points[1]);
      e.lineType = 1;
      break;
    }
    default: {            // LINE, ARC, CIRCLE, ELLIPSE
      double g[10] = {};  // 10, 20, 11, 21, 40, 50, 51, 41, 42, 230
      g[8] = kTurn;       // an ellipse without 42 ends where it starts: a whole one
      g[9] = 1;
      forEach([&](const GroupPair& p) {
        int slot = CurveSlot(p.code);
        if (slot >= 0) g[slot] = ParseDouble(p.value);
      });
      e.points.clear();
      e.lineType = CurvePoints(shape, g, e.points);
      break;
    }
  }
}

std::size_t LineRecordSize(const std::vector<double>& points) {
  return 4 + 8 * points.size();
}

void WriteLineRecord(unsigned char* p, int lineType, const std::vector<double>& points) {
  StoreI32Le(p, lineType);
  for (std::size_t i = 0; i < points.size(); ++i) StoreF64Le(p + 4 + 8 * i, points[i]);
}

// The texts' numbers come first, then their flags and the text itself, which stays in the
// source's encoding until its layer is delivered, so that losses are reported layer by layer.
constexpr std::size_t kTextNumbers = 7;

// The bytes the store keeps for an entity of a shape that becomes a feature (a POLYLINE: its
// flags, for the workers' record of it).
std::size_t RecordSize(Shape shape, const Parsed& e) {
  switch (shape) {
    case Shape::kPoint:
      return 16;
    case Shape::kSolid:
      return 64;
    case Shape::kText:
      return 8 * kTextNumbers + 12 + e.t.text.size();
    case Shape::kPolyline:
      return 4;
    default:
      return LineRecordSize(e.points);
  }
}

void WriteRecord(Shape shape, const Parsed& e, unsigned char* p) {
  switch (shape) {
    case Shape::kPoint:
      StoreF64Le(p, e.xy[0]);
      StoreF64Le(p + 8, e.xy[1]);
      break;
    case Shape::kSolid:
      for (std::size_t i = 0; i < 8; ++i) StoreF64Le(p + 8 * i, e.c[i]);
      break;
    case Shape::kText: {
      const DxfImporter::TextFields& t = e.t;
      const double numbers[kTextNumbers] = {t.x,     t.y,      t.height, t.widthFactor,
                                            t.angle, t.alignX, t.alignY};
      for (std::size_t i = 0; i < kTextNumbers; ++i) StoreF64Le(p + 8 * i, numbers[i]);
      p += 8 * kTextNumbers;
      StoreI32Le(p, t.haveAlign ? 1 : 0);
      StoreI32Le(p + 4, t.horizontal);
      StoreI32Le(p + 8, t.vertical);
      if (!t.text.empty()) std::memcpy(p + 12, t.text.data(), t.text.size());
      break;
    }
    case Shape::kPolyline:
      StoreI32Le(p, e.flags);
      break;
    default:
      WriteLineRecord(p, e.lineType, e.points);
      break;
  }
}

// What a worker found in its piece of the ENTITIES section, entity by entity, for the one
// thread that keeps the entities in file order: a tag byte and its data.
enum Event : unsigned char {
  kVertexEvent = 1,  // a run of vertices: count, vertices without x, without y; x, y each
  kSeqendEvent,
  kFeatureEvent,  // shape; per group 8: 1, length, name; 0; record length, record
  kOtherEvent,    // length, entity name
  // Entities of one family in a row, each with one group 8 and the same name: shape of the
  // first, length, name; count, bytes; per entity its record length and record, as the store
  // keeps them.
  kRunEvent,
};

// Bytes that grow without being zeroed first.
class EventLog {
 public:
  const unsigned char* data() const { return data_.get(); }
  unsigned char* at(std::size_t offset) { return data_.get() + offset; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  unsigned char* Grow(std::size_t n) {
    if (capacity_ - size_ < n) {
      std::size_t capacity = std::max<std::size_t>({size_ + n, 2 * capacity_, 1 << 16});
      auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
      if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = capacity;
    }
    unsigned char* p = data_.get() + size_;
    size_ += n;
    return p;
  }
  void PutByte(unsigned char b) { *Grow(1) = b; }
  void PutText(std::string_view text) {
    unsigned char* p = Grow(4 + text.size());
    StoreU32Le(p, static_cast<std::uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(p + 4, text.data(), text.size());
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A piece that does not end on a pair boundary, or holds a pair the fast scan does not take:
// the one-thread loop reads it again and says what is wrong.
struct UnevenPiece {};

// Parses the entities of [data, data + size), padded as detail::kScanPadding says, into log.
// Throws UnevenPiece.
void ParsePiece(const char* data, std::size_t size, EventLog& log) {
  const char* p = data;
  const char* limit = data + size;
  GroupPair pair;
  auto next = [&] {
    if (p == limit) return false;
    const char* after = dxf::detail::ScanTerminatedPair(p, limit, pair);
    if (after == nullptr || pair.code == dxf::kBadGroupCode) throw UnevenPiece();
    p = after;
    return true;
  };
  auto skipEntity = [&] {
    bool more;
    while ((more = next()) && pair.code != 0) {
    }
    return more;
  };
  Parsed e;
  // The run being filled: where its count stands in the log, its family and layer name.
  std::size_t runAt = 0;
  const Family* runFamily = nullptr;
  std::string_view runLayer;
  std::uint32_t runCount = 0;
  std::size_t runBytes = 0;
  auto endRun = [&] {
    if (runFamily == nullptr) return;
    StoreU32Le(log.at(runAt), runCount);
    StoreU32Le(log.at(runAt + 4), static_cast<std::uint32_t>(runBytes));
    runFamily = nullptr;
  };
  std::vector<std::string_view> layers;  // an entity's groups 8, in the piece's bytes
  bool more = next();
  while (more && pair.code != 0) more = next();
  while (more) {
    const std::string_view name = pair.value;
    const Shape shape = ShapeOf(name);
    if (shape == Shape::kNone || shape == Shape::kPolyline) endRun();
    if (Is(name, "VERTEX")) {
      // A run of vertices is one event; only the vertices before the run's first x (or y)
      // take theirs from the vertex before the run, which the keeping thread knows.
      const std::size_t head = log.size();
      log.Grow(13);
      std::uint32_t count = 0, headX = 0, headY = 0;
      bool haveX = false, haveY = false;
      double x = 0, y = 0;
      do {
        while ((more = next()) && pair.code != 0) {
          if (pair.code == 10) {
            x = ParseDouble(pair.value);
            haveX = true;
          }
          if (pair.code == 20) {
            y = ParseDouble(pair.value);
            haveY = true;
          }
        }
        headX += haveX ? 0 : 1;
        headY += haveY ? 0 : 1;
        unsigned char* out = log.Grow(16);
        StoreF64Le(out, x);
        StoreF64Le(out + 8, y);
        ++count;
      } while (more && Is(pair.value, "VERTEX"));
      unsigned char* out = log.at(head);
      out[0] = kVertexEvent;
      StoreU32Le(out + 1, count);
      StoreU32Le(out + 5, headX);
      StoreU32Le(out + 9, headY);
      continue;
    }
    if (Is(name, "SEQEND")) {
      log.PutByte(kSeqendEvent);
      more = skipEntity();
      continue;
    }
    if (shape == Shape::kNone) {
      log.PutByte(kOtherEvent);
      log.PutText(name);
      more = skipEntity();
      continue;
    }
    layers.clear();
    ParseShape(
        shape,
        [&](auto take) {
          while ((more = next()) && pair.code != 0) {
            if (pair.code == 8) {
              layers.push_back(pair.value);
            } else {
              take(static_cast<const GroupPair&>(pair));
            }
          }
        },
        e);
    const std::size_t size = RecordSize(shape, e);
    const Family* family = FamilyOf(shape);
    if (shape != Shape::kPolyline && layers.size() == 1) {
      if (runFamily != family || layers[0] != runLayer ||
          runBytes + 4 + size > std::numeric_limits<std::uint32_t>::max()) {
        endRun();
        log.PutByte(kRunEvent);
        log.PutByte(static_cast<unsigned char>(shape));
        log.PutText(layers[0]);
        runAt = log.size();
        log.Grow(8);
        runFamily = family;
        runLayer = layers[0];
        runCount = 0;
        runBytes = 0;
      }
      unsigned char* out = log.Grow(4 + size);
      StoreU32Le(out, static_cast<std::uint32_t>(size));
      WriteRecord(shape, e, out + 4);
      ++runCount;
      runBytes += 4 + size;
      continue;
    }
    endRun();
    log.PutByte(kFeatureEvent);
    log.PutByte(static_cast<unsigned char>(shape));
    for (std::string_view layer : layers) {
      log.PutByte(1);
      log.PutText(layer);
    }
    log.PutByte(0);
    unsigned char* out = log.Grow(4 + size);
    StoreU32Le(out, static_cast<std::uint32_t>(size));
    WriteRecord(shape, e, out + 4);
  }
  endRun();
}

// The first place at or after `from` (at least 1) in data[0, size) where a piece of the section
// may start: the start of a code line "0" (as most writers pad it) followed by a line that
// begins like an entity name; npos when there is none. Pieces end where the next one starts,
// and the worker of each checks that it ends on a pair.
std::size_t FindCut(const char* data, std::size_t size, std::size_t from) {
  std::size_t at = std::max<std::size_t>(from, 1) - 1;  // the line feed before the place
  while (at < size) {
    const void* hit = std::memchr(data + at, '\n', size - at);
    if (hit == nullptr) break;
    const std::size_t c = static_cast<std::size_t>(static_cast<const char*>(hit) - data) + 1;
    at = c;
    std::size_t q = c;
    for (int blanks = 0; blanks < 2 && q < size && data[q] == ' '; ++blanks) ++q;
    if (q >= size || data[q] != '0') continue;
    ++q;
    if (q < size && data[q] == '\r') ++q;
    if (q + 1 >= size || data[q] != '\n' || data[q + 1] < 'A' || data[q + 1] > 'Z') continue;
    return c;
  }
  return std::string_view::npos;
}

// Small enough that the pieces in flight stay a few MiB with every core at work.
std::atomic<std::size_t> chunkBytes{std::size_t(256) << 10};

}  // namespace

DxfImporter::DxfImporter(std::string sourcePath, std::string vctPath)
    : VctImporter(std::move(sourcePath), std::move(vctPath)) {
  head.topo = 0;
  head.projection = " ";
  head.spheroid = " ";
  head.parameters = " ";
  // Opened here so that a missing source fails before any output is made.
  if (std::FILE* file = std::fopen(this->sourcePath.c_str(), "rb")) {
    std::fclose(file);
  } else {
    throw FileError("cannot open " + this->sourcePath + ": " + std::strerror(errno));
  }
}

DxfImporter::~DxfImporter() = default;

int DxfImporter::NameId(std::string_view name) {
  // Entities mostly come in runs on one layer.
  if (lastNameId_ >= 0 && name == lastName_) return lastNameId_;
  auto [it, added] = nameIds_.try_emplace(std::string(name), static_cast<int>(nameIds_.size()));
  if (added) {
    featureCounts_.push_back(0);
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
  featureCounts_.clear();
  layerOfName_.clear();
  store_.Clear();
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
      progress_.Step();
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
      progress_.Step();
    }
  }

  text_ = GbkTranscoder(
      ChooseSourceEncoding(unicode || reader.sawByteOrderMark() ? "UTF-8" : codePage), sourcePath);
  if (!inEntities) throw FormatError(sourcePath, 0, "no ENTITIES section");

  // The entities, to the end of the file, parsed as they come and kept by layer until the
  // layers are delivered: on worker threads when there are several and the section is long
  // enough to share, the rest (the file's last piece) here.
  entities_ = EntityState();
  chunksCommitted_ = 0;
  const int threads = ConversionThreads();
  struct stat info {};
  if (more && threads >= 2 && ::stat(sourcePath.c_str(), &info) == 0 &&
      info.st_size - reader.pairOffset() >= 2 * static_cast<std::int64_t>(ChunkBytes())) {
    reader.Seek(ReadEntitiesInChunks(reader.pairOffset(), info.st_size, threads));
    more = reader.Next(pair);
  }
  ReadEntities(reader, pair, more);
  if (entities_.inPolyline) EndPolyline();
  progress_.Flush();

  // Ids are the layer's base plus the feature's number within the layer; a base is moved up
  // only where the layer before it holds too many features to stay below it.
  long nextFree = 0;
  for (int i = 0; i < layerCount(); ++i) {
    long base = static_cast<long>(i) * 65536;
    if (base < nextFree) base = nextFree;
    layers[i].idBase = base;
    nextFree = base + featureCounts_[layerNameId_[i]];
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
    if (layer >= 0 && layer < layerCount())
      store_.Rewind(static_cast<std::size_t>(layerNameId_[layer]));
  }
  if (layer != currentLayer_ || layer < 0 || layer >= layerCount()) return 0;
  std::string_view record;
  if (!store_.Next(record)) {
    text_.CheckLosses();  // the layer's names and texts have been turned into GBK
    return 0;
  }
  int kind = layers[layer].kind;
  FillFeature(kind, record);
  ++featureNumber;
  return kind;
}

unsigned char* DxfImporter::Keep(int name, std::size_t size) {
  ++featureCounts_[name];
  return store_.Append(static_cast<std::size_t>(name), size);
}

void DxfImporter::SetChunkBytes(std::size_t bytes) {
  chunkBytes = std::max<std::size_t>(bytes, 64);
}

std::size_t DxfImporter::ChunkBytes() {
  return chunkBytes;
}

void DxfImporter::EndPolyline() {
  EntityState& s = entities_;
  if ((s.polylineFlags & 1) != 0 && !s.polylinePoints.empty()) {
    AddPoint(s.polylinePoints, s.polylinePoints[0], s.polylinePoints[1]);
  }
  WriteLineRecord(Keep(s.polylineName, LineRecordSize(s.polylinePoints)), 1, s.polylinePoints);
  s.inPolyline = false;
}

// A POLYLINE owns the pairs up to its SEQEND: line entities met before it are part of it, not
// lines of their own, while entities of the other families there still count as themselves.
void DxfImporter::ReadEntities(dxf::GroupFileReader& reader, GroupPair& pair, bool more) {
  EntityState& s = entities_;
  std::string key;
  struct LastLayer {
    std::string value;
    int name = -1;
  } lastLayers[4];  // per family
  Parsed e;
  // The bar moves once per entity (VERTEX and SEQEND included, POINT excepted), drawn by batches
  // of them: a step per pair would fill it many times over on any sizeable file and cost more
  // than the scan itself.
  while (more) {
    if (pair.code != 0) {
      more = reader.NextWithCodeZero(pair);
      continue;
    }
    if (s.inPolyline) {
      // Most entities of a file of polylines are their vertices.
      if (Is(pair.value, "VERTEX")) {
        progress_.Step();
        more = reader.ForEachBeforeCodeZero(pair, [&](const GroupPair& p) {
          if (p.code == 10) s.vx = ParseDouble(p.value);
          if (p.code == 20) s.vy = ParseDouble(p.value);
        });
        AddPoint(s.polylinePoints, s.vx, s.vy);
        continue;
      }
      if (Is(pair.value, "SEQEND")) EndPolyline();
    }
    Shape shape = ShapeOf(pair.value);
    const Family* family = FamilyOf(shape);
    if (family == nullptr) {
      if (s.inSection) {
        if (Is(pair.value, "ENDSEC") || Is(pair.value, "EOF")) {
          s.inSection = false;
        } else if (!Is(pair.value, "VERTEX") && !Is(pair.value, "SEQEND")) {
          CountSkipped(pair.value);
        }
      }
      more = reader.Next(pair);
      progress_.Step();
      continue;
    }
    if (family->kind == kKindLine && s.inPolyline) shape = Shape::kAbsorbed;
    if (family->kind != kKindPoint) progress_.Step();
    // An entity without group 8 belongs to the layer named by the suffix alone.
    int entityName = -1;
    auto layer = [&](std::string_view value) {
      // Entities mostly come in runs on one layer: the name is looked up when it changes.
      LastLayer& last = lastLayers[family->index];
      if (last.name < 0 || value != last.value) {
        key.assign(value);
        key.push_back(family->suffix);
        last.name = RegisterLayer(key, family->kind);
        last.value.assign(value);
      }
      entityName = last.name;
    };
    auto name = [&] {
      if (entityName >= 0) return entityName;
      key.assign(1, family->suffix);
      return NameId(key);
    };
    ParseShape(
        shape, [&](auto take) { more = ReadEntity(reader, pair, layer, take); }, e);
    if (shape == Shape::kAbsorbed) continue;
    if (shape == Shape::kPolyline) {
      s.polylineFlags = e.flags;
      s.polylineName = name();
      s.polylinePoints.clear();
      s.vx = s.vy = 0;
      s.inPolyline = true;
      continue;
    }
    const int id = name();
    WriteRecord(shape, e, Keep(id, RecordSize(shape, e)));
  }
}

// Pieces of the section: the section is cut at fixed distances, each piece starting at the
// first place for a cut at or after its distance, so that a worker finds its piece's ends from
// the file alone. The pieces are put into the store in file order, through the same steps as
// the one-thread loop takes.
struct DxfImporter::Chunk {
  std::int64_t from = 0;            // the piece's distance: where its start is looked for
  std::int64_t begin = 0, end = 0;  // the piece found
  std::unique_ptr<char[]> input;
  std::size_t capacity = 0;
  EventLog log;
};

void DxfImporter::CommitChunk(const Chunk& chunk) {
  EntityState& s = entities_;
  struct LastLayer {
    std::string_view value;
    int name = -1;
  } lastLayers[4];  // per family; the values point into the piece's log
  std::string key;
  // Entities mostly come in runs on one layer: the name is looked up when it changes.
  auto layerOf = [&](const Family* family, std::string_view value) {
    LastLayer& last = lastLayers[family->index];
    if (last.name < 0 || value != last.value) {
      key.assign(value);
      key.push_back(family->suffix);
      last.name = RegisterLayer(key, family->kind);
      last.value = value;
    }
    return last.name;
  };
  const unsigned char* p = chunk.log.data();
  const unsigned char* end = p + chunk.log.size();
  auto text = [&] {
    const std::size_t size = LoadU32Le(p);
    std::string_view value(reinterpret_cast<const char*>(p + 4), size);
    p += 4 + size;
    return value;
  };
  while (p < end) {
    switch (*p++) {
      case kVertexEvent: {
        const std::size_t count = LoadU32Le(p);
        const std::size_t headX = LoadU32Le(p + 4), headY = LoadU32Le(p + 8);
        p += 12;
        if (s.inPolyline) {
          std::vector<double>& points = s.polylinePoints;
          const std::size_t at = points.size();
          points.resize(at + 2 * count);
          double* out = points.data() + at;
          for (std::size_t i = 0; i < 2 * count; ++i) out[i] = LoadF64Le(p + 8 * i);
          for (std::size_t i = 0; i < headX && i < count; ++i) out[2 * i] = s.vx;
          for (std::size_t i = 0; i < headY && i < count; ++i) out[2 * i + 1] = s.vy;
          s.vx = out[2 * count - 2];
          s.vy = out[2 * count - 1];
        }
        p += 16 * count;
        progress_.Step(static_cast<std::int64_t>(count));
        break;
      }
      case kSeqendEvent:
        if (s.inPolyline) EndPolyline();
        progress_.Step();
        break;
      case kOtherEvent: {
        const std::string_view type = text();
        if (s.inSection) {
          if (Is(type, "ENDSEC") || Is(type, "EOF")) {
            s.inSection = false;
          } else {
            CountSkipped(type);
          }
        }
        progress_.Step();
        break;
      }
      case kRunEvent: {
        const Family* family = FamilyOf(static_cast<Shape>(*p++));
        const std::string_view value = text();
        const std::size_t count = LoadU32Le(p), bytes = LoadU32Le(p + 4);
        p += 8;
        const int name = layerOf(family, value);
        if (family->kind != kKindPoint) progress_.Step(static_cast<std::int64_t>(count));
        // Lines inside a POLYLINE are absorbed: only their layer counts.
        if (family->kind != kKindLine || !s.inPolyline) {
          featureCounts_[name] += static_cast<long>(count);
          store_.AddRecords(static_cast<std::size_t>(name), p, bytes);
        }
        p += bytes;
        break;
      }
      default: {  // kFeatureEvent
        const Shape shape = static_cast<Shape>(*p++);
        const Family* family = FamilyOf(shape);
        int entityName = -1;
        while (*p++ != 0) entityName = layerOf(family, text());
        const std::string_view record = text();
        if (family->kind != kKindPoint) progress_.Step();
        if (family->kind == kKindLine && s.inPolyline) break;  // absorbed: only its layer counts
        if (entityName < 0) {
          key.assign(1, family->suffix);
          entityName = NameId(key);
        }
        if (shape == Shape::kPolyline) {
          s.polylineFlags = LoadI32Le(reinterpret_cast<const unsigned char*>(record.data()));
          s.polylineName = entityName;
          s.polylinePoints.clear();
          s.vx = s.vy = 0;
          s.inPolyline = true;
        } else if (!record.empty()) {
          std::memcpy(Keep(entityName, record.size()), record.data(), record.size());
        } else {
          Keep(entityName, 0);
        }
        break;
      }
    }
  }
}

std::int64_t DxfImporter::ReadEntitiesInChunks(std::int64_t offset, std::int64_t fileSize,
                                               int threads) {
  const std::size_t pieceBytes = ChunkBytes();
  const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError("cannot open " + sourcePath + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto readAt = [&](char* into, std::size_t want, std::int64_t at) {
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, into + got, want - got, static_cast<off_t>(at) + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileError(sourcePath + ": read error: " + std::strerror(errno));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  };
  // Reads the piece whose start is looked for at chunk.from (the first piece starts at
  // offset) and parses it; false when it has no end in the file or does not end on a pair.
  auto parsePiece = [&](Chunk& chunk) {
    const bool first = chunk.from == offset;
    const std::int64_t readFrom = first ? offset : chunk.from - 1;
    const std::int64_t next = chunk.from + static_cast<std::int64_t>(pieceBytes);
    std::size_t margin = pieceBytes / 4 + 4096;  // for the entity running past the next distance
    for (;;) {
      const std::size_t want = static_cast<std::size_t>(next - readFrom) + margin;
      if (chunk.capacity < want) {
        chunk.input = std::make_unique_for_overwrite<char[]>(want + dxf::detail::kScanPadding);
        chunk.capacity = want;
      }
      char* data = chunk.input.get();
      const std::size_t got = readAt(data, want, readFrom);
      const std::size_t start =
          first ? 0 : FindCut(data, got, static_cast<std::size_t>(chunk.from - readFrom));
      const std::size_t end =
          start == std::string_view::npos
              ? start
              : FindCut(data, got, std::max(start + 1, static_cast<std::size_t>(next - readFrom)));
      if (end != std::string_view::npos) {
        chunk.begin = readFrom + static_cast<std::int64_t>(start);
        chunk.end = readFrom + static_cast<std::int64_t>(end);
        data[end] = '\n';
        ParsePiece(data + start, end - start, chunk.log);
        return true;
      }
      // The file ends first: its last piece is read on one thread.
      if (got < want || margin > (std::size_t(64) << 20)) return false;
      margin *= 2;
    }
  };

  // Pieces in flight: one per worker being parsed, and two waiting their turn. A piece that
  // does not end on a pair is read again on one thread, which reports any fault exactly.
  struct Uneven {};
  std::int64_t from = offset;
  std::int64_t rest = offset;  // where the pieces put into the store end
  ReadPiecesInOrder<Chunk>(
      threads, static_cast<std::size_t>(threads) + 2,
      [&] {
        return [&](Chunk& chunk) {
          chunk.log.clear();
          if (!parsePiece(chunk)) throw Uneven{};
        };
      },
      [&](Chunk& chunk) {
        if (from >= fileSize) return false;
        chunk.from = from;
        from += static_cast<std::int64_t>(pieceBytes);
        return true;
      },
      [&](Chunk& chunk, bool read) {
        if (!read) return false;
        CommitChunk(chunk);
        ++chunksCommitted_;
        rest = chunk.end;
        return true;
      });
  return rest;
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

void DxfImporter::FillFeature(int kind, std::string_view record) {
  const auto* p = reinterpret_cast<const unsigned char*>(record.data());
  fromNode = toNode = leftPolygon = rightPolygon = 0;

  if (kind == kKindPoint) {
    pointX = LoadF64Le(p);
    pointY = LoadF64Le(p + 8);
    return;
  }

  if (kind == kKindPolygon) {
    double c[8];  // four corners, x and y
    for (int i = 0; i < 8; ++i) c[i] = LoadF64Le(p + 8 * i);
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
    double px = LoadF64Le(p), py = LoadF64Le(p + 8), height = LoadF64Le(p + 16);
    double widthFactor = LoadF64Le(p + 24), angle = LoadF64Le(p + 32);
    double alignX = LoadF64Le(p + 40), alignY = LoadF64Le(p + 48);
    const bool haveAlign = LoadI32Le(p + 56) != 0;
    const int horizontal = LoadI32Le(p + 60), vertical = LoadI32Le(p + 64);
    annotation.ResetToDefaultStyle();
    annotation.charWidth = widthFactor * height;
    annotation.charHeight = height;
    annotation.charSpacing = 0;
    annotation.text = ToGbk(record.substr(68));
    if (haveAlign && (horizontal != 0 || vertical != 0)) {
      TextStart(annotation.text.size(), height, widthFactor, horizontal, vertical, alignX, alignY,
                px, py, angle);
    }
    annotation.anchors = {px, py, angle};
    return;
  }

  // The line family.
  lineType = LoadI32Le(p);
  const std::size_t count = (record.size() - 4) / 8;
  std::vector<double> points(count);
  for (std::size_t i = 0; i < count; ++i) points[i] = LoadF64Le(p + 4 + 8 * i);
  partCoords.clear();
  partCoords.push_back(std::move(points));
}

}  // namespace vecconv
