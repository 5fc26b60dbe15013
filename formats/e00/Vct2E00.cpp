// The VCT to E00 pipeline. One walk through the hub gathers the topology (arcs with their nodes,
// sides, boxes and lengths; polygons as arc lists; points; where each text stands) and decides
// the precision; the sections are then written in their final order into the target under a
// temporary name, the coordinates read again from the hub. A hub of points and lines has its
// records parsed and its sections formatted on workers where there are threads to spare.
#include "formats/e00/Vct2E00.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/e00/E00Numbers.h"
#include "platform/BinaryInput.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "platform/RecordsInTurn.h"
#include "platform/TextFile.h"
#include "vct/FeatureBlocks.h"
#include "vct/Geometry.h"
#include "vct/RecordSort.h"
#include "vct/Topology.h"
#include "vct/TopologyGraph.h"
#include "vct/VctReader.h"
#include "vct/VctRecordStream.h"
#include "vct/VctWriter.h"

namespace vecconv {

namespace {

constexpr std::string_view kNotVct = "Format of File that you offer is Error!";
constexpr std::string_view kWantingParameters = "Program must have two parameters !";
constexpr std::string_view kFileError = "File is error!";
constexpr std::string_view kCantWrite = "Sorry,I don't write this programm!";

[[noreturn]] void Fail(std::string_view message) {
  throw FatalError(std::string(message));
}

// A hub without polygons is exported straight from its own records, the line nodes numbered on
// the way, as if its topology had been built first. What that cannot stand in for (a polygon
// record, a value the hub cannot hold) sends the export back to the topology builder.
struct NeedsBuiltTopology {};
// A hub whose records the walk on workers does not take (polygons, texts): walked again on the
// caller's thread alone.
struct WalksAlone {};

// A layer as the builder's hub declares it and a reader takes it back: named by its code, and
// each field with the width and decimals written out for it.
LayerEntry LayerAsBuilt(LayerEntry layer) {
  layer.name = layer.code;
  for (FieldDef& f : layer.fields) f = FieldReadBack(f);
  return layer;
}

struct Arc {
  long id = 0;
  int layer = -1;
  long fromNode = 0, toNode = 0, left = 0, right = 0;  // sides become E00 polygon numbers
  Box box;
  double length = 0;
  double twiceArea = 0;                   // sum of x[i] * y[i+1] - x[i+1] * y[i] along the arc
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // first and last point
  std::size_t pointCount = 0;             // its points are the next ones in the work file
};

struct Polygon {
  long id = 0;
  long number = 0;  // E00 polygon number; 0 for a region polygon that bounds no arc of its own
  int layer = -1;
  double labelX = 0, labelY = 0;
  std::size_t firstArc = 0, arcCount = 0;  // into polygonArcs_: signed arc numbers, 0 between rings
  Box box;
  double area = 0, perimeter = 0;
};

struct Point {
  long id = 0;
  int layer = -1;
  double x = 0, y = 0;
};

// Records of a fixed size in a work file as the walk finds them, read back in their order for
// each section that lists them: memory does not grow with their number.
class RecordFile {
 public:
  explicit RecordFile(std::size_t size, std::string name) : size_(size), name_(std::move(name)) {}

  void Add(TempDirectory& work, const unsigned char* record) {
    if (!out_.IsOpen()) out_.Open(work.File(name_));
    out_.Write(record, size_);
    ++count_;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls visit(index, bytes) for each record in order.
  template <typename Visit>
  void ForEach(Visit&& visit) {
    ForEachRun(1, [&](std::size_t first, std::size_t, const unsigned char* b) { visit(first, b); });
  }
  // Calls visit(first, count, bytes) for runs of at most `most` records in order.
  template <typename Visit>
  void ForEachRun(std::size_t most, Visit&& visit) {
    if (count_ == 0) return;
    if (!in_.IsOpen()) {
      out_.Close();
      if (!in_.Open(out_.path())) throw FileError(out_.path() + ": cannot be read again");
    }
    for (std::size_t i = 0; i < count_; i += most) {
      const std::size_t n = std::min(most, count_ - i);
      const unsigned char* b = in_.View(static_cast<std::int64_t>(i * size_), n * size_);
      if (b == nullptr) throw FileError(out_.path() + ": ends early");
      visit(i, n, b);
    }
  }

 private:
  std::size_t size_;
  std::string name_;
  OutputFile out_;
  BinaryInput in_;
  std::size_t count_ = 0;
};

class PointFile {
 public:
  static constexpr std::size_t kSize = 28;  // id, layer, x, y

  void Add(TempDirectory& work, const Point& p) {
    unsigned char b[kSize];
    StoreU64Le(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(p.id)));
    StoreU32Le(b + 8, static_cast<std::uint32_t>(p.layer));
    StoreF64Le(b + 12, p.x);
    StoreF64Le(b + 20, p.y);
    file_.Add(work, b);
  }
  std::size_t size() const { return file_.size(); }
  bool empty() const { return file_.empty(); }

  template <typename Visit>
  void ForEach(Visit&& visit) {
    file_.ForEach([&](std::size_t i, const unsigned char* b) { visit(i, Load(b)); });
  }
  // The records as stored, by runs: visit(first, count, bytes).
  template <typename Visit>
  void ForEachRun(std::size_t most, Visit&& visit) {
    file_.ForEachRun(most, visit);
  }
  static Point Load(const unsigned char* b) {
    Point p;
    p.id = static_cast<long>(static_cast<std::int64_t>(LoadU64Le(b)));
    p.layer = static_cast<int>(LoadU32Le(b + 8));
    p.x = LoadF64Le(b + 12);
    p.y = LoadF64Le(b + 20);
    return p;
  }

 private:
  RecordFile file_{kSize, "points.bin"};
};

// The arcs of a hub without polygons: what the ARC and AAT sections need of each.
class ArcFile {
 public:
  static constexpr std::size_t kSize = 44;  // id, layer, from and to node, length, points

  void Add(TempDirectory& work, const Arc& a) {
    unsigned char b[kSize];
    StoreU64Le(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(a.id)));
    StoreU32Le(b + 8, static_cast<std::uint32_t>(a.layer));
    StoreU64Le(b + 12, static_cast<std::uint64_t>(static_cast<std::int64_t>(a.fromNode)));
    StoreU64Le(b + 20, static_cast<std::uint64_t>(static_cast<std::int64_t>(a.toNode)));
    StoreF64Le(b + 28, a.length);
    StoreU64Le(b + 36, a.pointCount);
    file_.Add(work, b);
  }
  std::size_t size() const { return file_.size(); }

  // Each arc with the outside on both sides.
  template <typename Visit>
  void ForEach(Visit&& visit) {
    file_.ForEach([&](std::size_t i, const unsigned char* b) {
      Arc a;
      a.id = static_cast<long>(static_cast<std::int64_t>(LoadU64Le(b)));
      a.layer = static_cast<int>(LoadU32Le(b + 8));
      a.fromNode = static_cast<long>(static_cast<std::int64_t>(LoadU64Le(b + 12)));
      a.toNode = static_cast<long>(static_cast<std::int64_t>(LoadU64Le(b + 20)));
      a.left = a.right = 1;
      a.length = LoadF64Le(b + 28);
      a.pointCount = static_cast<std::size_t>(LoadU64Le(b + 36));
      visit(i, a);
    });
  }

 private:
  RecordFile file_{kSize, "arcs.rec"};
};

struct Text {
  long id = 0;
  int layer = -1;
  VctPosition position;
};

// Reads a work file front to back, records of any size.
class WorkReader {
 public:
  explicit WorkReader(const std::string& path) {
    if (!in_.Open(path)) throw FileError(path + ": cannot be read again");
  }
  // The next `count` bytes, valid until the next call; null at the end.
  const unsigned char* Peek(std::size_t count) { return in_.View(offset_, count); }
  const unsigned char* Take(std::size_t count) {
    const unsigned char* r = in_.View(offset_, count);
    if (r == nullptr) throw FileError(in_.path() + ": ends early");
    offset_ += static_cast<std::int64_t>(count);
    return r;
  }

 private:
  BinaryInput in_;
  std::int64_t offset_ = 0;
};

// The field values the walk laid out, one record after another in a work file, each with its
// length first.
class WalkedValues {
 public:
  WalkedValues(const std::string& path, std::size_t count) {
    if (count > 0) in_.emplace(path);
  }
  void Next(std::string& values) {
    const std::uint32_t length = LoadU32Le(in_->Take(4));
    values.assign(reinterpret_cast<const char*>(in_->Take(length)), length);
  }
  // The next `count` records appended as they are stored, each with its length.
  void Append(std::size_t count, std::string& values) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t length = LoadU32Le(in_->Peek(4));
      values.append(reinterpret_cast<const char*>(in_->Take(4 + length)), 4 + length);
    }
  }
  // The record at `at` in what Append gave, moving `at` past it.
  static std::string_view At(const std::string& values, std::size_t& at) {
    const std::uint32_t length =
        LoadU32Le(reinterpret_cast<const unsigned char*>(values.data() + at));
    std::string_view record(values.data() + at + 4, length);
    at += 4 + length;
    return record;
  }

 private:
  std::optional<WorkReader> in_;
};

std::uint64_t Signed(long v) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}
long SignedAt(const unsigned char* b) {
  return static_cast<long>(static_cast<std::int64_t>(LoadU64Le(b)));
}

// An arc in a work file: all that the sections and the polygons ask of it.
constexpr std::size_t kArcBytes = 132;

void StoreArc(unsigned char* b, const Arc& a) {
  StoreU64Le(b, Signed(a.id));
  StoreU32Le(b + 8, static_cast<std::uint32_t>(a.layer));
  StoreU64Le(b + 12, Signed(a.fromNode));
  StoreU64Le(b + 20, Signed(a.toNode));
  StoreU64Le(b + 28, Signed(a.left));
  StoreU64Le(b + 36, Signed(a.right));
  const double reals[] = {a.box.minX,  a.box.minY, a.box.maxX, a.box.maxY, a.length,
                          a.twiceArea, a.x0,       a.y0,       a.x1,       a.y1};
  for (std::size_t i = 0; i < 10; ++i) StoreF64Le(b + 44 + 8 * i, reals[i]);
  StoreU64Le(b + 124, a.pointCount);
}

Arc LoadArc(const unsigned char* b) {
  Arc a;
  a.id = SignedAt(b);
  a.layer = static_cast<int>(LoadU32Le(b + 8));
  a.fromNode = SignedAt(b + 12);
  a.toNode = SignedAt(b + 20);
  a.left = SignedAt(b + 28);
  a.right = SignedAt(b + 36);
  double* reals[] = {&a.box.minX,  &a.box.minY, &a.box.maxX, &a.box.maxY, &a.length,
                     &a.twiceArea, &a.x0,       &a.y0,       &a.x1,       &a.y1};
  for (std::size_t i = 0; i < 10; ++i) *reals[i] = LoadF64Le(b + 44 + 8 * i);
  a.pointCount = static_cast<std::size_t>(LoadU64Le(b + 124));
  return a;
}

// A polygon as the hub gives it to the graph: graph, layer, id, label x and y.
constexpr std::size_t kBuiltBytes = 32;
// A polygon with its topology resolved: number, id, layer, label, box, area, perimeter, entries.
constexpr std::size_t kSummaryBytes = 92;

void StoreSummary(unsigned char* b, const Polygon& p) {
  StoreU64Le(b, Signed(p.number));
  StoreU64Le(b + 8, Signed(p.id));
  StoreU32Le(b + 16, static_cast<std::uint32_t>(p.layer));
  const double reals[] = {p.labelX,   p.labelY,   p.box.minX, p.box.minY,
                          p.box.maxX, p.box.maxY, p.area,     p.perimeter};
  for (std::size_t i = 0; i < 8; ++i) StoreF64Le(b + 20 + 8 * i, reals[i]);
  StoreU64Le(b + 84, p.arcCount);
}

Polygon LoadSummary(const unsigned char* b) {
  Polygon p;
  p.number = SignedAt(b);
  p.id = SignedAt(b + 8);
  p.layer = static_cast<int>(LoadU32Le(b + 16));
  double* reals[] = {&p.labelX,   &p.labelY,   &p.box.minX, &p.box.minY,
                     &p.box.maxX, &p.box.maxY, &p.area,     &p.perimeter};
  for (std::size_t i = 0; i < 8; ++i) *reals[i] = LoadF64Le(b + 20 + 8 * i);
  p.arcCount = static_cast<std::size_t>(LoadU64Le(b + 84));
  return p;
}

// Two numbers, sorted by the first.
constexpr std::size_t kPair = 16;
void WritePair(OutputFile& out, std::uint64_t key, std::uint64_t value) {
  unsigned char b[kPair];
  StoreU64Le(b, key);
  StoreU64Le(b + 8, value);
  out.Write(b, kPair);
}
// The sorts of the export hold about this much in memory.
// The rings the outside polygon's boundary entries make: from the first entry not yet taken,
// each entry is followed by the first untaken one (in entry order) that starts at its end node,
// until the ring closes or no entry goes on. startOf/endOf: each entry's nodes, numbers below
// `nodes` (an end node at or beyond it starts no entry). visit(i) for each entry in walk order,
// ringEnd() before each ring but the first.
template <typename Visit, typename RingEnd>
void ChainRings(std::span<const std::uint32_t> startOf, std::span<const std::uint32_t> endOf,
                std::uint32_t nodes, Visit&& visit, RingEnd&& ringEnd) {
  const std::size_t n = startOf.size();
  // The entries by start node (in entry order within a node) and, per node, the first of them
  // not yet taken: the cursor only moves on.
  std::vector<std::uint32_t> cursor(static_cast<std::size_t>(nodes) + 1, 0);
  for (std::uint32_t v : startOf) ++cursor[v + 1];
  for (std::size_t k = 1; k < cursor.size(); ++k) cursor[k] += cursor[k - 1];
  std::vector<std::uint32_t> byStart(n);
  for (std::size_t i = 0; i < n; ++i) byStart[cursor[startOf[i]]++] = static_cast<std::uint32_t>(i);
  for (std::size_t k = cursor.size() - 1; k > 0; --k) cursor[k] = cursor[k - 1];
  cursor[0] = 0;
  std::vector<bool> used(n, false);
  bool first = true;
  std::size_t next = 0;
  while (true) {
    while (next < n && used[next]) ++next;
    if (next == n) break;
    if (!first) ringEnd();
    first = false;
    std::size_t current = next;
    const std::uint32_t ringStart = startOf[current];
    while (true) {
      used[current] = true;
      visit(current);
      const std::uint32_t at = endOf[current];
      if (at == ringStart || at >= nodes) break;
      std::uint32_t& c = cursor[at];
      while (c < n && startOf[byStart[c]] == at && used[byStart[c]]) ++c;
      if (c == n || startOf[byStart[c]] != at) break;
      current = byStart[c];
    }
  }
}

constexpr std::size_t kSortBytes = std::size_t(8) << 20;

// One item of an INFO table and where its values come from.
enum class ItemKind { Integer, Real4, Real8, Char, Date };
struct Item {
  std::string name;
  ItemKind kind = ItemKind::Integer;
  int size = 4;  // bytes
  int outputWidth = 0, outputDecimals = -1;
  int sourceLayer = -1;  // field items: the layer and its field
  int sourceField = -1;
};

// A hub field as an INFO item, or false when the field carries no value in a row.
bool FieldItem(const FieldDef& f, Item& item) {
  switch (f.type) {
    case 'I':
      item.kind = ItemKind::Integer;
      item.size = 4;
      item.outputWidth = f.widthGiven && f.width > 0 ? std::min(f.width, 11) : 11;
      item.outputDecimals = -1;
      return true;
    case 'F':
      // Eight bytes keep the hub's values; four would cut them to seven digits.
      item.kind = ItemKind::Real8;
      item.size = 8;
      item.outputWidth = f.widthGiven && f.width > 0 ? std::min(f.width, 18) : 18;
      item.outputDecimals = f.widthGiven ? std::min(f.decimals, 9) : 5;
      return true;
    case 'D':
      item.kind = ItemKind::Date;
      item.size = 8;
      item.outputWidth = 8;
      item.outputDecimals = -1;
      return true;
    case 'C':
    case 'B':
      item.kind = ItemKind::Char;
      item.size = f.type == 'B' ? 1 : std::clamp(f.width, 1, 320);
      item.outputWidth = item.size;
      item.outputDecimals = -1;
      return true;
    default:
      return false;
  }
}

// A row's values: views into the row; a quoted value is unquoted into a string kept from row to
// row so that its room is reused.
struct RowScratch {
  std::vector<std::string_view> values;
  std::vector<std::string> owned;
};

int TypeCode(ItemKind kind) {
  switch (kind) {
    case ItemKind::Integer:
      return 50;
    case ItemKind::Real4:
    case ItemKind::Real8:
      return 60;
    case ItemKind::Char:
      return 20;
    case ItemKind::Date:
      return 10;
  }
  return 20;
}

std::string Upper(std::string_view text) {
  return gbk::FoldCase(text);
}

// A coverage, subclass or table name part: upper case, and only letters, digits, '_' and '-'
// (a '.' would be taken for the start of the table's kind, and readers make file names of
// these names).
std::string CoverName(std::string_view text, std::size_t limit) {
  std::string name = Upper(text.substr(0, limit));
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool keep = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!keep) c = '_';
  }
  return name.empty() ? std::string("COVER") : name;
}

class Exporter {
 public:
  Exporter(std::string hubPath, std::string targetPath, bool direct, bool alone = false)
      : hubPath_(std::move(hubPath)),
        target_(std::move(targetPath)),
        direct_(direct),
        alone_(alone) {}

  void Run() {
    OpenHub();
    AdvanceProgress();
    sectionWorkers_ = alone_ ? 0 : SectionWorkers();
    builtWorkers_ = alone_ || !built_ ? 0 : FormattingWorkers(hubPath_);
    if (sectionWorkers_ > 0) {
      // The rows are found on this thread and their values formatted on workers.
      for (std::size_t layer = 0; layer < layers_.size(); ++layer)
        TakesValues(static_cast<int>(layer));
    }
    if (sectionWorkers_ > 0 && WalksOnWorkers()) {
      WalkOnWorkers(sectionWorkers_);
    } else {
      Gather();
    }
    AdvanceProgress();
    if (ArcCount() == 0 && PolygonCount() == 0 && points_.empty() && texts_.empty()) {
      throw FormatError(hubPath_, 0, "no point, line, polygon or text to write into " + target_);
    }
    Resolve();
    // The rows are found on this thread and their values formatted on workers.
    if (builtWorkers_ > 0)
      for (std::size_t layer = 0; layer < layers_.size(); ++layer)
        TakesValues(static_cast<int>(layer));
    AdvanceProgress();
    base_ = CoverName(Stem(target_), 24);
    const bool pointFile = !points_.empty() && PolygonCount() != 0;
    OutputFile main;
    OutputFile points;
    bool pointsPlaced = false;
    try {
      main.Open(target_, OutputFile::Mode::Commit);
    } catch (const FileError& e) {
      ShowMessage(MessageKind::Warning, e.what());
      Fail(kCantWrite);
    }
    try {
      if (pointFile) {
        // Points would be taken for polygon labels: they get a coverage of their own.
        std::string name = Stem(target_) + "P_T" + Extension(target_);
        std::string path =
            target_.find('/') == std::string::npos ? name : JoinPath(DirName(target_), name);
        points.Open(path, OutputFile::Mode::Commit);
        pointBase_ = base_ + "P_T";
        out_ = &points;
        WriteHeadLine(HeadName(path));
        WriteLabelsOfPoints();
        WritePrj();
        WriteInfo(/*pointCoverage=*/true);
      }
      out_ = &main;
      WriteHeadLine(HeadName(target_));
      if (ArcCount() > 0) WriteArcs();
      if (PolygonCount() != 0) {
        WriteLabelsOfPolygons();
      } else if (!points_.empty()) {
        WriteLabelsOfPoints();
      }
      WriteTexts();
      if (PolygonCount() != 0) WritePal();
      WritePrj();
      if (PolygonCount() != 0) WriteRegions();
      WriteInfo(/*pointCoverage=*/false);
      // Both files are complete before either takes its name.
      if (pointFile) {
        points.Close();
        pointsPlaced = true;
      }
      main.Close();
    } catch (const FileError& e) {
      // One file without the other is not the data set.
      if (pointsPlaced) RemoveFile(points.path());
      ShowMessage(MessageKind::Warning, e.what());
      Fail(kFileError);
    } catch (...) {
      if (pointsPlaced) RemoveFile(points.path());
      throw;
    }
    // The builder's hub leaves such features out without a word.
    if (long unknown = built_ ? 0 : in_->unknownCodeCount(); unknown > 0) {
      ShowMessage(MessageKind::Warning,
                  hubPath_ + ": " + std::to_string(unknown) +
                      (unknown == 1 ? " feature whose code names no layer was"
                                    : " features whose code names no layer were") +
                      " not converted");
    }
    if (std::string text = unknown_.Warning(target_); !text.empty())
      ShowMessage(MessageKind::Warning, text);
    if (strayPolygons_ > 0) {
      ShowMessage(MessageKind::Warning,
                  hubPath_ + ": " + std::to_string(strayPolygons_) +
                      " line side(s) naming no polygon were written as the outside");
    }
    AdvanceProgress();
  }

 private:
  // --- reading ------------------------------------------------------------------------------

  void OpenHub() {
    in_ = std::make_unique<VctReader>(hubPath_);
    bool isVct = false;
    try {
      isVct = in_->Open();
    } catch (const FileError&) {
      Fail(kFileError);
    }
    if (!isVct) Fail(kNotVct);
    if (in_->header().topo == 2) {
      direct_ = false;
      layers_ = in_->layers();
      return;
    }
    if (direct_ && in_->header().topo == 0) {
      // With polygons the builder's graph is made here and its arcs taken as they come out.
      built_ = std::any_of(in_->layers().begin(), in_->layers().end(),
                           [](const LayerEntry& l) { return l.kind == kKindPolygon; });
      if (built_) work_ = std::make_unique<TempDirectory>();
      for (const LayerEntry& l : in_->layers()) layers_.push_back(LayerAsBuilt(l));
      return;
    }
    direct_ = false;
    // Without arc-node topology the polygons have no arcs to share: build it.
    work_ = std::make_unique<TempDirectory>();
    std::string topo = work_->File("topo.vct");
    BuildTopology(hubPath_, topo);
    in_ = std::make_unique<VctReader>(topo);
    if (!in_->Open() || in_->header().topo != 2)
      throw FormatError(hubPath_, 0, "arc-node topology could not be built");
    layers_ = in_->layers();
  }

  void CheckPrecision(double x, double y) {
    if (doublePrecision_) return;
    if (!e00::KeepsSinglePrecision(x) || !e00::KeepsSinglePrecision(y)) doublePrecision_ = true;
  }

  void Gather() {
    start_ = in_->Tell();
    long seen = 0;
    VctPosition position = in_->Tell();
    // Polygons built here: the hub parsed on workers, unless texts want their places in it.
    std::optional<VctRecordStream> stream;
    if (builtWorkers_ > 0 && std::none_of(layers_.begin(), layers_.end(), [](const LayerEntry& l) {
          return l.kind == kKindAnnotation || l.kind == kKindAnnotationNoTable;
        }))
      stream.emplace(*in_, true, true);
    while (stream ? stream->Next(record_) : in_->Next(record_, true)) {
      if (++seen % 1024 == 0) AdvanceProgress();
      const VctRecord& r = record_;
      // A text in a layer of another kind: its place is only known to a walk alone.
      if (stream && r.section == kSectionAnnotation && r.layer >= 0) throw WalksAlone{};
      maxId_ = std::max(maxId_, r.id);
      if (r.layer >= 0) {
        switch (r.section) {
          case kSectionPoint: {
            // A point with a direction is placed at its first coordinate.
            const double x = Held(r.x), y = Held(r.y);
            if (!work_) work_ = std::make_unique<TempDirectory>();
            points_.Add(*work_, {r.id, r.layer, x, y});
            CheckPrecision(x, y);
            extent_.Extend(x, y);
            break;
          }
          case kSectionLine:
            GatherArc();
            break;
          case kSectionPolygon:
            if (direct_) {
              AddToGraph();
              break;
            }
            GatherPolygon();
            break;
          case kSectionAnnotation:
            HoldAnnotation(record_.annotation);
            texts_.push_back({r.id, r.layer, position});
            if (r.annotation.anchorCount() > 0) {
              CheckPrecision(r.annotation.anchors[0], r.annotation.anchors[1]);
              extent_.Extend(r.annotation.anchors[0], r.annotation.anchors[1]);
            }
            break;
          default:
            break;
        }
      }
      if (!stream) position = in_->Tell();
    }
    stream.reset();
    if (built_) TakeBuiltTopology();
    if (direct_) {
      // The nodes are numbered in the order they were seen, now that all have been.
      nodes_.Number();
      if (built_) FinishBuiltArcs();
      for (Arc& arc : arcs_) {
        arc.fromNode = NodeNumber(arc.fromNode);
        arc.toNode = NodeNumber(arc.toNode);
      }
    }
  }

  // --- the walk on workers -----------------------------------------------------------------

  // A hub of points and lines (the lines numbered here) has its sections formatted by blocks on
  // workers once the precision is known. The walk parses the records on workers, where their
  // values are held and the INFO field values of their rows laid out (the rows found on this
  // thread, their texts read by the workers); the arcs, points, field values and precision are
  // taken in the order of the hub.
  int SectionWorkers() const {
    if (!direct_ || built_) return 0;
    for (const LayerEntry& l : in_->layers())
      if (l.kind != kKindPoint && l.kind != kKindLine && l.kind != kKindLineNoTable &&
          l.kind != kKindComposedLine)
        return 0;
    return FormattingWorkers(hubPath_);
  }
  // Points alone are parsed on workers only with threads to spare for both the parsing and
  // the formatting: with fewer, handing each point on costs more than parsing it here.
  static constexpr int kPointWalkThreads = 8;
  bool WalksOnWorkers() const {
    return ConversionThreads() >= kPointWalkThreads ||
           std::any_of(layers_.begin(), layers_.end(),
                       [](const LayerEntry& l) { return l.kind != kKindPoint; });
  }

  // The walk's outputs: the held values, and the field values of the feature's INFO record
  // (its length first), in the order of the features.
  static constexpr int kWalkHeld = 0;
  static constexpr int kWalkValues = 1;

  // What each thread that formats in the walk keeps from feature to feature.
  struct WalkScratch {
    std::vector<double> given, xy;
    RowScratch row;
  };

  class WalkFormatter : public FeatureFormatter {
   public:
    explicit WalkFormatter(const Exporter& e) : e_(e) {}
    void Format(const ExportFeature& feature, RecordView /*row*/, FeatureText& text) override {
      e_.FormatWalked(feature, scratch_, text);
    }

   private:
    const Exporter& e_;
    WalkScratch scratch_;
  };

  class WalkSteps : public FeatureSteps {
   public:
    explicit WalkSteps(Exporter& e) : e_(e) {}
    bool Prepare(const VctRecord& record, ExportFeature& feature) override {
      return e_.PrepareWalked(record, feature);
    }
    std::unique_ptr<FeatureFormatter> NewFormatter() const override {
      return std::make_unique<WalkFormatter>(e_);
    }
    void Commit(FeatureText& text, std::span<const ExportFeature> features) override {
      e_.CommitWalked(text, features);
    }

   private:
    Exporter& e_;
  };

  void WalkOnWorkers(int workers) {
    if (!work_) work_ = std::make_unique<TempDirectory>();
    // The field items of the AAT and PAT: their values do not hang on the precision.
    AddFieldItems(LayersOf({kKindPoint}), walkPointItems_);
    AddFieldItems(LayersOf({kKindLine, kKindLineNoTable, kKindComposedLine}), walkArcItems_);
    walkValues_ = true;
    {
      WalkSteps steps(*this);
      WalkFormatter own(*this);
      VctRecordStream records(*in_, true, true);
      FormatFeatures(records, steps, own, workers);
    }
    nodes_.Number();
    pointValues_.Close();
    arcValues_.Close();
  }

  // On the caller's thread, in the order of the hub: the line's nodes and the parts of a
  // composite line.
  bool PrepareWalked(const VctRecord& r, ExportFeature& f) {
    if (++seen_ % 1024 == 0) AdvanceProgress();
    maxId_ = std::max(maxId_, r.id);
    if (r.layer < 0) return false;
    if (r.section == kSectionPolygon || r.section == kSectionAnnotation) throw WalksAlone{};
    if (r.section != kSectionPoint && r.section != kSectionLine) return false;
    // The feature is the workers' memory: it is written here only where it must be.
    if (walkValues_) {
      // A row that cannot be read is met again, in its place, by the lookups of the tables.
      try {
        FindRowText(*in_, in_->layers()[r.layer], r.id, f);
      } catch (...) {
        walkValues_ = false;
      }
    }
    if (r.section == kSectionLine) {
      long nodes[2];
      NumberNodes(r, nodes[0], nodes[1]);
      if (r.lineType == 100) {
        f.parts.Clear();
        unknown_.parts += ResolveCompositeLine(r.arcIds, lookup_, f.parts);
      }
      std::lock_guard<std::mutex> lock(walkMutex_);
      walkNodes_.push_back(nodes[0]);
      walkNodes_.push_back(nodes[1]);
    }
    return true;
  }

  // On a worker: the held values, x and y of a point; for a line its count of values, whether
  // they all keep single precision, its box and length, then its points as the work file holds
  // them. What AddArc works out from the points is worked out here, off the commit's turn.
  void FormatWalked(const ExportFeature& f, WalkScratch& scratch, FeatureText& text) const {
    const VctRecord& r = f.record;
    std::string& values = text.To(kWalkValues);
    const std::size_t valuesAt = values.size();
    values.resize(valuesAt + 4);
    AppendFieldValues(r.section == kSectionPoint ? walkPointItems_ : walkArcItems_, 0, r.layer,
                      f.hasRow, f.rowText, scratch.row, values);
    StoreU32Le(reinterpret_cast<unsigned char*>(values.data() + valuesAt),
               static_cast<std::uint32_t>(values.size() - valuesAt - 4));
    std::string& held = text.To(kWalkHeld);
    if (r.section == kSectionPoint) {
      const double x = Held(r.x), y = Held(r.y);
      const std::size_t at = held.size();
      held.resize(at + kWalkedPointBytes);
      auto* out = reinterpret_cast<unsigned char*>(held.data() + at);
      StoreF64Le(out, x);
      StoreF64Le(out + 8, y);
      out[16] = !DoubleSeen() && e00::KeepsSinglePrecision(x) && e00::KeepsSinglePrecision(y);
      return;
    }
    std::vector<double>& xy = scratch.xy;
    xy.clear();
    if (r.lineType == 100) {
      JoinParts(f.parts, xy);
    } else {
      HeldPoints(r.coords, scratch.given);
      AppendCurvePoints(r.lineType, scratch.given, xy);
    }
    const std::size_t n = xy.size() / 2;
    Box box;
    double length = 0;
    bool single = !DoubleSeen();
    for (std::size_t i = 0; i < n; ++i) {
      const double x = xy[2 * i], y = xy[2 * i + 1];
      box.Extend(x, y);
      if (single && (!e00::KeepsSinglePrecision(x) || !e00::KeepsSinglePrecision(y)))
        single = false;
      if (i + 1 < n) length += std::hypot(xy[2 * i + 2] - x, xy[2 * i + 3] - y);
    }
    const std::size_t at = held.size();
    held.resize(at + kWalkedLineBytes + 8 * xy.size());
    auto* out = reinterpret_cast<unsigned char*>(held.data() + at);
    StoreU64Le(out, xy.size());
    StoreU64Le(out + 8, single ? 1 : 0);
    const double measures[] = {box.minX, box.minY, box.maxX, box.maxY, length};
    for (std::size_t i = 0; i < 5; ++i) StoreF64Le(out + 16 + 8 * i, measures[i]);
    out += kWalkedLineBytes;
    for (std::size_t i = 0; i < xy.size(); ++i) StoreF64Le(out + 8 * i, xy[i]);
  }
  // Count, precision, box and length in front of a walked line's points.
  static constexpr std::size_t kWalkedLineBytes = 56;
  // A walked point: x, y and whether both keep single precision.
  static constexpr std::size_t kWalkedPointBytes = 17;
  // Once a feature committed needs double precision the export has it: the features after it
  // need not be asked.
  bool DoubleSeen() const { return doubleSeen_.load(std::memory_order_relaxed); }

  // In the order of the hub, on any thread: what Gather takes of each point and line.
  void CommitWalked(FeatureText& text, std::span<const ExportFeature> features) {
    const std::string& held = text.To(kWalkHeld);
    const auto* b = reinterpret_cast<const unsigned char*>(held.data());
    std::size_t at = 0;
    const std::string& values = text.To(kWalkValues);
    std::size_t valuesAt = 0;
    for (const ExportFeature& f : features) {
      const std::size_t length =
          4 + LoadU32Le(reinterpret_cast<const unsigned char*>(values.data() + valuesAt));
      OutputFile& to = f.record.section == kSectionPoint ? pointValues_ : arcValues_;
      if (!to.IsOpen())
        to.Open(WorkFile(f.record.section == kSectionPoint ? "points.values" : "arcs.values"));
      to.Write(values.data() + valuesAt, length);
      valuesAt += length;
    }
    std::size_t lines = 0;
    for (const ExportFeature& f : features)
      if (f.record.section == kSectionLine) ++lines;
    std::vector<long>& nodes = committedNodes_;
    nodes.clear();
    if (lines > 0) {
      std::lock_guard<std::mutex> lock(walkMutex_);
      nodes.assign(walkNodes_.begin(), walkNodes_.begin() + static_cast<long>(2 * lines));
      walkNodes_.erase(walkNodes_.begin(), walkNodes_.begin() + static_cast<long>(2 * lines));
    }
    std::size_t line = 0;
    for (const ExportFeature& f : features) {
      const VctRecord& r = f.record;
      if (r.section == kSectionPoint) {
        const double x = LoadF64Le(b + at), y = LoadF64Le(b + at + 8);
        if (b[at + 16] == 0) doublePrecision_ = true;
        at += kWalkedPointBytes;
        points_.Add(*work_, {r.id, r.layer, x, y});
        extent_.Extend(x, y);
        continue;
      }
      const auto values = static_cast<std::size_t>(LoadU64Le(b + at));
      if (LoadU64Le(b + at + 8) == 0) doublePrecision_ = true;
      Arc arc;
      arc.box.minX = LoadF64Le(b + at + 16);
      arc.box.minY = LoadF64Le(b + at + 24);
      arc.box.maxX = LoadF64Le(b + at + 32);
      arc.box.maxY = LoadF64Le(b + at + 40);
      arc.length = LoadF64Le(b + at + 48);
      at += kWalkedLineBytes;
      // The points as the work file holds them already.
      SpillBytes(b + at, 8 * values);
      at += 8 * values;
      arc.pointCount = values / 2;
      if (arc.pointCount > 0) {
        extent_.Extend(arc.box.minX, arc.box.minY);
        extent_.Extend(arc.box.maxX, arc.box.maxY);
      }
      arc.fromNode = nodes[2 * line];
      arc.toNode = nodes[2 * line + 1];
      ++line;
      arc.id = r.id;
      arc.layer = r.layer;
      // No polygon names an arc here: nothing is looked up, all is written in order.
      arcFile_.Add(*work_, arc);
    }
    if (doublePrecision_) doubleSeen_.store(true, std::memory_order_relaxed);
  }

  // --- topology built here ------------------------------------------------------------------

  // A polygon layer's graph and the line layer its arcs go into, as the builder makes them.
  struct GraphLayer {
    int polygonLayer = -1;
    int arcLayer = -1;  // into layers_
    // E00 reports no overlaps.
    PolygonGraph graph{PolygonGraph::kSortBytes, PolygonGraph::Overlaps::kSkip};
  };

  std::string WorkFile(const std::string& name) const { return work_->File(name); }

  // Closes a work file, made empty when nothing was written, and gives back its buffer.
  void CloseWork(std::optional<OutputFile>& file, const char* name) {
    if (!file) file.emplace(WorkFile(name));
    file->Close();
    file.reset();
  }

  void SortByKey(const std::string& from, const std::string& to, std::size_t size) {
    SortRecordFileByKey(from, to, size, kSortBytes / size);
    RemoveFile(from);
  }

  void AddToGraph() {
    const VctRecord& r = record_;
    auto [it, fresh] = graphOf_.emplace(r.layer, static_cast<int>(graphs_.size()));
    const int g = it->second;
    if (fresh) {
      graphs_.push_back(std::make_unique<GraphLayer>());
      graphs_.back()->polygonLayer = r.layer;
    }
    graphs_[g]->graph.AddPolygon(r.rings, in_->header().dim);
    if (!builtOut_) {
      builtOut_.emplace(WorkFile("polygons.rec"));
      idsOut_.emplace(WorkFile("ids"));
    }
    unsigned char b[kBuiltBytes];
    StoreU32Le(b, static_cast<std::uint32_t>(g));
    StoreU32Le(b + 4, static_cast<std::uint32_t>(r.layer));
    StoreU64Le(b + 8, Signed(r.id));
    StoreF64Le(b + 16, r.x);
    StoreF64Le(b + 24, r.y);
    builtOut_->Write(b, kBuiltBytes);
    WritePair(*idsOut_, Signed(r.id), builtCount_);
    ++builtCount_;
  }

  // A polygon's E00 number is that of the first polygon in the file with its id (the polygons
  // are numbered from 2 in file order): each graph gets a work file of its polygons' numbers in
  // their order in the graph.
  void NumberBuiltPolygons() {
    SortByKey(WorkFile("ids"), WorkFile("ids.sorted"), kPair);
    {
      OutputFile firsts(WorkFile("firsts"));
      WorkReader in(WorkFile("ids.sorted"));
      std::uint64_t id = 0, first = 0;
      for (std::size_t i = 0; i < builtCount_; ++i) {
        const unsigned char* r = in.Take(kPair);
        if (i == 0 || LoadU64Le(r) != id) first = LoadU64Le(r + 8);
        id = LoadU64Le(r);
        WritePair(firsts, LoadU64Le(r + 8), first);
      }
      firsts.Close();
    }
    RemoveFile(WorkFile("ids.sorted"));
    SortByKey(WorkFile("firsts"), WorkFile("firsts.sorted"), kPair);
    std::vector<std::unique_ptr<OutputFile>> numbers;
    for (std::size_t g = 0; g < graphs_.size(); ++g)
      numbers.push_back(std::make_unique<OutputFile>(WorkFile("numbers." + std::to_string(g))));
    WorkReader built(WorkFile("polygons.rec")), firsts(WorkFile("firsts.sorted"));
    unsigned char b[8];
    for (std::size_t i = 0; i < builtCount_; ++i) {
      const std::uint32_t g = LoadU32Le(built.Take(kBuiltBytes));
      StoreU64Le(b, 2 + LoadU64Le(firsts.Take(kPair) + 8));
      numbers.at(g)->Write(b, 8);
    }
    for (auto& out : numbers) out->Close();
    RemoveFile(WorkFile("firsts.sorted"));
  }

  // The arcs after the hub's own lines, then the polygons as their arc lists, as they would come
  // from the builder's hub: its layers, ids, node numbers and the values it holds. All of it goes
  // to work files: the arcs with the graph's sides (their numbers are looked up by a sort of the
  // sides), the polygons' arc lists and, per entry of a list, a request for the arc.
  void TakeBuiltTopology() {
    std::unordered_set<std::string> taken;
    for (const LayerEntry& l : in_->layers()) {
      taken.insert(gbk::FoldCase(l.code));
      taken.insert(gbk::FoldCase(l.name));
      taken.insert(gbk::FoldCase(l.tableName));
    }
    for (auto& g : graphs_) {
      layers_[g->polygonLayer].topology = 2;
      LayerEntry e;
      e.code = ArcLayerCode(in_->layers()[g->polygonLayer].code, taken);
      e.name = e.code;
      e.tableName = e.code;
      e.kind = kKindLine;
      g->arcLayer = static_cast<int>(layers_.size());
      layers_.push_back(LayerAsBuilt(e));
    }
    CloseWork(builtOut_, "polygons.rec");
    CloseWork(idsOut_, "ids");
    NumberBuiltPolygons();
    for (auto& g : graphs_) g->graph.Build();
    long nextId = maxId_ + 1;
    std::vector<std::size_t> firstArcs;
    OutputFile sides(WorkFile("sides"));
    for (std::size_t gi = 0; gi < graphs_.size(); ++gi) {
      GraphLayer& g = *graphs_[gi];
      PolygonGraph& graph = g.graph;
      // Arc k of the graph is E00 arc first + k + 1: the polygons name them by that number.
      firstArcs.push_back(arcTotal_);
      const std::string asks = WorkFile("asks"), asksSorted = WorkFile("asks.sorted");
      {
        OutputFile out(asks);
        std::uint32_t left = 0, right = 0;
        // With workers the arcs' points are held and measured there, and filed in turn.
        std::optional<BuiltArcFiling> filing;
        std::optional<RecordsInTurn<BuiltArc, MeasureBuiltArc, BuiltArcFiling>> measured;
        if (builtWorkers_ > 0) {
          doubleSeen_ = doublePrecision_;
          filing.emplace(*this);
          measured.emplace(builtWorkers_, *filing, MeasureBuiltArc{this});
        }
        for (std::size_t k = 0; graph.NextArc(xy_, left, right); ++k) {
          Arc arc;
          arc.id = nextId + static_cast<long>(k);
          arc.layer = g.arcLayer;
          arc.fromNode = NodeOf(xy_[0], xy_[1]);
          arc.toNode = NodeOf(xy_[xy_.size() - 2], xy_.back());
          // By the polygon in the graph: arc and side.
          if (left != PolygonGraph::kOutside) WritePair(out, left - 1, 2 * arcTotal_);
          if (right != PolygonGraph::kOutside) WritePair(out, right - 1, 2 * arcTotal_ + 1);
          if (measured) {
            if (!haveOrigin_) {
              originX_ = Held(xy_[0]);
              originY_ = Held(xy_[1]);
              haveOrigin_ = true;
            }
            BuiltArc& t = measured->Next();
            t.arc = arc;
            t.xy.swap(xy_);
            measured->Weigh(t.xy.size());
            ++arcTotal_;
            continue;
          }
          for (double& v : xy_) v = Held(v);
          AddArc(arc, /*named=*/false);
        }
        if (measured) measured->Finish();
        out.Close();
      }
      SortByKey(asks, asksSorted, kPair);
      {
        WorkReader in(asksSorted), numbers(WorkFile("numbers." + std::to_string(gi)));
        std::uint64_t polygon = 0, number = LoadU64Le(numbers.Take(8));
        while (const unsigned char* r = in.Peek(kPair)) {
          const std::uint64_t want = LoadU64Le(r), key = LoadU64Le(r + 8);
          in.Take(kPair);
          for (; polygon < want; ++polygon) number = LoadU64Le(numbers.Take(8));
          WritePair(sides, key, number);
        }
      }
      RemoveFile(asksSorted);
      RemoveFile(WorkFile("numbers." + std::to_string(gi)));
      nextId += static_cast<long>(graph.arcCount());
    }
    sides.Close();
    SortByKey(WorkFile("sides"), WorkFile("sides.sorted"), kPair);
    OutputFile entries(WorkFile("entries")), entryAsks(WorkFile("entry.asks"));
    WorkReader built(WorkFile("polygons.rec"));
    std::uint64_t seq = 0;
    unsigned char b[8];
    for (std::size_t i = 0; i < builtCount_; ++i) {
      const std::uint32_t g = LoadU32Le(built.Take(kBuiltBytes));
      graphs_[g]->graph.NextPolygonArcs(ringArcs_);
      const long first = static_cast<long>(firstArcs[g]);
      StoreU32Le(b, static_cast<std::uint32_t>(ringArcs_.size()));
      entries.Write(b, 4);
      for (long n : ringArcs_) {
        const long v = n == 0 ? 0 : (n > 0 ? 1 : -1) * (first + std::labs(n));
        StoreU64Le(b, Signed(v));
        entries.Write(b, 8);
        if (v != 0) WritePair(entryAsks, static_cast<std::uint64_t>(std::labs(v)), seq++);
      }
    }
    entries.Close();
    entryAsks.Close();
    graphs_.clear();
  }

  // An arc of the graph as it comes out, its points as the graph gives them.
  struct BuiltArc {
    Arc arc;
    std::vector<double> xy;
  };
  // On a worker: what AddArc works out for a built arc, as its work-file record, a word for
  // whether its points keep single precision, then the points as held.
  struct MeasureBuiltArc {
    const Exporter* e;
    void operator()(const BuiltArc& t, std::string& text) const {
      Arc a = t.arc;
      const std::vector<double>& given = t.xy;
      const std::size_t n = given.size() / 2;
      const std::size_t at = text.size();
      text.resize(at + kArcBytes + 8 + 8 * given.size());
      auto* b = reinterpret_cast<unsigned char*>(text.data() + at);
      unsigned char* points = b + kArcBytes + 8;
      // Once any arc needs double precision no other one is asked: the layout is one for all.
      bool single = !e->doubleSeen_.load(std::memory_order_relaxed);
      const double ox = e->originX_, oy = e->originY_;
      double x = 0, y = 0;
      if (n > 0) {
        x = e->Held(given[0]);
        y = e->Held(given[1]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        a.box.Extend(x, y);
        if (single && (!e00::KeepsSinglePrecision(x) || !e00::KeepsSinglePrecision(y)))
          single = false;
        StoreF64Le(points + 16 * i, x);
        StoreF64Le(points + 16 * i + 8, y);
        if (i + 1 < n) {
          const double x2 = e->Held(given[2 * i + 2]), y2 = e->Held(given[2 * i + 3]);
          a.length += std::hypot(x2 - x, y2 - y);
          a.twiceArea += (x - ox) * (y2 - oy) - (x2 - ox) * (y - oy);
          x = x2;
          y = y2;
        }
      }
      if (!single) e->doubleSeen_.store(true, std::memory_order_relaxed);
      a.pointCount = n;
      if (n > 0) {
        a.x0 = LoadF64Le(points);
        a.y0 = LoadF64Le(points + 8);
        a.x1 = x;
        a.y1 = y;
      }
      StoreArc(b, a);
      StoreU64Le(b + kArcBytes, single ? 1 : 0);
    }
  };
  // In turn: the measured arcs to the work files, their precision and extent taken.
  struct BuiltArcFiling {
    explicit BuiltArcFiling(Exporter& exporter) : e(exporter) {}
    Exporter& e;
    void Write(std::string_view text) {
      const auto* b = reinterpret_cast<const unsigned char*>(text.data());
      if (!e.arcsOut_) e.arcsOut_.emplace(e.WorkFile("arcs.raw"));
      for (std::size_t at = 0; at < text.size();) {
        const Arc a = LoadArc(b + at);
        e.arcsOut_->Write(b + at, kArcBytes);
        if (LoadU64Le(b + at + kArcBytes) == 0) e.doublePrecision_ = true;
        at += kArcBytes + 8;
        e.SpillBytes(b + at, 16 * a.pointCount);
        at += 16 * a.pointCount;
        if (a.pointCount > 0) {
          e.extent_.Extend(a.box.minX, a.box.minY);
          e.extent_.Extend(a.box.maxX, a.box.maxY);
        }
      }
    }
  };

  // Once the nodes are numbered: the arcs with their node and polygon numbers, and each entry of
  // the polygons' lists with its arc, in the order of the lists.
  void FinishBuiltArcs() {
    CloseWork(arcsOut_, "arcs.raw");
    {
      WorkReader raw(WorkFile("arcs.raw")), sides(WorkFile("sides.sorted"));
      OutputFile out(WorkFile("arcs.final"));
      unsigned char b[kArcBytes];
      for (std::uint64_t i = 0; i < arcTotal_; ++i) {
        Arc a = LoadArc(raw.Take(kArcBytes));
        a.fromNode = NodeNumber(a.fromNode);
        a.toNode = NodeNumber(a.toNode);
        long number[2] = {1, 1};  // the outside
        for (int side = 0; side < 2; ++side) {
          const unsigned char* r = sides.Peek(kPair);
          if (r != nullptr && LoadU64Le(r) == 2 * i + static_cast<std::uint64_t>(side)) {
            number[side] = SignedAt(r + 8);
            sides.Take(kPair);
          }
        }
        a.left = number[0];
        a.right = number[1];
        StoreArc(b, a);
        out.Write(b, kArcBytes);
      }
      out.Close();
    }
    RemoveFile(WorkFile("arcs.raw"));
    RemoveFile(WorkFile("sides.sorted"));
    SortByKey(WorkFile("entry.asks"), WorkFile("entry.asks.sorted"), kPair);
    {
      WorkReader asks(WorkFile("entry.asks.sorted")), arcs(WorkFile("arcs.final"));
      OutputFile out(WorkFile("entry.arcs"));
      unsigned char b[8 + kArcBytes];
      std::uint64_t read = 0;  // arcs read so far
      while (const unsigned char* r = asks.Peek(kPair)) {
        const std::uint64_t number = LoadU64Le(r), seq = LoadU64Le(r + 8);
        asks.Take(kPair);
        for (; read < number; ++read) std::memcpy(b + 8, arcs.Take(kArcBytes), kArcBytes);
        StoreU64Le(b, seq);
        out.Write(b, sizeof b);
      }
      out.Close();
    }
    RemoveFile(WorkFile("entry.asks.sorted"));
    SortByKey(WorkFile("entry.arcs"), WorkFile("entry.arcs.sorted"), 8 + kArcBytes);
  }

  // One built polygon's list into ringArcs_ and the arcs of its entries into entryArcs_.
  void ReadBuiltEntries(WorkReader& entries, WorkReader& entryArcs) {
    const std::uint32_t count = LoadU32Le(entries.Take(4));
    ringArcs_.clear();
    entryArcs_.clear();
    for (std::uint32_t k = 0; k < count; ++k) {
      const long v = SignedAt(entries.Take(8));
      ringArcs_.push_back(v);
      entryArcs_.push_back(v == 0 ? noArc_ : LoadArc(entryArcs.Take(8 + kArcBytes) + 8));
    }
  }

  // A value as a hub written by the topology builder would hold it.
  // The builder's hub refuses what is not finite; it is left to report that.
  double Held(double value) const {
    if (!direct_) return value;
    if (!std::isfinite(value)) throw NeedsBuiltTopology{};
    return e00::HeldBySixDecimals(value);
  }

  void HoldAnnotation(Annotation& a) const {
    if (!direct_) return;
    a.charWidth = Held(a.charWidth);
    a.charHeight = Held(a.charHeight);
    a.charSpacing = Held(a.charSpacing);
    for (double& v : a.anchors) v = Held(v);
  }

  // A ticket for the node at x, y: its number once all are known (NodeNumber).
  long NodeOf(double x, double y) { return nodes_.Add(x, y); }
  long NodeNumber(long ticket) { return ticket == 0 ? 0 : nodes_.NumberOf(ticket); }

  // The end nodes of a line as the topology builder numbers them: from its own points as the
  // hub gives them, or those of its first and last part.
  void NumberNodes(const VctRecord& r, long& fromNode, long& toNode) {
    fromNode = toNode = 0;
    if (r.lineType == 100) {
      auto end = [&](long signedId, bool start, long& node) {
        if (signedId == 0 || !in_->FindLine(signedId < 0 ? -signedId : signedId, line_) ||
            line_.lineType == 100)
          return false;
        GivenPoints(line_.coords, false);
        curve_.clear();
        AppendCurvePoints(line_.lineType, given_, curve_);
        if (curve_.size() < 2) return false;
        bool first = start == (signedId > 0);
        std::size_t i = first ? 0 : curve_.size() - 2;
        node = NodeOf(curve_[i], curve_[i + 1]);
        return true;
      };
      auto nonZero = [](long v) { return v != 0; };
      auto firstPart = std::find_if(r.arcIds.begin(), r.arcIds.end(), nonZero);
      auto lastPart = std::find_if(r.arcIds.rbegin(), r.arcIds.rend(), nonZero);
      if (firstPart != r.arcIds.end() && end(*firstPart, true, fromNode))
        end(*lastPart, false, toNode);
      return;
    }
    if (r.lineType < 2 || r.lineType > 4) {
      // A polyline's ends are its first and last given points: nothing to lay out.
      const std::size_t dim = static_cast<std::size_t>(std::max(2, in_->header().dim));
      if (r.coords.size() >= 2) {
        const std::size_t last = (r.coords.size() - 2) / dim * dim;
        fromNode = NodeOf(r.coords[0], r.coords[1]);
        toNode = NodeOf(r.coords[last], r.coords[last + 1]);
      }
      return;
    }
    GivenPoints(r.coords, false);
    curve_.clear();
    AppendCurvePoints(r.lineType, given_, curve_);
    if (curve_.size() >= 2) {
      fromNode = NodeOf(curve_[0], curve_[1]);
      toNode = NodeOf(curve_[curve_.size() - 2], curve_.back());
    }
  }

  // The arcs' points go to a work file as they are found, to be written from there once the
  // precision is known: the hub is not read and its numbers parsed a second time.
  void SpillPoints(const std::vector<double>& xy) {
    bytes_.resize(xy.size() * 8);
    for (std::size_t i = 0; i < xy.size(); ++i) StoreF64Le(bytes_.data() + 8 * i, xy[i]);
    SpillBytes(bytes_.data(), bytes_.size());
  }
  void SpillBytes(const unsigned char* bytes, std::size_t size) {
    if (!spill_.IsOpen()) {
      if (!work_) work_ = std::make_unique<TempDirectory>();
      spill_.Open(work_->File("arcs.bin"));
    }
    spill_.Write(bytes, size);
  }

  void GatherArc() {
    Arc arc;
    if (direct_) {
      NumberNodes(record_, arc.fromNode, arc.toNode);
    } else {
      arc.fromNode = record_.fromNode;
      arc.toNode = record_.toNode;
      arc.left = record_.leftPolygon;
      arc.right = record_.rightPolygon;
    }
    LinePoints(record_, xy_);
    arc.id = record_.id;
    arc.layer = record_.layer;
    AddArc(arc);
  }

  // An arc with its points in xy_. Polygons name it by its id, or by its number when it is not
  // `named` (an arc built here: no region polygon asks which polygons lines name either).
  void AddArc(Arc& arc, bool named = true) {
    SpillPoints(xy_);
    if (named && arc.left != 0) sideIds_.insert(arc.left);
    if (named && arc.right != 0) sideIds_.insert(arc.right);
    const std::size_t n = xy_.size() / 2;
    arc.pointCount = n;
    if (n > 0 && !haveOrigin_) {
      originX_ = xy_[0];
      originY_ = xy_[1];
      haveOrigin_ = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      double x = xy_[2 * i], y = xy_[2 * i + 1];
      arc.box.Extend(x, y);
      CheckPrecision(x, y);
      if (i + 1 < n) {
        double x2 = xy_[2 * i + 2], y2 = xy_[2 * i + 3];
        arc.length += std::hypot(x2 - x, y2 - y);
        // Taken about one origin for all arcs: projected coordinates would cancel out digits.
        arc.twiceArea += (x - originX_) * (y2 - originY_) - (x2 - originX_) * (y - originY_);
      }
    }
    if (n > 0) {
      arc.x0 = xy_[0];
      arc.y0 = xy_[1];
      arc.x1 = xy_[2 * n - 2];
      arc.y1 = xy_[2 * n - 1];
      extent_.Extend(arc.box.minX, arc.box.minY);
      extent_.Extend(arc.box.maxX, arc.box.maxY);
    }
    if (direct_ && !built_) {
      // No polygon names an arc: nothing is looked up, all is written in order.
      arcFile_.Add(*work_, arc);
      return;
    }
    if (built_) {
      // Polygons name arcs by number: they are found by sorts of the work files.
      if (!arcsOut_) arcsOut_.emplace(WorkFile("arcs.raw"));
      unsigned char b[kArcBytes];
      StoreArc(b, arc);
      arcsOut_->Write(b, kArcBytes);
      ++arcTotal_;
      return;
    }
    if (named) arcNumber_.emplace(arc.id, static_cast<long>(arcs_.size()) + 1);
    arcs_.push_back(arc);
  }

  void GatherPolygon() {
    Polygon p;
    p.id = record_.id;
    p.layer = record_.layer;
    p.labelX = record_.x;
    p.labelY = record_.y;
    p.firstArc = polygonArcs_.size();
    p.arcCount = record_.arcIds.size();
    polygonArcs_.insert(polygonArcs_.end(), record_.arcIds.begin(), record_.arcIds.end());
    AddPolygon(p);
  }

  void AddPolygon(const Polygon& p) {
    CheckPrecision(p.labelX, p.labelY);
    extent_.Extend(p.labelX, p.labelY);
    polygons_.push_back(p);
  }

  // The x, y points of a hub line: curves as polylines, a line made of other lines as their
  // points joined (the junction kept once).
  void LinePoints(const VctRecord& r, std::vector<double>& xy) {
    xy.clear();
    if (r.lineType == 100) {
      unknown_.parts += ResolveCompositeLine(r.arcIds, lookup_, parts_);
      JoinParts(parts_, xy);
      parts_.Clear();
      return;
    }
    AppendOwnPoints(r.lineType, r.coords, xy);
  }

  // The x, y of each point as the builder's hub would hold them, into `given`.
  void HeldPoints(const std::vector<double>& coords, std::vector<double>& given) const {
    const std::size_t dim = static_cast<std::size_t>(std::max(2, in_->header().dim));
    given.clear();
    for (std::size_t i = 0; i + 1 < coords.size(); i += dim) {
      given.push_back(Held(coords[i]));
      given.push_back(Held(coords[i + 1]));
    }
  }

  // The x, y of each point, as the hub holds them or as the builder's hub would.
  void GivenPoints(const std::vector<double>& coords, bool held) {
    const std::size_t dim = static_cast<std::size_t>(std::max(2, in_->header().dim));
    given_.clear();
    for (std::size_t i = 0; i + 1 < coords.size(); i += dim) {
      given_.push_back(held ? Held(coords[i]) : coords[i]);
      given_.push_back(held ? Held(coords[i + 1]) : coords[i + 1]);
    }
  }

  void AppendOwnPoints(int lineType, const std::vector<double>& coords, std::vector<double>& xy) {
    GivenPoints(coords, true);
    AppendCurvePoints(lineType, given_, xy);
  }

  bool AppendLine(long reference, std::vector<double>& xy) {
    if (!in_->FindLine(reference, line_) || line_.lineType == 100) return false;
    std::size_t start = xy.size();
    AppendOwnPoints(line_.lineType, line_.coords, xy);
    if (reference < 0 && xy.size() >= start + 4) {
      for (std::size_t a = start, b = xy.size() - 2; a < b; a += 2, b -= 2) {
        std::swap(xy[a], xy[b]);
        std::swap(xy[a + 1], xy[b + 1]);
      }
    }
    return true;
  }

  std::size_t ArcCount() const {
    if (built_) return static_cast<std::size_t>(arcTotal_);
    return direct_ ? arcFile_.size() : arcs_.size();
  }
  std::size_t PolygonCount() const { return built_ ? builtCount_ : polygons_.size(); }

  template <typename Visit>
  void ForEachArc(Visit&& visit) {
    if (direct_ && !built_) {
      arcFile_.ForEach([&](std::size_t i, Arc& a) {
        a.fromNode = NodeNumber(a.fromNode);
        a.toNode = NodeNumber(a.toNode);
        visit(i, a);
      });
      return;
    }
    if (built_) {
      if (arcTotal_ == 0) return;
      WorkReader in(WorkFile("arcs.final"));
      for (std::size_t i = 0; i < arcTotal_; ++i) {
        const Arc a = LoadArc(in.Take(kArcBytes));
        visit(i, a);
      }
      return;
    }
    for (std::size_t i = 0; i < arcs_.size(); ++i) visit(i, arcs_[i]);
  }

  // --- topology -----------------------------------------------------------------------------

  long PolygonNumber(long side) {
    if (side == 0) return 1;
    auto it = polygonNumber_.find(side);
    if (it != polygonNumber_.end()) return it->second;
    ++strayPolygons_;
    return 1;
  }

  bool IsRegionLayer(int layer) const {
    const LayerEntry& l = layers_[layer];
    return l.kind == kKindPolygon && l.topology == 0;
  }

  // The polygons, numbered in file order, with their boxes, perimeters and areas from their
  // arcs, to a work file; then the outside polygon.
  void ResolveBuilt() {
    numbered_ = static_cast<long>(builtCount_);
    {
      WorkReader built(WorkFile("polygons.rec")), entries(WorkFile("entries"));
      WorkReader entryArcs(WorkFile("entry.arcs.sorted"));
      OutputFile out(WorkFile("polygons.sum"));
      unsigned char b[kSummaryBytes];
      for (std::size_t i = 0; i < builtCount_; ++i) {
        const unsigned char* r = built.Take(kBuiltBytes);
        Polygon p;
        p.number = static_cast<long>(i) + 2;
        p.layer = static_cast<int>(LoadU32Le(r + 4));
        p.id = SignedAt(r + 8);
        p.labelX = Held(LoadF64Le(r + 16));
        p.labelY = Held(LoadF64Le(r + 24));
        CheckPrecision(p.labelX, p.labelY);
        extent_.Extend(p.labelX, p.labelY);
        ReadBuiltEntries(entries, entryArcs);
        p.arcCount = ringArcs_.size();
        MeasurePolygon(p, ringArcs_, [&](std::size_t k) -> const Arc& { return entryArcs_[k]; });
        totalArea_ += p.area;
        StoreSummary(b, p);
        out.Write(b, kSummaryBytes);
      }
      out.Close();
    }
    BuildBuiltUniverse();
  }

  // BuildUniverse on the arcs in their work file: the boundary's ends are held in memory, four
  // bytes each, its entries go to a work file and are put in the order of the rings by a sort.
  void BuildBuiltUniverse() {
    std::vector<std::uint32_t> startOf, endOf;
    {
      WorkReader arcs(WorkFile("arcs.final"));
      OutputFile boundary(WorkFile("boundary"));
      unsigned char b[64];
      auto node = [&](long n) {
        if (n < 0 || n >= 0xFFFFFFFFL)
          throw FormatError(hubPath_, 0, "too many nodes for the outside polygon");
        return static_cast<std::uint32_t>(n);
      };
      for (std::uint64_t i = 0; i < arcTotal_; ++i) {
        const Arc a = LoadArc(arcs.Take(kArcBytes));
        if ((a.left == 1) == (a.right == 1)) continue;
        const long number = static_cast<long>(i) + 1;
        const long v = a.right == 1 ? number : -number;
        startOf.push_back(node(v > 0 ? a.fromNode : a.toNode));
        endOf.push_back(node(v > 0 ? a.toNode : a.fromNode));
        // The entry as PAL lists it, its length and box.
        StoreU64Le(b, Signed(v));
        StoreU64Le(b + 8, Signed(v > 0 ? a.fromNode : a.toNode));
        StoreU64Le(b + 16, Signed(v > 0 ? a.left : a.right));
        StoreF64Le(b + 24, a.length);
        StoreF64Le(b + 32, a.box.minX);
        StoreF64Le(b + 40, a.box.minY);
        StoreF64Le(b + 48, a.box.maxX);
        StoreF64Le(b + 56, a.box.maxY);
        boundary.Write(b, sizeof b);
      }
      boundary.Close();
    }
    const std::size_t n = startOf.size();
    std::uint32_t maxNode = 0;
    for (std::uint32_t v : startOf) maxNode = std::max(maxNode, v);
    const std::string order = WorkFile("universe.order"), joined = WorkFile("universe.joined");
    OutputFile out(joined);
    unsigned char b[8 + 64] = {};
    {
      OutputFile orderOut(order);
      std::uint64_t seq = 0;
      ChainRings(
          startOf, endOf, maxNode + 1, [&](std::size_t i) { WritePair(orderOut, i, seq++); },
          [&] {
            std::memset(b, 0, sizeof b);
            StoreU64Le(b, seq++);
            out.Write(b, sizeof b);
          });
      universeCount_ = seq;
      orderOut.Close();
    }
    std::vector<std::uint32_t>().swap(startOf);
    std::vector<std::uint32_t>().swap(endOf);
    SortByKey(order, order + ".sorted", kPair);
    {
      WorkReader in(order + ".sorted"), boundary(WorkFile("boundary"));
      for (std::size_t i = 0; i < n; ++i) {
        StoreU64Le(b, LoadU64Le(in.Take(kPair) + 8));
        std::memcpy(b + 8, boundary.Take(64), 64);
        out.Write(b, sizeof b);
      }
    }
    out.Close();
    RemoveFile(order + ".sorted");
    RemoveFile(WorkFile("boundary"));
    SortByKey(joined, WorkFile("universe"), sizeof b);
    WorkReader in(WorkFile("universe"));
    for (std::uint64_t k = 0; k < universeCount_; ++k) {
      const unsigned char* r = in.Take(sizeof b) + 8;
      if (LoadU64Le(r) == 0) continue;
      universeBox_.Extend(LoadF64Le(r + 32), LoadF64Le(r + 40));
      universeBox_.Extend(LoadF64Le(r + 48), LoadF64Le(r + 56));
      universePerimeter_ += LoadF64Le(r + 24);
    }
  }

  void Resolve() {
    if (built_) {
      ResolveBuilt();
      return;
    }
    // A polygon of a region subclass that no arc names is a region over other polygons, not a
    // polygon of its own; every other polygon is numbered in file order.
    long next = 2;
    for (Polygon& p : polygons_) {
      if (IsRegionLayer(p.layer) && !sideIds_.contains(p.id)) continue;
      p.number = next++;
      polygonNumber_.emplace(p.id, p.number);
    }
    numbered_ = next - 2;
    std::unordered_set<long>().swap(sideIds_);
    for (Arc& arc : arcs_) {
      arc.left = PolygonNumber(arc.left);
      arc.right = PolygonNumber(arc.right);
    }
    // Polygon entries become arc numbers; boxes, perimeters and areas come from the arcs.
    for (Polygon& p : polygons_) {
      const std::span<long> entries(polygonArcs_.data() + p.firstArc, p.arcCount);
      if (!built_) {
        for (long& v : entries) {
          if (v == 0) continue;
          auto it = arcNumber_.find(v < 0 ? -v : v);
          if (it == arcNumber_.end()) {
            throw FormatError(hubPath_, 0,
                              "polygon " + std::to_string(p.id) + " names line " +
                                  std::to_string(v < 0 ? -v : v) + ", which the hub does not hold");
          }
          v = v < 0 ? -it->second : it->second;
        }
      }
      MeasurePolygon(p, entries,
                     [&](std::size_t k) -> const Arc& { return arcs_[std::labs(entries[k]) - 1]; });
      if (p.number != 0) totalArea_ += p.area;
    }
    BuildUniverse();
  }

  // Twice the signed area of one ring of arc entries, closed from its last point to its first.
  // arcOf(k): the arc of the polygon's k-th entry; the ring's first is entry `at`.
  template <typename ArcOf>
  double RingTwiceArea(std::span<const long> ring, std::size_t at, ArcOf&& arcOf) const {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Arc& a = arcOf(at + i);
      sum += ring[i] > 0 ? a.twiceArea : -a.twiceArea;
      const Arc& b = arcOf(at + (i + 1) % ring.size());
      double ex = ring[i] > 0 ? a.x1 : a.x0, ey = ring[i] > 0 ? a.y1 : a.y0;
      double sx = ring[(i + 1) % ring.size()] > 0 ? b.x0 : b.x1;
      double sy = ring[(i + 1) % ring.size()] > 0 ? b.y0 : b.y1;
      // The step from one arc's end to the next one's start: nothing where they meet.
      sum += (ex - originX_) * (sy - originY_) - (sx - originX_) * (ey - originY_);
    }
    return sum;
  }

  // A polygon's box, perimeter and area from the arcs of its entries (0 ends a ring); arcOf(k):
  // the arc of entry k.
  template <typename ArcOf>
  void MeasurePolygon(Polygon& p, std::span<const long> entries, ArcOf&& arcOf) {
    long nonZero = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (entries[k] == 0) continue;
      const Arc& arc = arcOf(k);
      p.box.Extend(arc.box.minX, arc.box.minY);
      p.box.Extend(arc.box.maxX, arc.box.maxY);
      p.perimeter += arc.length;
      ++nonZero;
    }
    if (nonZero == 0)
      throw FormatError(hubPath_, 0, "polygon " + std::to_string(p.id) + " has no lines");
    p.area = PolygonArea(entries, arcOf);
  }

  // The area of a polygon: its outer rings less its holes, whatever way each ring runs. A ring
  // is a hole when an odd number of the polygon's other rings hold it.
  template <typename ArcOf>
  double PolygonArea(std::span<const long> arcs, ArcOf&& arcOf) {
    std::vector<std::span<const long>> rings;
    std::vector<std::size_t> starts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= arcs.size(); ++i) {
      if (i == arcs.size() || arcs[i] == 0) {
        if (i > begin) {
          rings.push_back(arcs.subspan(begin, i - begin));
          starts.push_back(begin);
        }
        begin = i + 1;
      }
    }
    if (rings.size() == 1) return std::fabs(RingTwiceArea(rings[0], starts[0], arcOf)) / 2;
    // Rings that run against the largest one are its holes. Only when all run the same way
    // (multi-part polygons, or data drawn without regard to direction) do the points decide.
    std::vector<double> signed_(rings.size());
    std::size_t largest = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
      signed_[r] = RingTwiceArea(rings[r], starts[r], arcOf) / 2;
      if (std::fabs(signed_[r]) > std::fabs(signed_[largest])) largest = r;
    }
    bool mixed = false;
    for (double a : signed_) mixed = mixed || (a < 0) != (signed_[largest] < 0);
    if (mixed) {
      double sum = 0;
      for (double a : signed_)
        sum += (a < 0) == (signed_[largest] < 0) ? std::fabs(a) : -std::fabs(a);
      return std::fabs(sum);
    }
    std::vector<std::vector<double>> points(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
      for (std::size_t k = 0; k < rings[r].size(); ++k) {
        const long v = rings[r][k];
        xy_.clear();
        if (AppendLine(v > 0 ? arcOf(starts[r] + k).id : -arcOf(starts[r] + k).id, xy_))
          points[r].insert(points[r].end(), xy_.begin(), xy_.end());
      }
    }
    double area = 0;
    for (std::size_t r = 0; r < rings.size(); ++r) {
      double a = std::fabs(signed_[r]);
      int holders = 0;
      if (points[r].size() >= 4) {
        // The middle of the ring's first segment: on no other ring where rings only touch.
        double x = (points[r][0] + points[r][2]) / 2, y = (points[r][1] + points[r][3]) / 2;
        for (std::size_t o = 0; o < rings.size(); ++o)
          if (o != r && Inside(points[o], x, y)) ++holders;
      }
      area += holders % 2 == 1 ? -a : a;
    }
    return std::fabs(area);
  }

  static bool Inside(const std::vector<double>& ring, double x, double y) {
    bool inside = false;
    const std::size_t n = ring.size() / 2;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
      double xi = ring[2 * i], yi = ring[2 * i + 1], xj = ring[2 * j], yj = ring[2 * j + 1];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  }

  // The outside polygon: the arcs with the outside on one side only, each run with the outside
  // on its right, chained end node to start node into rings, 0 between rings.
  void BuildUniverse() {
    std::vector<long> boundary;  // signed arc numbers
    for (std::size_t i = 0; i < arcs_.size(); ++i) {
      const Arc& a = arcs_[i];
      if ((a.left == 1) == (a.right == 1)) continue;
      long number = static_cast<long>(i) + 1;
      boundary.push_back(a.right == 1 ? number : -number);
    }
    auto startNode = [&](long v) { return v > 0 ? arcs_[v - 1].fromNode : arcs_[-v - 1].toNode; };
    auto endNode = [&](long v) { return v > 0 ? arcs_[v - 1].toNode : arcs_[-v - 1].fromNode; };
    // Nodes numbered densely in the order they start an entry; a node that starts none gets
    // the number past them.
    std::unordered_map<long, std::uint32_t> dense;
    std::vector<std::uint32_t> startOf, endOf;
    startOf.reserve(boundary.size());
    endOf.reserve(boundary.size());
    for (long v : boundary)
      startOf.push_back(
          dense.try_emplace(startNode(v), static_cast<std::uint32_t>(dense.size())).first->second);
    const auto nodes = static_cast<std::uint32_t>(dense.size());
    for (long v : boundary) {
      auto found = dense.find(endNode(v));
      endOf.push_back(found == dense.end() ? nodes : found->second);
    }
    ChainRings(
        startOf, endOf, nodes, [&](std::size_t i) { universe_.push_back(boundary[i]); },
        [&] { universe_.push_back(0); });
    for (long v : universe_) {
      if (v == 0) continue;
      const Arc& a = arcs_[std::labs(v) - 1];
      universeBox_.Extend(a.box.minX, a.box.minY);
      universeBox_.Extend(a.box.maxX, a.box.maxY);
      universePerimeter_ += a.length;
    }
  }

  // --- writing ------------------------------------------------------------------------------

  void AppendReal(std::string& out, double value) const {
    if (doublePrecision_) {
      e00::AppendDouble(out, value);
    } else {
      e00::AppendReal(out, value);
    }
  }
  int Flag() const { return doublePrecision_ ? 3 : 2; }

  void Line(std::string_view text) {
    out_->Write(text);
    out_->Put('\n');
  }
  void Printf(const char* format, auto... values) { out_->Write(StringPrintf(format, values...)); }

  // The name in the head line: the path's directory, name and extension in upper case.
  static std::string HeadName(const std::string& path) { return Upper(path); }

  void WriteHeadLine(const std::string& name) { Line("EXP  0 " + name); }

  void SectionHead(const char* name) { Printf("%3s%3d\n", name, Flag()); }

  void EndLine7() { Printf("%10d%10d%10d%10d%10d%10d%10d\n", -1, 0, 0, 0, 0, 0, 0); }

  // Consecutive records are read on without a seek.
  void SeekTo(const VctPosition& position) {
    VctPosition here = in_->Tell();
    if (here.offset != position.offset || here.section != position.section) in_->Seek(position);
  }

  // Arcs handed to a worker at once, or fewer with this many values.
  static constexpr std::size_t kArcRun = 64;
  static constexpr std::size_t kRunValues = 4096;

  void WriteArcs() {
    SectionHead("ARC");
    spill_.Close();
    BinaryInput points;
    if (!points.Open(spill_.path())) throw FileError(spill_.path() + ": cannot be read again");
    std::int64_t offset = 0;
    // The arc's points from the work file into xy.
    auto readPoints = [&](std::size_t n, std::vector<double>& xy) {
      bytes_.resize(16 * n);
      if (n > 0) points.Read(offset, bytes_.size(), bytes_.data());
      offset += static_cast<std::int64_t>(bytes_.size());
      xy.resize(2 * n);
      for (std::size_t k = 0; k < 2 * n; ++k) xy[k] = LoadF64Le(bytes_.data() + 8 * k);
    };
    if (const int workers = sectionWorkers_ > 0 ? sectionWorkers_ : builtWorkers_; workers > 0) {
      // Runs of arcs, their points as the work file holds them: the worker reads them.
      struct ArcRun {
        std::size_t first = 0;
        std::vector<Arc> arcs;
        std::string points;
      };
      auto section =
          MakeRecordsInTurn<ArcRun>(workers, *out_, [this](const ArcRun& t, std::string& text) {
            thread_local std::vector<double> xy;
            const auto* b = reinterpret_cast<const unsigned char*>(t.points.data());
            for (std::size_t k = 0; k < t.arcs.size(); ++k) {
              const Arc& a = t.arcs[k];
              xy.resize(2 * a.pointCount);
              for (double& v : xy) {
                v = LoadF64Le(b);
                b += 8;
              }
              AppendArc(text, static_cast<long>(t.first + k) + 1, a, xy);
            }
          });
      ArcRun* run = nullptr;
      std::size_t values = 0;
      ForEachArc([&](std::size_t i, const Arc& a) {
        if (run == nullptr) {
          run = &section.Next();
          run->first = i;
          run->arcs.clear();
          run->points.clear();
          values = 0;
        }
        run->arcs.push_back(a);
        const std::size_t at = run->points.size();
        run->points.resize(at + 16 * a.pointCount);
        if (a.pointCount > 0) points.Read(offset, 16 * a.pointCount, run->points.data() + at);
        offset += static_cast<std::int64_t>(16 * a.pointCount);
        values += 2 * a.pointCount;
        if (run->arcs.size() == kArcRun || values >= kRunValues) {
          section.Weigh(values);
          run = nullptr;
        }
        if (i % 1024 == 0) AdvanceProgress();
      });
      if (run != nullptr) section.Weigh(values);
      section.Finish();
    } else {
      ForEachArc([&](std::size_t i, const Arc& a) {
        readPoints(a.pointCount, xy_);
        buffer_.clear();
        AppendArc(buffer_, static_cast<long>(i) + 1, a, xy_);
        out_->Write(buffer_);
        if (i % 1024 == 0) AdvanceProgress();
      });
    }
    EndLine7();
  }

  char* PutReal(char* at, double value) const {
    return doublePrecision_ ? e00::PutDouble(at, value) : e00::PutReal(at, value);
  }

  // An ARC record: its numbers, then its points. Laid out in place, room made for the widest
  // fields and cut to what they took.
  void AppendArc(std::string& out, long number, const Arc& a, const std::vector<double>& xy) const {
    const std::size_t n = xy.size() / 2;
    const std::size_t at = out.size();
    out.resize(at + 7 * e00::kMaxField + 1 + n * (2 * e00::kMaxField + 1));
    char* p = out.data() + at;
    for (long v : {number, a.id, a.fromNode, a.toNode, a.left, a.right, static_cast<long>(n)})
      p = e00::PutInteger(p, v, 10);
    *p++ = '\n';
    p = doublePrecision_ ? PutPoints<true>(p, xy) : PutPoints<false>(p, xy);
    out.resize(static_cast<std::size_t>(p - out.data()));
  }

  // Single precision: two points a line; double precision: one.
  template <bool kDouble>
  static char* PutPoints(char* p, const std::vector<double>& xy) {
    const std::size_t n = xy.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      p = kDouble ? e00::PutDouble(p, xy[2 * i]) : e00::PutReal(p, xy[2 * i]);
      p = kDouble ? e00::PutDouble(p, xy[2 * i + 1]) : e00::PutReal(p, xy[2 * i + 1]);
      if (kDouble || i % 2 == 1 || i + 1 == n) *p++ = '\n';
    }
    return p;
  }

  // Both reals of a point, then an end of line.
  void PairLine(std::string& out, double x, double y) const {
    AppendReal(out, x);
    AppendReal(out, y);
    out += '\n';
  }

  void LabelRecord(long first, long second, double x, double y) {
    buffer_.clear();
    AppendLabel(buffer_, first, second, x, y);
    out_->Write(buffer_);
  }

  void AppendLabel(std::string& out, long first, long second, double x, double y) const {
    const std::size_t at = out.size();
    out.resize(at + 2 * e00::kMaxField + 3 * (2 * e00::kMaxField + 1));
    char* const start = out.data() + at;
    char* p = e00::PutInteger(start, first, 10);
    p = e00::PutInteger(p, second, 10);
    char* const pair = p;
    p = PutReal(p, x);
    p = PutReal(p, y);
    *p++ = '\n';
    // The label's box, collapsed to the point: the same two reals, twice.
    const auto length = static_cast<std::size_t>(p - pair);
    if (doublePrecision_) {
      std::memcpy(p, pair, length);
      std::memcpy(p + length, pair, length);
      p += 2 * length;
    } else {
      std::memcpy(p, pair, length - 1);
      std::memcpy(p + length - 1, pair, length);
      p += 2 * length - 1;
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
  }

  void LabelEnd() {
    buffer_.clear();
    e00::AppendInteger(buffer_, -1, 10);
    e00::AppendInteger(buffer_, 0, 10);
    PairLine(buffer_, 0, 0);
    out_->Write(buffer_);
  }

  // The polygons in file order, with their numbers, boxes, areas and perimeters.
  template <typename Visit>
  void ForEachPolygon(Visit&& visit) {
    if (!built_) {
      for (std::size_t i = 0; i < polygons_.size(); ++i) visit(i, polygons_[i]);
      return;
    }
    WorkReader in(WorkFile("polygons.sum"));
    for (std::size_t i = 0; i < builtCount_; ++i) visit(i, LoadSummary(in.Take(kSummaryBytes)));
  }

  void WriteLabelsOfPolygons() {
    SectionHead("LAB");
    long label = 0;
    if (builtWorkers_ > 0) {
      struct LabelText {
        long number = 0, polygon = 0;
        double x = 0, y = 0;
      };
      auto section = MakeRecordsInTurn<LabelText>(
          builtWorkers_, *out_, [this](const LabelText& t, std::string& text) {
            AppendLabel(text, t.number, t.polygon, t.x, t.y);
          });
      ForEachPolygon([&](std::size_t, const Polygon& p) {
        if (p.number == 0) return;
        LabelText& t = section.Next();
        t.number = ++label;
        t.polygon = p.number;
        t.x = p.labelX;
        t.y = p.labelY;
      });
      section.Finish();
    } else {
      ForEachPolygon([&](std::size_t, const Polygon& p) {
        if (p.number != 0) LabelRecord(++label, p.number, p.labelX, p.labelY);
      });
    }
    LabelEnd();
  }

  // Points handed to a worker at once, and what the text of each weighs (a label's text is some
  // 130 bytes in double precision).
  static constexpr std::size_t kPointRun = 128;
  static constexpr std::size_t kLabelWeight = 16;

  void WriteLabelsOfPoints() {
    SectionHead("LAB");
    if (sectionWorkers_ > 0) {
      // Runs of points as the work file holds them: this thread only copies their bytes.
      struct LabelRun {
        std::size_t first = 0, count = 0;
        std::string points;
      };
      auto section = MakeRecordsInTurn<LabelRun>(
          sectionWorkers_, *out_, [this](const LabelRun& t, std::string& text) {
            const auto* b = reinterpret_cast<const unsigned char*>(t.points.data());
            for (std::size_t k = 0; k < t.count; ++k) {
              const Point p = PointFile::Load(b + k * PointFile::kSize);
              const auto number = static_cast<long>(t.first + k) + 1;
              AppendLabel(text, number, number, p.x, p.y);
            }
          });
      points_.ForEachRun(
          kPointRun, [&](std::size_t first, std::size_t count, const unsigned char* b) {
            LabelRun& t = section.Next();
            t.first = first;
            t.count = count;
            t.points.assign(reinterpret_cast<const char*>(b), count * PointFile::kSize);
            section.Weigh(count * kLabelWeight);
          });
      section.Finish();
    } else {
      points_.ForEach([&](std::size_t i, const Point& p) {
        long k = static_cast<long>(i) + 1;
        LabelRecord(k, k, p.x, p.y);
      });
    }
    LabelEnd();
  }

  // PAL and RPL boxes: one line in single precision, two in double.
  void BoxRecord(std::size_t count, const Box& box) {
    buffer_.clear();
    AppendBox(buffer_, count, box);
    out_->Write(buffer_);
  }
  void AppendBox(std::string& out, std::size_t count, const Box& box) const {
    e00::AppendInteger(out, static_cast<long long>(count), 10);
    if (doublePrecision_) {
      PairLine(out, box.minX, box.minY);
    } else {
      AppendReal(out, box.minX);
      AppendReal(out, box.minY);
    }
    PairLine(out, box.maxX, box.maxY);
  }

  static constexpr std::size_t kFlushBytes = 64 * 1024;

  // Arc entries three numbers each, two entries a line.
  void TriplesBegin() {
    column_ = 0;
    buffer_.clear();
  }
  void Triple(long a, long b, long c) {
    e00::AppendInteger(buffer_, a, 10);
    e00::AppendInteger(buffer_, b, 10);
    e00::AppendInteger(buffer_, c, 10);
    if (++column_ % 2 != 0) return;
    buffer_ += '\n';
    // The outside polygon may list every arc: written on as it grows.
    if (buffer_.size() >= kFlushBytes) {
      out_->Write(buffer_);
      buffer_.clear();
    }
  }
  // An entry with the arc's node and polygon on the side the ring runs along.
  void Triple(long v, const Arc& a, bool withPolygons) {
    if (v == 0) {
      Triple(0, 0, 0);
    } else if (v > 0) {
      Triple(v, a.fromNode, withPolygons ? a.left : 0);
    } else {
      Triple(v, a.toNode, withPolygons ? a.right : 0);
    }
  }
  void TriplesEnd() {
    if (column_ % 2 == 1) buffer_ += '\n';
    out_->Write(buffer_);
  }

  void Triples(std::span<const long> entries, bool leadingZero, bool withPolygons) {
    TriplesBegin();
    if (leadingZero) Triple(0, 0, 0);
    for (long v : entries) Triple(v, v == 0 ? noArc_ : arcs_[std::labs(v) - 1], withPolygons);
    TriplesEnd();
  }

  void WritePal() {
    if (built_) {
      WriteBuiltPal();
      return;
    }
    SectionHead("PAL");
    BoxRecord(universe_.size() + 1, universeBox_.IsEmpty() ? extent_ : universeBox_);
    Triples(universe_, true, true);
    for (std::size_t i = 0; i < polygons_.size(); ++i) {
      const Polygon& p = polygons_[i];
      if (p.number == 0) continue;
      BoxRecord(p.arcCount, p.box);
      Triples(std::span<const long>(polygonArcs_.data() + p.firstArc, p.arcCount), false, true);
      if (i % 1024 == 0) AdvanceProgress();
    }
    EndLine7();
  }

  void WriteBuiltPal() {
    SectionHead("PAL");
    BoxRecord(static_cast<std::size_t>(universeCount_) + 1,
              universeBox_.IsEmpty() ? extent_ : universeBox_);
    TriplesBegin();
    Triple(0, 0, 0);
    if (universeCount_ > 0) {
      WorkReader in(WorkFile("universe"));
      for (std::uint64_t k = 0; k < universeCount_; ++k) {
        const unsigned char* r = in.Take(72) + 8;
        Triple(SignedAt(r), SignedAt(r + 8), SignedAt(r + 16));
      }
    }
    TriplesEnd();
    WorkReader entries(WorkFile("entries")), entryArcs(WorkFile("entry.arcs.sorted"));
    if (builtWorkers_ > 0) {
      // A polygon's record: its box, then its entries, three numbers each.
      struct PalText {
        std::size_t count = 0;
        Box box;
        std::vector<long> triples;
      };
      auto section = MakeRecordsInTurn<PalText>(
          builtWorkers_, *out_, [this](const PalText& t, std::string& text) {
            AppendBox(text, t.count, t.box);
            const std::size_t n = t.triples.size() / 3;
            for (std::size_t k = 0; k < n; ++k) {
              for (std::size_t j = 0; j < 3; ++j)
                e00::AppendInteger(text, t.triples[3 * k + j], 10);
              if (k % 2 == 1 || k + 1 == n) text += '\n';
            }
          });
      ForEachPolygon([&](std::size_t i, const Polygon& p) {
        ReadBuiltEntries(entries, entryArcs);
        PalText& t = section.Next();
        t.count = p.arcCount;
        t.box = p.box;
        t.triples.clear();
        for (std::size_t k = 0; k < ringArcs_.size(); ++k) {
          const long v = ringArcs_[k];
          const Arc& a = entryArcs_[k];
          const long triple[3] = {v, v == 0 ? 0 : (v > 0 ? a.fromNode : a.toNode),
                                  v == 0 ? 0 : (v > 0 ? a.left : a.right)};
          t.triples.insert(t.triples.end(), triple, triple + 3);
        }
        section.Weigh(t.triples.size());
        if (i % 1024 == 0) AdvanceProgress();
      });
      section.Finish();
      EndLine7();
      return;
    }
    ForEachPolygon([&](std::size_t i, const Polygon& p) {
      ReadBuiltEntries(entries, entryArcs);
      BoxRecord(p.arcCount, p.box);
      TriplesBegin();
      for (std::size_t k = 0; k < ringArcs_.size(); ++k) Triple(ringArcs_[k], entryArcs_[k], true);
      TriplesEnd();
      if (i % 1024 == 0) AdvanceProgress();
    });
    EndLine7();
  }

  // Region subclasses: each polygon of a polygon layer whose topology value is 0 is one region
  // of the subclass named after the layer.
  void WriteRegions() {
    std::vector<int> subclasses = RegionLayers();
    SectionHead("RXP");
    for (int layer : subclasses) {
      Line(SubclassName(layer));
      long region = 0;
      for (const Polygon& p : polygons_) {
        if (p.layer != layer) continue;
        ++region;
        buffer_.clear();
        for (long polygon : CollectRegionPolygons(p)) AppendIntegers(buffer_, {region, polygon});
        out_->Write(buffer_);
      }
      Printf("%10d%10d\n", -1, 0);
    }
    Line("JABBERWOCKY");
    SectionHead("RPL");
    for (int layer : subclasses) {
      Line(SubclassName(layer));
      for (const Polygon& p : polygons_) {
        if (p.layer != layer) continue;
        BoxRecord(p.arcCount, p.box);
        Triples(std::span<const long>(polygonArcs_.data() + p.firstArc, p.arcCount), false, false);
      }
      EndLine7();
    }
    Line("JABBERWOCKY");
  }

  // The polygons of a region: those reachable from the polygon's inner sides without crossing
  // one of its own arcs, in the order they are found (depth first, each polygon's arcs in file
  // order, the scan of a polygon going on with that polygon after each descent).
  std::vector<long> CollectRegionPolygons(const Polygon& p) {
    if (sidesOf_.empty()) {
      sidesOf_.resize(static_cast<std::size_t>(numbered_) + 2);
      for (std::size_t i = 0; i < arcs_.size(); ++i) {
        sidesOf_[arcs_[i].left].push_back(i);
        if (arcs_[i].right != arcs_[i].left) sidesOf_[arcs_[i].right].push_back(i);
      }
    }
    std::span<const long> entries(polygonArcs_.data() + p.firstArc, p.arcCount);
    regionArcs_.clear();
    std::vector<long> result;
    std::unordered_set<long> found;
    for (long v : entries) {
      if (v == 0) continue;
      regionArcs_.insert(std::labs(v) - 1);
      long inner = v > 0 ? arcs_[v - 1].right : arcs_[-v - 1].left;
      if (found.insert(inner).second) result.push_back(inner);
    }
    struct Frame {
      long polygon;
      std::size_t next;
    };
    std::vector<Frame> stack;
    for (long v : entries) {
      if (v == 0) continue;
      stack.push_back({v > 0 ? arcs_[v - 1].right : arcs_[-v - 1].left, 0});
      while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::vector<std::size_t>& sides = sidesOf_[frame.polygon];
        if (frame.next == sides.size()) {
          stack.pop_back();
          continue;
        }
        std::size_t index = sides[frame.next++];
        if (!regionArcs_.insert(index).second) continue;
        const Arc& arc = arcs_[index];
        long across = arc.left == frame.polygon ? arc.right : arc.left;
        if (found.insert(across).second) {
          result.push_back(across);
          stack.push_back({across, 0});
        }
      }
    }
    return result;
  }

  std::vector<int> RegionLayers() const {
    std::vector<int> result;
    const auto& layers = layers_;
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (layers[i].kind == kKindPolygon && layers[i].topology == 0)
        result.push_back(static_cast<int>(i));
    return result;
  }

  std::string SubclassName(int layer) const {
    const LayerEntry& l = layers_[layer];
    return CoverName(l.code.empty() ? l.name : l.code, 16);
  }

  void WriteTexts() {
    SectionHead("TX7");
    const auto& layers = layers_;
    for (std::size_t layer = 0; layer < layers.size(); ++layer) {
      if (layers[layer].kind != kKindAnnotation && layers[layer].kind != kKindAnnotationNoTable)
        continue;
      Line(SubclassName(static_cast<int>(layer)));
      long number = 0;
      for (const Text& t : texts_) {
        if (t.layer != static_cast<int>(layer)) continue;
        SeekTo(t.position);
        if (!in_->Next(record_, true)) throw FormatError(hubPath_, 0, "a text moved while read");
        HoldAnnotation(record_.annotation);
        WriteTextRecord(++number, record_.annotation);
      }
      EndLine7();
    }
    Line("JABBERWOCKY");
  }

  void AppendTextReal(std::string& out, double value) const {
    if (doublePrecision_) {
      e00::AppendDouble(out, value);
    } else {
      e00::AppendTextReal(out, value);
    }
  }

  void AppendIntegers(std::string& out, std::initializer_list<long long> values) const {
    for (long long v : values) e00::AppendInteger(out, v, 10);
    out += '\n';
  }

  void WriteTextRecord(long number, const Annotation& a) {
    double x = 0, y = 0, angle = 0;
    if (a.anchorCount() > 0) {
      x = a.anchors[0];
      y = a.anchors[1];
      angle = a.anchors[2];
    }
    const bool turned = angle != 0;
    std::string& b = buffer_;
    b.clear();
    AppendIntegers(b,
                   {number, 5, turned ? 3 : 2, 0, 1, 0, static_cast<long long>(a.text.size()), 0});
    AppendIntegers(b, {5, 0, 0, 0, 0, 0, 0});
    AppendIntegers(b, {0, 0, 0, 0, 0, 0, 0});
    AppendIntegers(b, {0, 0, 0, 0, 0, 0});
    AppendIntegers(b, {1, 0, 0, 0, 0, 0, 0});
    AppendIntegers(b, {0, 0, 0, 0, 0, 0, 0});
    AppendIntegers(b, {0, 0, 0, 0, 0, 0});
    AppendTextReal(b, -100);
    b += '\n';
    AppendTextReal(b, a.charWidth);
    AppendTextReal(b, 0);
    AppendTextReal(b, 0);
    b += '\n';
    for (int k = 0; k < 2; ++k) {
      AppendTextReal(b, x);
      AppendTextReal(b, y);
      b += '\n';
    }
    if (turned) {
      double radians = angle * kPi / 180;
      AppendTextReal(b, x + std::cos(radians));
      AppendTextReal(b, y + std::sin(radians));
      b += '\n';
    }
    out_->Write(b);
    // Long texts run on over lines of 80 bytes.
    std::string_view text = a.text;
    if (text.empty()) Line("");
    while (!text.empty()) {
      std::string_view piece = text.substr(0, 80);
      Line(piece);
      text.remove_prefix(piece.size());
    }
  }

  void WritePrj() {
    const VctHeader& h = in_->header();
    auto firstWord = [](const std::string& text) {
      std::string_view t = Trim(text);
      return std::string(t.substr(0, t.find_first_of(" \t")));
    };
    std::string projection = firstWord(h.projection), spheroid = firstWord(h.spheroid);
    std::string parameters = firstWord(h.parameters);
    if (projection.empty() && spheroid.empty() && parameters.empty()) return;
    const char* units = h.unit == 'D' ? "DD" : h.unit == 'M' ? "MM" : h.unit == 'K' ? "KK" : "";
    Printf("PRJ  %d\n", Flag());
    Printf("%-14s%s\n~\n", "Projection", projection.c_str());
    Printf("%-14s%s\n~\n", "Zunits", h.dim == 3 ? "MM" : "NO");
    Printf("%-14s%s\n~\n", "Units", units);
    Printf("%-14s%s\n~\n", "Spheroid", spheroid.c_str());
    Line("Xshift        0.0000000000");
    Line("~");
    Line("Yshift        0.0000000000");
    Line("~");
    Printf("%-14s%s\n~\n", "Parameters", parameters.c_str());
    Line("EOP");
  }

  // --- INFO tables --------------------------------------------------------------------------

  // Appends the field items of the layers; a name already in the table gets a number.
  void AddFieldItems(const std::vector<int>& layers, std::vector<Item>& items) const {
    for (int layer : layers) {
      const LayerEntry& l = layers_[layer];
      for (std::size_t f = 0; f < l.fields.size(); ++f) {
        Item item;
        if (!FieldItem(l.fields[f], item)) continue;
        std::string name = Upper(gbk::Cut(l.fields[f].name, 16));
        item.name = name;
        for (int n = 2; Taken(items, item.name); ++n) {
          std::string suffix = "_" + std::to_string(n);
          item.name = std::string(gbk::Cut(name, 16 - suffix.size())) + suffix;
        }
        item.sourceLayer = layer;
        item.sourceField = static_cast<int>(f);
        items.push_back(item);
      }
    }
  }

  static bool Taken(const std::vector<Item>& items, const std::string& name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const Item& item) { return item.name == name; });
  }

  std::vector<int> LayersOf(std::initializer_list<GeometryKind> kinds) const {
    std::vector<int> result;
    const auto& layers = layers_;
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (std::find(kinds.begin(), kinds.end(), layers[i].kind) != kinds.end())
        result.push_back(static_cast<int>(i));
    return result;
  }

  Item Fixed(std::string name, ItemKind kind) const {
    Item item;
    item.name = std::move(name);
    item.kind = kind;
    if (kind == ItemKind::Integer) {
      item.size = 4;
      item.outputWidth = 5;
    } else {
      // Areas and lengths of projected data need the wider reals.
      item.kind = doublePrecision_ ? ItemKind::Real8 : ItemKind::Real4;
      item.size = doublePrecision_ ? 8 : 4;
      item.outputWidth = doublePrecision_ ? 18 : 12;
      item.outputDecimals = doublePrecision_ ? 5 : 3;
    }
    return item;
  }

  void TableHead(const std::string& name, const std::vector<Item>& items, long records) {
    int length = 0;
    for (const Item& item : items) length += item.size;
    int count = static_cast<int>(items.size());
    Printf("%-32s%s%4d%4d%4d%10ld\n", std::string(gbk::Cut(name, 32)).c_str(), "XX", count, count,
           length, records);
    int start = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      Printf("%-16s%3d-1%4d4-1%4d%2d%3d-1  -1  -1-1%20zu-\n", item.name.c_str(), item.size, start,
             item.outputWidth, item.outputDecimals, TypeCode(item.kind), i + 1);
      start += item.size;
    }
  }

  // The item's value from its text, laid out at `at`; returns its end, at most ValueRoom(item)
  // bytes on.
  char* PutValue(const Item& item, std::string_view text, char* at) const {
    switch (item.kind) {
      case ItemKind::Integer: {
        long long v = std::llround(ParseDouble(text));
        if (v > 2147483647LL || v < -2147483647LL) v = 0;  // no 4-byte form
        return e00::PutInteger(at, v, 11);
      }
      case ItemKind::Real4:
        return e00::PutReal(at, ParseDouble(text));
      case ItemKind::Real8:
        return e00::PutInfoDouble(at, ParseDouble(text));
      case ItemKind::Date: {
        std::string digits = DateDigits(text);
        if (digits.size() == 8) {
          std::memcpy(at, digits.data(), 8);
        } else {
          std::memset(at, ' ', 8);
        }
        return at + 8;
      }
      case ItemKind::Char: {
        const std::size_t size = ValueRoom(item);
        std::string_view cut = gbk::Cut(text, size);
        if (!cut.empty()) std::memcpy(at, cut.data(), cut.size());  // an empty text has no data
        std::memset(at + cut.size(), ' ', size - cut.size());
        return at + size;
      }
    }
    return at;
  }
  static std::size_t ValueRoom(const Item& item) {
    return item.kind == ItemKind::Char ? static_cast<std::size_t>(std::max(item.size, 0))
                                       : e00::kMaxField;
  }

  // The value of a real item that Fixed makes (area, perimeter, length).
  void FixedReal(double value, std::string& out) const {
    if (doublePrecision_) {
      e00::AppendInfoDouble(out, value);
    } else {
      e00::AppendReal(out, value);
    }
  }

  void RealValue(const Item& item, double value, std::string& out) const {
    if (item.kind == ItemKind::Real8) {
      e00::AppendInfoDouble(out, value);
    } else {
      e00::AppendReal(out, value);
    }
  }

  // The field values of one feature: its own layer's row for that layer's items, blanks and
  // zeros for the rest and when there is no row.
  void FieldValues(const std::vector<Item>& items, std::size_t firstField, int layer, long id,
                   std::string& out) {
    std::string_view row;
    const bool haveRow = FindRowOf(layer, id, row);
    AppendFieldValues(items, firstField, layer, haveRow, row, rowScratch_, out);
  }

  // The feature's row (valid until the next lookup), its layer's values known; false when it has
  // none. The arc layers made here have no rows.
  bool FindRowOf(int layer, long id, std::string_view& row) {
    if (layer < 0 || static_cast<std::size_t>(layer) >= in_->layers().size() ||
        !in_->FindRow(in_->layers()[layer], id, row))
      return false;
    TakesValues(layer);
    return true;
  }

  // FieldValues from the row found (TakesValues known for its layer), on any thread.
  void AppendFieldValues(const std::vector<Item>& items, std::size_t firstField, int layer,
                         bool haveRow, std::string_view row, RowScratch& scratch,
                         std::string& out) const {
    std::vector<std::string_view>& values = scratch.values;
    std::size_t count = 0;
    if (haveRow) {
      const std::vector<char>& takes = *takes_[layer];
      AttributeValues split(row, in_->header().separator);
      std::string_view value;
      // Sized first: a string that moved would leave its view behind.
      if (values.size() < takes.size()) {
        values.resize(takes.size());
        scratch.owned.resize(takes.size());
      }
      const std::less_equal<const char*> atOrBefore;
      for (char take : takes) {
        std::string_view& v = values[count++];
        v = {};
        if (take == 0 || !split.Next(value)) continue;
        if (atOrBefore(row.data(), value.data()) &&
            atOrBefore(value.data(), row.data() + row.size())) {
          v = value;
        } else {
          std::string& owned = scratch.owned[count - 1];
          owned.assign(value);
          v = owned;
        }
      }
    }
    // The values laid out in place, room made for the widest and cut to what they took.
    std::size_t room = 0;
    for (std::size_t i = firstField; i < items.size(); ++i) room += ValueRoom(items[i]);
    const std::size_t at = out.size();
    out.resize(at + room);
    char* p = out.data() + at;
    for (std::size_t i = firstField; i < items.size(); ++i) {
      const Item& item = items[i];
      std::string_view text;
      if (haveRow && item.sourceLayer == layer && item.sourceField >= 0 &&
          static_cast<std::size_t>(item.sourceField) < count)
        text = values[item.sourceField];
      if (text.empty() && (item.kind == ItemKind::Integer || item.kind == ItemKind::Real4 ||
                           item.kind == ItemKind::Real8))
        text = "0";
      p = PutValue(item, text, p);
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
  }

  // For each field of a layer whether a row gives it a value (FieldItem), worked out once.
  const std::vector<char>& TakesValues(int layer) {
    if (takes_.size() <= static_cast<std::size_t>(layer)) takes_.resize(layer + 1);
    std::optional<std::vector<char>>& takes = takes_[layer];
    if (!takes) {
      takes.emplace();
      for (const FieldDef& f : layers_[layer].fields) {
        Item probe;
        takes->push_back(FieldItem(f, probe) ? 1 : 0);
      }
    }
    return *takes;
  }

  // The feature's row into `text`, found as FieldValues finds it; false when it has none.
  bool RowText(int layer, long id, std::string& text) {
    text.clear();
    std::string_view row;
    if (!FindRowOf(layer, id, row)) return false;
    text.assign(row);
    return true;
  }

  // An INFO record in lines of 80 bytes, in one write.
  void WriteRecord(const std::string& record) {
    recordLines_.clear();
    AppendRecordLines(recordLines_, record);
    out_->Write(recordLines_);
  }

  static void AppendRecordLines(std::string& lines, std::string_view record) {
    do {
      std::string_view piece = record.substr(0, 80);
      lines += piece;
      lines += '\n';
      record.remove_prefix(piece.size());
    } while (!record.empty());
  }

  std::string CoverItem(const std::vector<int>& layers, const std::string& base) const {
    if (layers.size() == 1) {
      const LayerEntry& l = layers_[layers[0]];
      if (!l.code.empty()) return Upper(gbk::Cut(l.code, 11));
    }
    return std::string(gbk::Cut(base, 11));
  }

  void WriteInfo(bool pointCoverage) {
    const std::string& base = pointCoverage ? pointBase_ : base_;
    Printf("IFO  %d\n", Flag());
    WriteBnd(base);
    if (pointCoverage) {
      WritePointTable(base);
    } else {
      if (ArcCount() > 0) WriteAat(base);
      if (PolygonCount() != 0) {
        WritePat(base);
        WriteRegionTables(base);
      } else if (!points_.empty()) {
        WritePointTable(base);
      }
      WriteTats(base);
    }
    Line("EOI");
    Line("EOS");
  }

  void WriteBnd(const std::string& base) {
    std::vector<Item> items;
    for (const char* name : {"XMIN", "YMIN", "XMAX", "YMAX"})
      items.push_back(Fixed(name, ItemKind::Real4));
    TableHead(base + ".BND", items, 1);
    const Box& b = extent_;
    std::string record;
    for (double v : {b.minX, b.minY, b.maxX, b.maxY}) RealValue(items[0], v, record);
    WriteRecord(record);
  }

  void WriteAat(const std::string& base) {
    std::vector<int> layers = LayersOf({kKindLine, kKindLineNoTable, kKindComposedLine});
    std::vector<Item> items;
    for (const char* name : {"FNODE#", "TNODE#", "LPOLY#", "RPOLY#"})
      items.push_back(Fixed(name, ItemKind::Integer));
    items.push_back(Fixed("LENGTH", ItemKind::Real4));
    std::string cover(gbk::Cut(base, 11));
    items.push_back(Fixed(cover + "#", ItemKind::Integer));
    items.push_back(Fixed(cover + "-ID", ItemKind::Integer));
    const std::size_t first = items.size();
    AddFieldItems(layers, items);
    TableHead(base + ".AAT", items, static_cast<long>(ArcCount()));
    std::string record;
    if (walkValues_) {
      // The field values laid out in the walk, the records of runs of arcs formatted on workers.
      struct AatRun {
        std::size_t first = 0;
        std::vector<Arc> arcs;
        std::string values;
      };
      auto section = MakeRecordsInTurn<AatRun>(
          sectionWorkers_, *out_, [this](const AatRun& t, std::string& text) {
            thread_local std::string record;
            std::size_t at = 0;
            for (std::size_t k = 0; k < t.arcs.size(); ++k) {
              AatHead(static_cast<long>(t.first + k) + 1, t.arcs[k], record);
              record += WalkedValues::At(t.values, at);
              AppendRecordLines(text, record);
            }
          });
      WalkedValues values(WorkFile("arcs.values"), ArcCount());
      AatRun* run = nullptr;
      ForEachArc([&](std::size_t i, const Arc& a) {
        if (run == nullptr) {
          run = &section.Next();
          run->first = i;
          run->arcs.clear();
          run->values.clear();
        }
        run->arcs.push_back(a);
        values.Append(1, run->values);
        if (run->arcs.size() == kPointRun) {
          section.Weigh(kPointRun * kLabelWeight);
          run = nullptr;
        }
        if (i % 1024 == 0) AdvanceProgress();
      });
      if (run != nullptr) section.Weigh(run->arcs.size() * kLabelWeight);
      section.Finish();
      return;
    }
    if (const int workers = sectionWorkers_ > 0 ? sectionWorkers_ : builtWorkers_; workers > 0) {
      // The rows found here, the records formatted on workers.
      struct AatText {
        long number = 0;
        Arc arc;
        bool hasRow = false;
        std::string row;
      };
      auto section = MakeRecordsInTurn<AatText>(
          workers, *out_, [this, &items, first](const AatText& t, std::string& text) {
            thread_local std::string record;
            thread_local RowScratch scratch;
            AatRecord(items, first, t.number, t.arc, t.hasRow, t.row, scratch, record);
            AppendRecordLines(text, record);
          });
      ForEachArc([&](std::size_t i, const Arc& a) {
        AatText& t = section.Next();
        t.number = static_cast<long>(i) + 1;
        t.arc = a;
        t.hasRow = RowText(a.layer, a.id, t.row);
        if (i % 1024 == 0) AdvanceProgress();
      });
      section.Finish();
      return;
    }
    ForEachArc([&](std::size_t i, const Arc& a) {
      std::string_view row;
      const bool hasRow = FindRowOf(a.layer, a.id, row);
      AatRecord(items, first, static_cast<long>(i) + 1, a, hasRow, row, rowScratch_, record);
      WriteRecord(record);
      if (i % 1024 == 0) AdvanceProgress();
    });
  }

  // The AAT record of arc `number`, on any thread.
  void AatRecord(const std::vector<Item>& items, std::size_t first, long number, const Arc& a,
                 bool hasRow, std::string_view row, RowScratch& scratch,
                 std::string& record) const {
    AatHead(number, a, record);
    AppendFieldValues(items, first, a.layer, hasRow, row, scratch, record);
  }
  // What an AAT record holds before its field values.
  void AatHead(long number, const Arc& a, std::string& record) const {
    record.clear();
    for (long v : {a.fromNode, a.toNode, a.left, a.right}) e00::AppendInteger(record, v, 11);
    FixedReal(a.length, record);
    e00::AppendInteger(record, number, 11);
    e00::AppendInteger(record, a.id, 11);
  }

  std::vector<Item> PolygonItems(const std::vector<int>& layers, const std::string& base,
                                 std::size_t& first) const {
    std::vector<Item> items;
    items.push_back(Fixed("AREA", ItemKind::Real4));
    items.push_back(Fixed("PERIMETER", ItemKind::Real4));
    std::string cover = CoverItem(layers, base);
    items.push_back(Fixed(cover + "#", ItemKind::Integer));
    items.push_back(Fixed(cover + "-ID", ItemKind::Integer));
    first = items.size();
    AddFieldItems(layers, items);
    return items;
  }

  void WritePat(const std::string& base) {
    std::vector<int> layers = LayersOf({kKindPolygon});
    std::size_t first = 0;
    std::vector<Item> items = PolygonItems(layers, base, first);
    TableHead(base + ".PAT", items, numbered_ + 1);
    // The outside polygon: the negative of the area it surrounds.
    std::string record;
    RealValue(items[0], -totalArea_, record);
    RealValue(items[1], universePerimeter_, record);
    record += StringPrintf("%11d%11d", 1, 0);
    FieldValues(items, first, -1, 0, record);
    WriteRecord(record);
    if (builtWorkers_ > 0) {
      // The rows found here, the records formatted on workers.
      struct PatText {
        Polygon polygon;
        bool hasRow = false;
        std::string row;
      };
      auto section = MakeRecordsInTurn<PatText>(
          builtWorkers_, *out_, [this, &items, first](const PatText& t, std::string& text) {
            thread_local std::string record;
            thread_local RowScratch scratch;
            const Polygon& p = t.polygon;
            record.clear();
            RealValue(items[0], p.area, record);
            RealValue(items[1], p.perimeter, record);
            e00::AppendInteger(record, p.number, 11);
            e00::AppendInteger(record, p.id, 11);
            AppendFieldValues(items, first, p.layer, t.hasRow, t.row, scratch, record);
            AppendRecordLines(text, record);
          });
      ForEachPolygon([&](std::size_t i, const Polygon& p) {
        if (p.number == 0) return;
        PatText& t = section.Next();
        t.polygon = p;
        t.hasRow = RowText(p.layer, p.id, t.row);
        if (i % 1024 == 0) AdvanceProgress();
      });
      section.Finish();
      return;
    }
    ForEachPolygon([&](std::size_t i, const Polygon& p) {
      if (p.number == 0) return;
      record.clear();
      RealValue(items[0], p.area, record);
      RealValue(items[1], p.perimeter, record);
      e00::AppendInteger(record, p.number, 11);
      e00::AppendInteger(record, p.id, 11);
      FieldValues(items, first, p.layer, p.id, record);
      WriteRecord(record);
      if (i % 1024 == 0) AdvanceProgress();
    });
  }

  // One table per region subclass: a record per region, in the order of RXP and RPL.
  void WriteRegionTables(const std::string& base) {
    for (int layer : RegionLayers()) {
      std::size_t first = 0;
      std::vector<Item> items = PolygonItems({layer}, base, first);
      long count = 0;
      for (const Polygon& p : polygons_)
        if (p.layer == layer) ++count;
      if (count == 0) continue;
      TableHead(base + ".PAT" + SubclassName(layer), items, count);
      std::string record;
      long k = 0;
      for (const Polygon& p : polygons_) {
        if (p.layer != layer) continue;
        record.clear();
        RealValue(items[0], p.area, record);
        RealValue(items[1], p.perimeter, record);
        e00::AppendInteger(record, ++k, 11);
        e00::AppendInteger(record, p.id, 11);
        FieldValues(items, first, p.layer, p.id, record);
        WriteRecord(record);
      }
    }
  }

  void WritePointTable(const std::string& base) {
    std::vector<int> layers = LayersOf({kKindPoint});
    std::size_t first = 0;
    std::vector<Item> items = PolygonItems(layers, base, first);
    TableHead(base + ".PAT", items, static_cast<long>(points_.size()));
    std::string record;
    if (walkValues_) {
      struct PatRun {
        std::size_t first = 0, count = 0;
        std::string points, values;
      };
      auto section = MakeRecordsInTurn<PatRun>(
          sectionWorkers_, *out_, [this](const PatRun& t, std::string& text) {
            thread_local std::string record;
            const auto* b = reinterpret_cast<const unsigned char*>(t.points.data());
            std::size_t at = 0;
            for (std::size_t k = 0; k < t.count; ++k) {
              PatHead(static_cast<long>(t.first + k) + 1, PointFile::Load(b + k * PointFile::kSize),
                      record);
              record += WalkedValues::At(t.values, at);
              AppendRecordLines(text, record);
            }
          });
      WalkedValues values(WorkFile("points.values"), points_.size());
      points_.ForEachRun(
          kPointRun, [&](std::size_t first, std::size_t count, const unsigned char* b) {
            PatRun& t = section.Next();
            t.first = first;
            t.count = count;
            t.points.assign(reinterpret_cast<const char*>(b), count * PointFile::kSize);
            t.values.clear();
            values.Append(count, t.values);
            section.Weigh(count * kLabelWeight);
          });
      section.Finish();
      return;
    }
    if (sectionWorkers_ > 0) {
      struct PatText {
        long number = 0;
        Point point;
        bool hasRow = false;
        std::string row;
      };
      auto section = MakeRecordsInTurn<PatText>(
          sectionWorkers_, *out_, [this, &items, first](const PatText& t, std::string& text) {
            thread_local std::string record;
            thread_local RowScratch scratch;
            PatRecord(items, first, t.number, t.point, t.hasRow, t.row, scratch, record);
            AppendRecordLines(text, record);
          });
      points_.ForEach([&](std::size_t i, const Point& p) {
        PatText& t = section.Next();
        t.number = static_cast<long>(i) + 1;
        t.point = p;
        t.hasRow = RowText(p.layer, p.id, t.row);
      });
      section.Finish();
      return;
    }
    points_.ForEach([&](std::size_t i, const Point& p) {
      std::string_view row;
      const bool hasRow = FindRowOf(p.layer, p.id, row);
      PatRecord(items, first, static_cast<long>(i) + 1, p, hasRow, row, rowScratch_, record);
      WriteRecord(record);
    });
  }

  // The PAT record of point `number` (no area, no perimeter), on any thread.
  void PatRecord(const std::vector<Item>& items, std::size_t first, long number, const Point& p,
                 bool hasRow, std::string_view row, RowScratch& scratch,
                 std::string& record) const {
    PatHead(number, p, record);
    AppendFieldValues(items, first, p.layer, hasRow, row, scratch, record);
  }
  // What a point's PAT record holds before its field values.
  void PatHead(long number, const Point& p, std::string& record) const {
    record.clear();
    FixedReal(0, record);
    FixedReal(0, record);
    e00::AppendInteger(record, number, 11);
    e00::AppendInteger(record, p.id, 11);
  }

  void WriteTats(const std::string& base) {
    const auto& layers = layers_;
    for (std::size_t layer = 0; layer < layers.size(); ++layer) {
      if (layers[layer].kind != kKindAnnotation) continue;
      std::string subclass = SubclassName(static_cast<int>(layer));
      std::vector<Item> items;
      std::string cover(gbk::Cut(subclass, 11));
      items.push_back(Fixed(cover + "#", ItemKind::Integer));
      items.push_back(Fixed(cover + "-ID", ItemKind::Integer));
      AddFieldItems({static_cast<int>(layer)}, items);
      if (items.size() == 2) continue;  // a layer without fields has no table
      long count = 0;
      for (const Text& t : texts_)
        if (t.layer == static_cast<int>(layer)) ++count;
      TableHead(base + ".TAT" + subclass, items, count);
      long k = 0;
      std::string record;
      for (const Text& t : texts_) {
        if (t.layer != static_cast<int>(layer)) continue;
        record.clear();
        e00::AppendInteger(record, ++k, 11);
        e00::AppendInteger(record, t.id, 11);
        FieldValues(items, 2, t.layer, t.id, record);
        WriteRecord(record);
      }
    }
  }

  std::string hubPath_;
  std::string target_;
  std::unique_ptr<TempDirectory> work_;
  std::unique_ptr<VctReader> in_;
  VctPosition start_;
  VctRecord record_;
  StoredLine line_;
  std::vector<double> xy_;
  std::vector<long> ringArcs_;  // one built polygon's arc list
  std::vector<double> given_;
  std::vector<double> curve_;
  OutputFile spill_;  // the arcs' points, x and y as 8-byte reals
  std::vector<unsigned char> bytes_;
  bool direct_ = false;  // no topology built: nodes numbered here, values held as it would
  bool built_ = false;   // direct, and the polygons' topology built here from their rings
  long maxId_ = 0;
  std::unordered_map<int, int> graphOf_;  // polygon layer -> graphs_
  std::vector<std::unique_ptr<GraphLayer>> graphs_;
  // Built here: the polygons as given (graph, layer, id, label) and their ids with their order;
  // the arcs, their count.
  std::optional<OutputFile> builtOut_, idsOut_, arcsOut_;
  std::size_t builtCount_ = 0;
  std::uint64_t arcTotal_ = 0;
  std::vector<Arc> entryArcs_;  // one built polygon's arcs, by entry
  std::uint64_t universeCount_ = 0;
  PointNumbering nodes_;            // line ends as tickets while the hub is read
  std::vector<LayerEntry> layers_;  // as the exported hub declares them
  PartList parts_;
  UnknownLineCount unknown_;
  LineLookup lookup_ = [this](long id, std::vector<double>& xy) { return AppendLine(id, xy); };

  bool doublePrecision_ = false;
  Box extent_;
  bool haveOrigin_ = false;
  double originX_ = 0, originY_ = 0;
  std::vector<Arc> arcs_;
  ArcFile arcFile_;                           // the arcs instead when no polygon needs them at hand
  std::unordered_map<long, long> arcNumber_;  // hub line id -> E00 arc number (first wins)
  std::vector<Polygon> polygons_;
  std::vector<long> polygonArcs_;
  std::unordered_map<long, long> polygonNumber_;  // hub polygon id -> E00 polygon number
  PointFile points_;
  std::vector<Text> texts_;
  std::vector<long> universe_;
  Box universeBox_;
  double universePerimeter_ = 0;
  double totalArea_ = 0;
  long strayPolygons_ = 0;
  RowScratch rowScratch_;
  std::string recordLines_;
  std::vector<std::optional<std::vector<char>>> takes_;  // by layer
  std::unordered_set<long> sideIds_;                     // hub polygon ids that lines name
  long numbered_ = 0;                                    // polygons with an E00 number
  std::vector<std::vector<std::size_t>> sidesOf_;        // arcs by the polygons on their sides
  std::unordered_set<std::size_t> regionArcs_;
  std::string buffer_;
  std::size_t column_ = 0;
  // The walk on workers: the INFO field values of points and arcs in work files, each record's
  // with its length; the nodes of the lines prepared and not yet committed.
  bool alone_ = false;
  int sectionWorkers_ = 0;
  int builtWorkers_ = 0;  // for the sections of polygons built here
  // Whether a feature, or a built arc measured on a worker, needs double precision: once it
  // is known, the features and arcs after it need not be asked.
  mutable std::atomic<bool> doubleSeen_{false};
  long seen_ = 0;
  std::mutex walkMutex_;
  std::deque<long> walkNodes_;
  std::vector<long> committedNodes_;
  // The field values of the walk's points and arcs, each record's length first, unless a row
  // could not be read (walkValues_ false): the tables then look their rows up themselves.
  bool walkValues_ = false;
  std::vector<Item> walkPointItems_, walkArcItems_;
  OutputFile pointValues_, arcValues_;
  const Arc noArc_;

  std::string base_;
  std::string pointBase_;
  OutputFile* out_ = nullptr;
};

}  // namespace

int Vct2E00(int argc, const char* const argv[]) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr)
    Fail(kWantingParameters);
  try {
    try {
      try {
        Exporter(argv[1], argv[2], /*direct=*/true).Run();
      } catch (const WalksAlone&) {
        Exporter(argv[1], argv[2], /*direct=*/true, /*alone=*/true).Run();
      }
    } catch (const NeedsBuiltTopology&) {
      Exporter(argv[1], argv[2], /*direct=*/false).Run();
    }
  } catch (const RepeatedLineError& e) {
    throw FormatError(argv[1], 0, e.what());
  }
  return 0;
}

}  // namespace vecconv
