// Shared edges by exact vertex match, nodes where boundaries meet or the polygon on a side
// changes, and arcs as the stretches between nodes.
#include "vct/TopologyGraph.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "platform/BinaryInput.h"
#include "platform/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "platform/TextFile.h"
#include "vct/RecordSort.h"

namespace vecconv {

namespace {

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = a * 0x9E3779B97F4A7C15ULL + b;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

std::uint64_t CoordinateHash(double x, double y) {
  return Mix(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y));
}

}  // namespace

std::uint32_t VertexIndex::Add(double x, double y) {
  // -0.0 and 0.0 are one coordinate.
  x += 0.0;
  y += 0.0;
  if (2 * (size() + 1) > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = CoordinateHash(x, y) & mask;; i = (i + 1) & mask) {
    std::uint32_t v = slots_[i];
    if (v == 0) {
      slots_[i] = static_cast<std::uint32_t>(size()) + 1;
      xy_.push_back(x);
      xy_.push_back(y);
      return slots_[i] - 1;
    }
    if (xy_[2 * (v - 1)] == x && xy_[2 * (v - 1) + 1] == y) return v - 1;
  }
}

void VertexIndex::Freeze() {
  std::vector<std::uint32_t>().swap(slots_);
}

void VertexIndex::Grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t v = 0; v < size(); ++v) {
    std::size_t i = CoordinateHash(xy_[2 * v], xy_[2 * v + 1]) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = v + 1;
  }
  slots_.swap(slots);
}

namespace {

// --- one polygon's rings, in memory --------------------------------------------------------

struct RingRef {
  std::size_t begin = 0, count = 0;  // into the polygon's points
  double area2 = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

bool OnSegment(double px, double py, double ax, double ay, double bx, double by) {
  if ((bx - ax) * (py - ay) - (by - ay) * (px - ax) != 0) return false;
  return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
         py <= std::max(ay, by);
}

// 1 inside, 0 outside, -1 on the boundary (even-odd rule). ring: x, y per point.
int Locate(double px, double py, const double* ring, std::size_t count) {
  bool inside = false;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
    double xi = ring[2 * i], yi = ring[2 * i + 1], xj = ring[2 * j], yj = ring[2 * j + 1];
    if (OnSegment(px, py, xi, yi, xj, yj)) return -1;
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside ? 1 : 0;
}

// Whether ring `inner` lies inside ring `outer`: the first of its vertices that is not on the
// other ring decides; a ring wholly on the other is not inside it.
bool Inside(const std::vector<double>& xy, const RingRef& inner, const RingRef& outer) {
  if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY ||
      inner.maxY > outer.maxY)
    return false;
  for (std::size_t k = 0; k < inner.count; ++k) {
    const double* p = xy.data() + 2 * (inner.begin + k);
    int where = Locate(p[0], p[1], xy.data() + 2 * outer.begin, outer.count);
    if (where >= 0) return where == 1;
  }
  return false;
}

// --- work file records ----------------------------------------------------------------------
// Vertices are matched by the bits of their coordinates (-0 made 0 first); the order of two
// vertices by those bits only decides which way along an edge is "forward".

constexpr std::uint64_t kNoPosition = ~std::uint64_t(0);
constexpr std::uint64_t kHighBit = std::uint64_t(1) << 63;
constexpr std::uint32_t kNoArc = 0xFFFFFFFFu;

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// A ring vertex in walk order: x, y.
constexpr std::size_t kWalk = 16;
// A ring: polygon number, vertex count.
constexpr std::size_t kRing = 8;
// An edge as a ring runs along it, once at each of its ends: the vertex it is filed under, the
// other vertex (x and y bits each), direction << 63 | position of its first vertex (direction 1
// when the first vertex is the larger by those bits), polygon + 1. Written in the order of the
// positions and grouped by vertex, a vertex's records come together in that order.
constexpr std::size_t kHalf = 44;
// By position: the other use of its edge, that use's polygon + 1, repeated, node.
constexpr std::size_t kPosition = 24;
// Two numbers, sorted by the first: a stretch asking for the stretch of a position, the answer.
constexpr std::size_t kPair = 16;
// An edge with an outside: angle, chain or cluster, offset, t0, t1, position, its two ends (the
// smaller first), its arc.
constexpr std::size_t kOpen = 88;
constexpr auto OpenByAngle = [](const unsigned char* a, const unsigned char* b) {
  double x = LoadF64Le(a), y = LoadF64Le(b);
  if (x != y) return x < y;
  return LoadU64Le(a + 40) < LoadU64Le(b + 40);
};
constexpr auto OpenByOffset = [](const unsigned char* a, const unsigned char* b) {
  std::uint64_t ca = LoadU64Le(a + 8), cb = LoadU64Le(b + 8);
  if (ca != cb) return ca < cb;
  double x = LoadF64Le(a + 16), y = LoadF64Le(b + 16);
  if (x != y) return x < y;
  return LoadU64Le(a + 40) < LoadU64Le(b + 40);
};
constexpr auto OpenByStart = [](const unsigned char* a, const unsigned char* b) {
  std::uint64_t ca = LoadU64Le(a + 8), cb = LoadU64Le(b + 8);
  if (ca != cb) return ca < cb;
  double x = LoadF64Le(a + 24), y = LoadF64Le(b + 24);
  if (x != y) return x < y;
  return LoadU64Le(a + 40) < LoadU64Le(b + 40);
};

constexpr auto OpenByPosition = [](const unsigned char* a, const unsigned char* b) {
  return LoadU64Le(a + 40) < LoadU64Le(b + 40);
};

// A real's bits as a number in the real's order (-0 as 0).
std::uint64_t OrderedBits(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v + 0.0);
  return (bits & kHighBit) != 0 ? ~bits : bits | kHighBit;
}

// Prefixes for the sorts: what each order compares first.
using WordPair = std::pair<std::uint64_t, std::uint64_t>;
constexpr auto AngleOf = [](const unsigned char* r) {
  return WordPair(OrderedBits(LoadF64Le(r)), LoadU64Le(r + 40));
};
constexpr auto OffsetOf = [](const unsigned char* r) {
  return WordPair(LoadU64Le(r + 8), OrderedBits(LoadF64Le(r + 16)));
};
constexpr auto StartOf = [](const unsigned char* r) {
  return WordPair(LoadU64Le(r + 8), OrderedBits(LoadF64Le(r + 24)));
};
constexpr auto PositionOf = [](const unsigned char* r) { return LoadU64Le(r + 40); };
constexpr auto NoVisit = [](std::int64_t, const unsigned char*) {};

// Reads a work file of fixed-size records front to back.
class RecordReader {
 public:
  RecordReader(const std::string& path, std::size_t size, std::int64_t offset = 0)
      : size_(size), offset_(offset) {
    if (!in_.Open(path)) throw FileError(path + ": cannot open the work file");
  }
  // The next record, valid until the next call; null after the last.
  const unsigned char* Next() {
    if (offset_ + static_cast<std::int64_t>(size_) > in_.size()) return nullptr;
    const unsigned char* r = in_.View(offset_, size_);
    offset_ += static_cast<std::int64_t>(size_);
    return r;
  }
  bool AtEnd() const { return offset_ >= in_.size(); }
  // Reads `count` bytes more, as a record of that size.
  const unsigned char* Take(std::size_t count) {
    if (offset_ + static_cast<std::int64_t>(count) > in_.size())
      throw FileError(in_.path() + ": the work file ends early");
    const unsigned char* r = in_.View(offset_, count);
    offset_ += static_cast<std::int64_t>(count);
    return r;
  }

 private:
  BinaryInput in_;
  std::size_t size_;
  std::int64_t offset_ = 0;
};

// A look ahead of one record.
class PeekReader {
 public:
  PeekReader(const std::string& path, std::size_t size) : reader_(path, size), size_(size) {
    Advance();
  }
  const unsigned char* current() const { return have_ ? record_.data() : nullptr; }
  void Advance() {
    const unsigned char* r = reader_.Next();
    have_ = r != nullptr;
    if (have_) record_.assign(r, r + size_);
  }

 private:
  RecordReader reader_;
  std::size_t size_;
  std::vector<unsigned char> record_;
  bool have_ = false;
};

// Rings from `first` to `end` and the position of the first, as a piece of the edge ends.
struct RingRange {
  std::uint64_t first = 0, end = 0, position = 0;
};

// The edge ends of the rings, in the order of the positions: each edge as a ring runs from a
// vertex to the next, filed at the first vertex and at the second.
template <typename Add>
void ForEachEdgeEnd(const std::string& rings, const std::string& walk, const RingRange& range,
                    Add&& add) {
  RecordReader ringIn(rings, kRing, static_cast<std::int64_t>(range.first * kRing));
  RecordReader walkIn(walk, kWalk, static_cast<std::int64_t>(range.position * kWalk));
  std::vector<std::uint64_t> xy;  // the ring's vertices, x and y bits each
  unsigned char half[kHalf];
  std::uint64_t position = range.position;
  for (std::uint64_t ring = range.first; ring < range.end; ++ring) {
    const unsigned char* r = ringIn.Next();
    if (r == nullptr) throw FileError(rings + ": the work file ends early");
    const std::uint32_t side = LoadU32Le(r) + 1;
    const std::size_t n = LoadU32Le(r + 4);
    xy.resize(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned char* p = walkIn.Take(kWalk);
      xy[2 * k] = LoadU64Le(p);
      xy[2 * k + 1] = LoadU64Le(p + 8);
    }
    for (std::size_t k = 0; k < n; ++k, ++position) {
      const std::size_t next = k + 1 == n ? 0 : k + 1;
      const std::uint64_t fx = xy[2 * k], fy = xy[2 * k + 1];
      const std::uint64_t tx = xy[2 * next], ty = xy[2 * next + 1];
      const bool forward = fx != tx ? fx < tx : fy < ty;
      const std::uint64_t word = (forward ? 0 : kHighBit) | position;
      for (int end = 0; end < 2; ++end) {
        StoreU64Le(half, end == 0 ? fx : tx);
        StoreU64Le(half + 8, end == 0 ? fy : ty);
        StoreU64Le(half + 16, end == 0 ? tx : fx);
        StoreU64Le(half + 24, end == 0 ? ty : fy);
        StoreU64Le(half + 32, word);
        StoreU32Le(half + 40, side);
        add(static_cast<const unsigned char*>(half));
      }
    }
  }
}

// An edge on the line it runs along: the line's direction, its distance from the origin, where
// the edge starts and ends along it, and its ends (the smaller by x, then y, first).
struct EdgeLine {
  double angle, offset, t0, t1;
  double px, py, qx, qy;
};

EdgeLine LineOf(double px, double py, double qx, double qy) {
  if (qx < px || (qx == px && qy < py)) {
    std::swap(px, qx);
    std::swap(py, qy);
  }
  double dx = qx - px, dy = qy - py, length = std::hypot(dx, dy);
  double ux = dx / length, uy = dy / length;
  return {
      std::atan2(dy, dx), px * uy - py * ux, px * ux + py * uy, qx * ux + qy * uy, px, py, qx, qy};
}

}  // namespace

// --- the graph's work files ------------------------------------------------------------------

struct PolygonGraph::Work {
  TempDirectory directory;
  // Until Build: their buffers are given back once they are complete.
  std::optional<OutputFile> walk, rings;
  // After Build: the arcs and the polygons' arc lists, read back in order.
  std::unique_ptr<RecordReader> arcs, polygonArcs;
  // From the shared edges to the arcs: each ring position's other use and node flag.
  std::unique_ptr<DenseRecordFile> positions;

  std::string File(const char* name) const { return directory.File(name); }
};

PolygonGraph::PolygonGraph(std::size_t sortBytes, Overlaps overlaps)
    : sortBytes_(std::max<std::size_t>(sortBytes, 1)),
      countOverlaps_(overlaps == Overlaps::kCount),
      work_(std::make_unique<Work>()) {
  work_->walk.emplace(work_->File("walk"));
  work_->rings.emplace(work_->File("rings"));
}

PolygonGraph::~PolygonGraph() = default;

void PolygonGraph::AddPolygon(const std::vector<std::vector<double>>& rings, int dim) {
  const auto polygon = static_cast<std::uint32_t>(polygonCount_++);
  const std::size_t stride = dim == 3 ? 3 : 2;
  std::vector<double> xy;  // the polygon's points, x and y each
  std::vector<RingRef> kept;
  for (const std::vector<double>& ring : rings) {
    RingRef ref;
    ref.begin = xy.size() / 2;
    for (std::size_t p = 0; p + 1 < ring.size(); p += stride) {
      // -0.0 and 0.0 are one coordinate.
      const double x = ring[p] + 0.0, y = ring[p + 1] + 0.0;
      scale_ = std::max({scale_, std::fabs(x), std::fabs(y)});
      std::size_t n = xy.size();
      if (n / 2 > ref.begin && xy[n - 2] == x && xy[n - 1] == y) continue;
      xy.push_back(x);
      xy.push_back(y);
    }
    auto sameAsFirst = [&] {
      std::size_t n = xy.size();
      return xy[n - 2] == xy[2 * ref.begin] && xy[n - 1] == xy[2 * ref.begin + 1];
    };
    while (xy.size() / 2 > ref.begin + 1 && sameAsFirst()) xy.resize(xy.size() - 2);
    ref.count = xy.size() / 2 - ref.begin;
    if (ref.count >= 3) {
      const double* r = xy.data() + 2 * ref.begin;
      double x0 = r[0], y0 = r[1];
      ref.minX = ref.maxX = x0;
      ref.minY = ref.maxY = y0;
      for (std::size_t i = 0, j = ref.count - 1; i < ref.count; j = i++) {
        double xi = r[2 * i], yi = r[2 * i + 1];
        ref.area2 += (r[2 * j] - x0) * (yi - y0) - (xi - x0) * (r[2 * j + 1] - y0);
        ref.minX = std::min(ref.minX, xi);
        ref.maxX = std::max(ref.maxX, xi);
        ref.minY = std::min(ref.minY, yi);
        ref.maxY = std::max(ref.maxY, yi);
      }
    }
    if (ref.count < 3 || ref.area2 == 0) {
      ++degenerate_;
      xy.resize(2 * ref.begin);
      continue;
    }
    kept.push_back(ref);
  }
  unsigned char record[kWalk];
  for (const RingRef& ring : kept) {
    int depth = 0;
    if (kept.size() > 1)
      for (const RingRef& other : kept)
        if (&other != &ring && Inside(xy, ring, other)) ++depth;
    // The polygon lies on the right: outer rings clockwise (negative area), holes the other way.
    bool hole = depth % 2 == 1;
    bool reverse = hole ? ring.area2 < 0 : ring.area2 > 0;
    auto point = [&](std::size_t k) {
      return xy.data() + 2 * (ring.begin + (reverse ? ring.count - 1 - k : k));
    };
    StoreU32Le(record, polygon);
    StoreU32Le(record + 4, static_cast<std::uint32_t>(ring.count));
    work_->rings->Write(record, kRing);
    for (std::size_t k = 0; k < ring.count; ++k) {
      const double* from = point(k);
      StoreF64Le(record, from[0]);
      StoreF64Le(record + 8, from[1]);
      work_->walk->Write(record, kWalk);
    }
    positions_ += ring.count;
  }
}

void PolygonGraph::Build() {
  for (std::optional<OutputFile>* file : {&work_->walk, &work_->rings}) {
    (*file)->Close();
    file->reset();
  }
  JoinEdges();
  CutArcs();
  if (countOverlaps_) CountOverlaps();
  work_->arcs = std::make_unique<RecordReader>(work_->File("arcs"), 1);
  work_->polygonArcs = std::make_unique<RecordReader>(work_->File("polygon-arcs"), 1);
}

// The edges at each vertex, from the edge ends sorted by vertex, other vertex, direction and
// order: the k-th use each way shares the k-th edge between two vertices (a side already taken
// makes a further edge, a "repeated" one). A vertex is a node where other than two vertices
// neighbour it, or where the polygons on the sides change along the boundary through it (the
// first edge to each neighbour decides). Writes, by position, each use's other use and its node
// flag.
namespace {

// A vertex's edge ends, as JoinEdges takes them: the other vertex, the direction bit with the
// position, the side.
class VertexJoin {
 public:
  // Appends the position records of the uses out of the group's vertex to `leaving`.
  void Take(const std::vector<const unsigned char*>& group, std::vector<unsigned char>& leaving) {
    const std::uint64_t vx = LoadU64Le(group[0]), vy = LoadU64Le(group[0] + 8);
    ends_.clear();
    for (const unsigned char* r : group)
      ends_.push_back({LoadU64Le(r + 16), LoadU64Le(r + 24), LoadU64Le(r + 32), LoadU32Le(r + 40)});
    std::vector<End>& ends = ends_;
    const std::size_t begin = leaving.size();
    // By other vertex and way, each way in the order of the rings.
    if (ends.size() <= 32) {
      for (std::size_t i = 1; i < ends.size(); ++i)
        for (std::size_t j = i; j > 0 && ends[j].Before(ends[j - 1]); --j)
          std::swap(ends[j], ends[j - 1]);
    } else {
      std::stable_sort(ends.begin(), ends.end(),
                       [](const End& a, const End& b) { return a.Before(b); });
    }
    std::size_t degree = 0;
    std::uint32_t sides[2][2] = {};  // per first two neighbours: out of, into the vertex
    unsigned char record[kPosition] = {};
    for (std::size_t i = 0; i < ends.size();) {
      std::size_t j = i;
      while (j < ends.size() && ends[j].x == ends[i].x && ends[j].y == ends[i].y) ++j;
      std::size_t split = i;  // the forward way first
      while (split < j && (ends[split].word >> 63) == 0) ++split;
      const End* ways[2] = {ends.data() + i, ends.data() + split};
      const std::size_t counts[2] = {split - i, j - split};
      // Uses that run the forward way leave the smaller vertex.
      const int way = vx != ends[i].x ? (vx < ends[i].x ? 0 : 1) : (vy < ends[i].y ? 0 : 1);
      auto sideOf = [&](int w, std::size_t k) {
        return k < counts[w] ? ways[w][k].side : PolygonGraph::kOutside;
      };
      if (degree < 2) {
        sides[degree][0] = sideOf(way, 0);
        sides[degree][1] = sideOf(1 - way, 0);
      }
      ++degree;
      for (std::size_t k = 0; k < counts[way]; ++k) {
        const bool paired = k < counts[1 - way];
        StoreU64Le(record, ways[way][k].word & ~kHighBit);
        StoreU64Le(record + 8, paired ? ways[1 - way][k].word & ~kHighBit : kNoPosition);
        StoreU32Le(record + 16, paired ? ways[1 - way][k].side : PolygonGraph::kOutside);
        record[20] = k > 0;
        leaving.insert(leaving.end(), record, record + kPosition);
      }
      i = j;
    }
    // In by one edge, out by the other: the sides must stay as they are.
    const bool node = degree != 2 || sides[0][0] != sides[1][1] || sides[0][1] != sides[1][0];
    for (std::size_t i = begin; i < leaving.size(); i += kPosition) leaving[i + 21] = node;
  }

 private:
  struct End {
    std::uint64_t x, y, word;
    std::uint32_t side;
    bool Before(const End& o) const {
      if (x != o.x) return x < o.x;
      if (y != o.y) return y < o.y;
      return (word >> 63) < (o.word >> 63);
    }
  };
  std::vector<End> ends_;
};

// The rings cut into at most `parts` ranges of about as many positions each.
std::vector<RingRange> SplitRings(const std::string& rings, std::uint64_t positions,
                                  std::size_t parts) {
  std::vector<RingRange> ranges(1);
  RecordReader in(rings, kRing);
  std::uint64_t ring = 0, position = 0;
  while (const unsigned char* r = in.Next()) {
    position += LoadU32Le(r + 4);
    ++ring;
    if (ranges.size() < parts && position * parts >= positions * ranges.size()) {
      ranges.back().end = ring;
      ranges.push_back({ring, ring, position});
    }
  }
  ranges.back().end = ring;
  return ranges;
}

// Workers for the buckets of the edge ends where there are threads to spare: each holds a
// bucket of the budget's size, so they are few.
int JoinWorkers() {
  const int threads = ConversionThreads();
  return threads < 3 ? 0 : std::min(threads, 3);
}

}  // namespace

void PolygonGraph::JoinEdges() {
  work_->positions = std::make_unique<DenseRecordFile>(work_->File("positions"), kPosition,
                                                       positions_, sortBytes_);
  DenseRecordFile& out = *work_->positions;
  const int workers = JoinWorkers();
  // The edge ends are made again from the rings as they are dealt out: a work file of them
  // would be five times the size of the walk.
  const std::string rings = work_->File("rings"), walk = work_->File("walk");
  const std::string bucketPath = work_->File("edges.groups");
  std::optional<RecordGroups> groups;
  // Edge ends that fit in one bucket are joined here; more are made in pieces of the rings and
  // their buckets joined one on each worker at a time. Each use's record goes to its place
  // whoever makes it.
  if (workers > 0 && 2 * positions_ * kHalf > sortBytes_ / 2) {
    const std::vector<RingRange> ranges =
        SplitRings(rings, positions_, static_cast<std::size_t>(workers));
    groups.emplace(
        2 * positions_, bucketPath, kHalf, sortBytes_, ranges.size(),
        [&](std::size_t part, auto&& add) { ForEachEdgeEnd(rings, walk, ranges[part], add); });
  }
  if (groups && groups->bucketCount() > 1) {
    std::mutex mutex;  // over `out` and `error`
    std::exception_ptr error;
    std::atomic<std::uint64_t> next{0};
    {
      ThreadGroup threads;
      for (int w = 0; w < workers; ++w)
        threads.Start([&] {
          try {
            RecordGroups::Reader in;
            groups->OpenReader(in);
            RecordGroups::Bucket bucket;
            VertexJoin join;
            std::vector<const unsigned char*> group;
            std::vector<unsigned char> leaving;
            for (std::uint64_t b; (b = next++) < groups->bucketCount();) {
              groups->LoadBucket(b, in, bucket);
              leaving.clear();
              while (bucket.Next(group)) join.Take(group, leaving);
              std::lock_guard lock(mutex);
              if (error) return;
              for (std::size_t i = 0; i < leaving.size(); i += kPosition)
                out.Write(leaving.data() + i);
            }
          } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
            next = groups->bucketCount();
          }
        });
    }
    if (error) std::rethrow_exception(error);
  } else {
    if (!groups) {
      const RingRange all = SplitRings(rings, positions_, 1)[0];
      groups.emplace(2 * positions_, bucketPath, kHalf, sortBytes_,
                     [&](auto&& add) { ForEachEdgeEnd(rings, walk, all, add); });
    }
    VertexJoin join;
    std::vector<const unsigned char*> group;
    std::vector<unsigned char> leaving;
    while (groups->Next(group)) {
      join.Take(group, leaving);
      for (std::size_t i = 0; i < leaving.size(); i += kPosition) out.Write(leaving.data() + i);
      leaving.clear();
    }
  }
  groups.reset();
  out.Close();
}

namespace {

// One ring as the arcs are cut: its uses and the stretches between its nodes.
struct RingWalk {
  struct Use {
    std::uint64_t other;  // the other use of the edge, or kNoPosition
    std::uint32_t otherSide;
    bool repeated, node;
  };
  struct Stretch {
    std::size_t first, steps;  // from the use at `first`, `steps` edges on
  };
  std::uint32_t polygon = 0;
  std::uint64_t start = 0;  // position of the first use
  std::vector<Use> uses;
  std::vector<Stretch> stretches;
  std::vector<std::uint32_t> stretchOf;  // per use

  // Reads the ring's uses and cuts it: from its first node, node to node; a ring without nodes
  // is one closed stretch from its first vertex.
  void Read(DenseRecordFile::Reader& positions, std::size_t count) {
    uses.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* r = positions.Take();
      uses[i] = {LoadU64Le(r + 8), LoadU32Le(r + 16), r[20] != 0, r[21] != 0};
    }
    stretches.clear();
    stretchOf.assign(count, 0);
    const std::size_t n = count;
    std::size_t s = 0;
    while (s < n && !uses[s].node) ++s;
    if (s == n) {
      stretches.push_back({0, n});
      return;
    }
    for (std::size_t t = 0; t < n;) {
      std::size_t length = 1;
      while (!uses[(s + t + length) % n].node) ++length;
      for (std::size_t k = 0; k < length; ++k)
        stretchOf[(s + t + k) % n] = static_cast<std::uint32_t>(stretches.size());
      stretches.push_back({(s + t) % n, length});
      t += length;
    }
  }
  bool Holds(std::uint64_t position) const {
    return position >= start && position < start + uses.size();
  }
};

// Visits the rings in order with their uses read and cut, and the number of the ring's first
// stretch among all.
template <typename Visit>
void ForEachRing(const std::string& rings, const DenseRecordFile& positions, Visit&& visit) {
  RecordReader ringIn(rings, kRing);
  DenseRecordFile::Reader positionIn(positions);
  RingWalk ring;
  std::uint64_t stretches = 0;
  while (const unsigned char* r = ringIn.Next()) {
    ring.polygon = LoadU32Le(r);
    const std::uint32_t count = LoadU32Le(r + 4);
    ring.Read(positionIn, count);
    visit(ring, stretches);
    stretches += ring.stretches.size();
    ring.start += count;
  }
}

}  // namespace

// An arc is made by the first stretch, in the order of the rings, that finds no arc on its first
// edge. That edge has at most one other use; the arc of that use's stretch is there when the
// stretch came first and made one. Which stretch holds a use in an earlier ring is asked for in
// one pass and answered in another.
void PolygonGraph::CutArcs() {
  const std::string rings = work_->File("rings");
  const DenseRecordFile& positions = *work_->positions;
  const std::string asks = work_->File("asks"), asksSorted = work_->File("asks.sorted");
  const std::string answers = work_->File("answers"), answersSorted = work_->File("answers.sorted");
  unsigned char record[kOpen];
  std::uint64_t asked = 0;
  {
    OutputFile out(asks);
    ForEachRing(rings, positions, [&](const RingWalk& ring, std::uint64_t base) {
      for (std::size_t j = 0; j < ring.stretches.size(); ++j) {
        std::uint64_t other = ring.uses[ring.stretches[j].first].other;
        if (other == kNoPosition || other >= ring.start) continue;
        StoreU64Le(record, other);
        StoreU64Le(record + 8, base + j);
        out.Write(record, kPair);
        ++asked;
      }
    });
    out.Close();
  }
  SortRecordFileByKey(asks, asksSorted, kPair, sortBytes_ / kPair);
  RemoveFile(asks);
  {
    OutputFile out(answers);
    PeekReader ask(asksSorted, kPair);
    // Without a stretch that begins on an edge of an earlier ring there is nothing to answer.
    if (asked > 0)
      ForEachRing(rings, positions, [&](const RingWalk& ring, std::uint64_t base) {
        for (; ask.current() && ring.Holds(LoadU64Le(ask.current())); ask.Advance()) {
          StoreU64Le(record, LoadU64Le(ask.current() + 8));
          StoreU64Le(record + 8, base + ring.stretchOf[LoadU64Le(ask.current()) - ring.start]);
          out.Write(record, kPair);
        }
      });
    out.Close();
  }
  RemoveFile(asksSorted);
  SortRecordFileByKey(answers, answersSorted, kPair, sortBytes_ / kPair);
  RemoveFile(answers);

  // Which stretches made an arc, a bit each, and the arcs made before each word of bits.
  std::vector<std::uint64_t> made;
  std::vector<std::uint32_t> madeBefore;
  auto arcOf = [&](std::uint64_t stretch) -> std::uint32_t {
    const std::uint64_t word = made[stretch / 64], bit = std::uint64_t(1) << (stretch % 64);
    if ((word & bit) == 0) return kNoArc;
    return madeBefore[stretch / 64] + static_cast<std::uint32_t>(std::popcount(word & (bit - 1)));
  };
  OutputFile arcs(work_->File("arcs"));
  OutputFile polygonArcs(work_->File("polygon-arcs"));
  std::optional<OutputFile> open;
  if (countOverlaps_) open.emplace(work_->File("open"));
  RecordReader walk(work_->File("walk"), kWalk);
  PeekReader answer(answersSorted, kPair);
  std::vector<double> xy;
  std::vector<long> list;
  std::size_t polygonsDone = 0;
  auto endPolygon = [&](std::size_t upTo) {
    for (; polygonsDone < upTo; ++polygonsDone) {
      StoreU32Le(record, static_cast<std::uint32_t>(list.size()));
      polygonArcs.Write(record, 4);
      for (long n : list) {
        StoreU64Le(record, static_cast<std::uint64_t>(static_cast<std::int64_t>(n)));
        polygonArcs.Write(record, 8);
      }
      list.clear();
    }
  };
  std::uint32_t lastPolygon = 0;
  bool anyRing = false;
  ForEachRing(rings, positions, [&](const RingWalk& ring, std::uint64_t base) {
    const std::size_t n = ring.uses.size();
    xy.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* r = walk.Take(kWalk);
      xy[2 * i] = LoadF64Le(r);
      xy[2 * i + 1] = LoadF64Le(r + 8);
    }
    if (anyRing && ring.polygon == lastPolygon) {
      list.push_back(0);
    } else {
      endPolygon(ring.polygon);
    }
    anyRing = true;
    lastPolygon = ring.polygon;
    for (std::size_t j = 0; j < ring.stretches.size(); ++j) {
      const std::uint64_t stretch = base + j;
      if (stretch / 64 == made.size()) {
        madeBefore.push_back(made.empty() ? 0
                                          : madeBefore.back() + static_cast<std::uint32_t>(
                                                                    std::popcount(made.back())));
        made.push_back(0);
      }
      const RingWalk::Stretch& s = ring.stretches[j];
      const RingWalk::Use& first = ring.uses[s.first];
      std::uint32_t found = kNoArc;
      if (first.other != kNoPosition && ring.Holds(first.other)) {
        std::uint32_t there = ring.stretchOf[first.other - ring.start];
        if (there < j) found = arcOf(base + there);
      } else if (first.other != kNoPosition && first.other < ring.start) {
        if (!answer.current() || LoadU64Le(answer.current()) != stretch)
          throw FileError(work_->File("answers.sorted") + ": no answer for stretch " +
                          std::to_string(stretch));
        found = arcOf(LoadU64Le(answer.current() + 8));
        answer.Advance();
      }
      std::uint32_t arc = found;
      if (found != kNoArc) {
        // The other use runs the other way.
        list.push_back(-(static_cast<long>(found) + 1));
      } else {
        arc = static_cast<std::uint32_t>(arcCount_++);
        made.back() |= std::uint64_t(1) << (stretch % 64);
        list.push_back(static_cast<long>(arc) + 1);
        if (first.repeated) ++duplicates_;
        StoreU32Le(record, static_cast<std::uint32_t>(s.steps + 1));
        StoreU32Le(record + 4, first.otherSide);
        StoreU32Le(record + 8, ring.polygon + 1);
        arcs.Write(record, 12);
        for (std::size_t t = 0; t <= s.steps; ++t) {
          const std::size_t i = (s.first + t) % n;
          StoreF64Le(record, xy[2 * i]);
          StoreF64Le(record + 8, xy[2 * i + 1]);
          arcs.Write(record, 16);
        }
      }
      // Edges with an outside, for the overlaps: their arc is the one this stretch made, if any.
      for (std::size_t t = 0; open && t < s.steps; ++t) {
        const std::size_t i = (s.first + t) % n, next = (i + 1) % n;
        if (ring.uses[i].other != kNoPosition) continue;
        EdgeLine line = LineOf(xy[2 * i], xy[2 * i + 1], xy[2 * next], xy[2 * next + 1]);
        StoreF64Le(record, line.angle);
        StoreU64Le(record + 8, 0);
        StoreF64Le(record + 16, line.offset);
        StoreF64Le(record + 24, line.t0);
        StoreF64Le(record + 32, line.t1);
        StoreU64Le(record + 40, ring.start + i);
        StoreF64Le(record + 48, line.px);
        StoreF64Le(record + 56, line.py);
        StoreF64Le(record + 64, line.qx);
        StoreF64Le(record + 72, line.qy);
        StoreU32Le(record + 80, found == kNoArc ? arc : kNoArc);
        StoreU32Le(record + 84, 0);
        open->Write(record, kOpen);
      }
    }
  });
  endPolygon(polygonCount_);
  arcs.Close();
  polygonArcs.Close();
  if (open) open->Close();
  RemoveFile(answersSorted);
  work_->positions.reset();
  RemoveFile(rings);
  RemoveFile(work_->File("walk"));
}

// Open edges (an outside on one side) by angle, in chains of angles within the tolerance; each
// chain by offset, in clusters of offsets within the tolerance: the edges of one line. Along a
// line each edge is held against the one before it that reaches furthest.
void PolygonGraph::CountOverlaps() {
  const double angleTolerance = 1e-9, distanceTolerance = 1e-9 * scale_;
  const std::string open = work_->File("open"), sorted = work_->File("open.sorted");
  const std::size_t runRecords = sortBytes_ / kOpen;
  {
    BinaryInput in;
    if (!in.Open(open)) throw FileError(open + ": cannot open the work file");
    const auto count = static_cast<std::size_t>(in.size()) / kOpen;
    // Edges that tie on a line's start are held against each other in the order the sorts leave
    // them. Where their keys fit in the budget they are sorted in memory as they always were,
    // from the order the edges were made in, so the count stays what it was.
    if (count * sizeof(double) * 3 <= sortBytes_) {
      in.Close();
      CountOverlapsInMemory(count);
      return;
    }
  }
  // By angle, each record's chain in place of the word at 8: a new one where the angle is
  // further than the tolerance from the one before. An edge alone in its chain is alone on its
  // line and is held against nothing: only chains of two or more go on.
  const std::string chained = work_->File("open.chained");
  {
    OutputFile out(chained);
    bool any = false, previousOut = false;
    unsigned char previous[kOpen];  // the record before, with its chain
    std::uint64_t group = 0;
    SortRecordFileBy(open, "", kOpen, runRecords, OpenByAngle, AngleOf,
                     [&](std::int64_t, const unsigned char* r) {
                       const bool joins =
                           any && !(LoadF64Le(r) - LoadF64Le(previous) > angleTolerance);
                       if (joins && !previousOut) out.Write(previous, kOpen);
                       if (any && !joins) ++group;
                       any = true;
                       std::memcpy(previous, r, kOpen);
                       StoreU64Le(previous + 8, group);
                       if (joins) out.Write(previous, kOpen);
                       previousOut = joins;
                     });
    out.Close();
  }
  RemoveFile(open);
  const std::string pairs = work_->File("pairs"), pairsSorted = work_->File("pairs.sorted");
  OutputFile out(pairs);
  // Along one line, in order of where the edges start: each against the one before it that
  // reaches furthest (`far`, empty at the line's first edge).
  std::vector<unsigned char> far;
  auto along = [&](const unsigned char* r) {
    if (far.empty()) {
      far.assign(r, r + kOpen);
      return;
    }
    const bool sameEnds = LoadF64Le(r + 48) == LoadF64Le(far.data() + 48) &&
                          LoadF64Le(r + 56) == LoadF64Le(far.data() + 56) &&
                          LoadF64Le(r + 64) == LoadF64Le(far.data() + 64) &&
                          LoadF64Le(r + 72) == LoadF64Le(far.data() + 72);
    const std::uint32_t arc = LoadU32Le(r + 80), farArc = LoadU32Le(far.data() + 80);
    const double farEnd = LoadF64Le(far.data() + 32);
    if (!sameEnds && LoadF64Le(r + 24) < farEnd - distanceTolerance && arc != farArc) {
      unsigned char record[kPair] = {};
      StoreU64Le(record, (std::uint64_t(std::min(arc, farArc)) << 32) | std::max(arc, farArc));
      out.Write(record, kPair);
    }
    if (LoadF64Le(r + 32) > farEnd) far.assign(r, r + kOpen);
  };
  // The edges of one line (offsets within the tolerance in one chain) come together: a line is
  // put in order in memory, or by a sort when it holds more than the budget.
  {
    OutputFile spill(open);
    std::vector<unsigned char> line;
    bool any = false;
    std::uint64_t previousChain = 0;
    double previousOffset = 0;
    std::vector<std::uint32_t> order;
    bool spilling = false;
    std::uint64_t lineNumber = 0;
    auto endLine = [&] {
      const std::size_t n = line.size() / kOpen;
      if (!spilling && n >= 2) {
        order.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
          return OpenByStart(line.data() + a * kOpen, line.data() + b * kOpen);
        });
        far.clear();
        for (std::uint32_t i : order) along(line.data() + i * kOpen);
      }
      line.clear();
      spilling = false;
    };
    // Each chain by offset, as the sort gives it.
    auto visit = [&](std::int64_t, const unsigned char* r) {
      if (!any || LoadU64Le(r + 8) != previousChain ||
          LoadF64Le(r + 16) - previousOffset > distanceTolerance) {
        endLine();
        ++lineNumber;
      }
      any = true;
      previousChain = LoadU64Le(r + 8);
      previousOffset = LoadF64Le(r + 16);
      unsigned char record[kOpen];
      std::memcpy(record, r, kOpen);
      StoreU64Le(record + 8, lineNumber);
      if (spilling) {
        spill.Write(record, kOpen);
        return;
      }
      line.insert(line.end(), record, record + kOpen);
      if (line.size() / kOpen > runRecords) {
        spill.Write(line.data(), line.size());
        line.clear();
        spilling = true;
      }
    };
    SortRecordFileBy(chained, "", kOpen, runRecords, OpenByOffset, OffsetOf, visit);
    RemoveFile(chained);
    endLine();
    spill.Close();
  }
  SortRecordFileBy(open, sorted, kOpen, runRecords, OpenByStart, StartOf, NoVisit);
  RemoveFile(open);
  {
    RecordReader in(sorted, kOpen);
    std::uint64_t lineNumber = 0;
    while (const unsigned char* r = in.Next()) {
      if (LoadU64Le(r + 8) != lineNumber) far.clear();
      lineNumber = LoadU64Le(r + 8);
      along(r);
    }
  }
  out.Close();
  RemoveFile(sorted);
  SortRecordFileByKey(pairs, pairsSorted, kPair, sortBytes_ / kPair);
  RemoveFile(pairs);
  RecordReader in(pairsSorted, kPair);
  bool first = true;
  std::uint64_t last = 0;
  while (const unsigned char* r = in.Next()) {
    std::uint64_t pair = LoadU64Le(r);
    if (first || pair != last) ++overlaps_;
    first = false;
    last = pair;
  }
}

void PolygonGraph::CountOverlapsInMemory(std::size_t count) {
  const std::string open = work_->File("open"), sorted = work_->File("open.sorted");
  // An edge with an outside is made by its one use: by position is the order they were made in.
  SortRecordFileBy(open, sorted, kOpen, sortBytes_ / kOpen, OpenByPosition, PositionOf, NoVisit);
  RemoveFile(open);
  struct Segment {
    double angle, offset;
    std::uint32_t edge;
  };
  struct Stretch {
    double t0, t1;
    std::uint32_t edge;
  };
  BinaryInput in;
  if (!in.Open(sorted)) throw FileError(sorted + ": cannot open the work file");
  std::vector<Segment> segments;
  segments.reserve(count);
  for (std::size_t e = 0; e < count; ++e) {
    const unsigned char* r = in.View(static_cast<std::int64_t>(e * kOpen), kOpen);
    if (r == nullptr) throw FileError(sorted + ": the work file ends early");
    segments.push_back({LoadF64Le(r), LoadF64Le(r + 16), static_cast<std::uint32_t>(e)});
  }
  const double angleTolerance = 1e-9, distanceTolerance = 1e-9 * scale_;
  std::unordered_set<std::uint64_t> pairs;
  auto byAngle = [](const Segment& l, const Segment& r) { return l.angle < r.angle; };
  auto byOffset = [](const Segment& l, const Segment& r) { return l.offset < r.offset; };
  auto byStart = [](const Stretch& l, const Stretch& r) { return l.t0 < r.t0; };
  std::vector<Stretch> stretches;
  unsigned char far[kOpen];
  std::sort(segments.begin(), segments.end(), byAngle);
  for (std::size_t i = 0; i < segments.size();) {
    std::size_t j = i + 1;
    while (j < segments.size() && segments[j].angle - segments[j - 1].angle <= angleTolerance) ++j;
    std::sort(segments.begin() + i, segments.begin() + j, byOffset);
    for (std::size_t k = i; k < j;) {
      std::size_t m = k + 1;
      while (m < j && segments[m].offset - segments[m - 1].offset <= distanceTolerance) ++m;
      if (m - k < 2) {
        k = m;
        continue;
      }
      stretches.clear();
      for (std::size_t c = k; c < m; ++c) {
        const unsigned char* r =
            in.View(static_cast<std::int64_t>(segments[c].edge) * kOpen, kOpen);
        stretches.push_back({LoadF64Le(r + 24), LoadF64Le(r + 32), segments[c].edge});
      }
      std::sort(stretches.begin(), stretches.end(), byStart);
      // Along one line: each stretch against the one before it that reaches furthest.
      std::size_t reach = 0;
      for (std::size_t c = 1; c < stretches.size(); ++c) {
        const Stretch& cur = stretches[c];
        const Stretch& longest = stretches[reach];
        std::memcpy(far, in.View(static_cast<std::int64_t>(longest.edge) * kOpen, kOpen), kOpen);
        const unsigned char* r = in.View(static_cast<std::int64_t>(cur.edge) * kOpen, kOpen);
        const bool sameEnds = std::memcmp(r + 48, far + 48, 32) == 0;
        const std::uint32_t arc = LoadU32Le(r + 80), farArc = LoadU32Le(far + 80);
        if (!sameEnds && cur.t0 < longest.t1 - distanceTolerance && arc != farArc) {
          std::uint64_t lo = std::min(arc, farArc), hi = std::max(arc, farArc);
          pairs.insert((lo << 32) | hi);
        }
        if (cur.t1 > longest.t1) reach = c;
      }
      k = m;
    }
    i = j;
  }
  overlaps_ = static_cast<long>(pairs.size());
  in.Close();
  RemoveFile(sorted);
}

bool PolygonGraph::NextArc(std::vector<double>& xy, std::uint32_t& left, std::uint32_t& right) {
  xy.clear();
  RecordReader& in = *work_->arcs;
  if (in.AtEnd()) return false;
  const unsigned char* head = in.Take(12);
  const std::uint32_t count = LoadU32Le(head);
  left = LoadU32Le(head + 4);
  right = LoadU32Le(head + 8);
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* p = in.Take(16);
    xy.push_back(LoadF64Le(p));
    xy.push_back(LoadF64Le(p + 8));
  }
  return true;
}

bool PolygonGraph::NextPolygonArcs(std::vector<long>& arcs) {
  arcs.clear();
  RecordReader& in = *work_->polygonArcs;
  if (in.AtEnd()) return false;
  const std::uint32_t count = LoadU32Le(in.Take(4));
  for (std::uint32_t i = 0; i < count; ++i)
    arcs.push_back(static_cast<long>(static_cast<std::int64_t>(LoadU64Le(in.Take(8)))));
  return true;
}

// --- points numbered in order of first sight ---------------------------------------------------

struct PointNumbering::Work {
  TempDirectory directory;
  OutputFile points;
  BinaryInput numbers;
  std::string File(const char* name) const { return directory.File(name); }
};

PointNumbering::PointNumbering(std::size_t sortBytes)
    : sortBytes_(std::max<std::size_t>(sortBytes, 1)) {}

PointNumbering::~PointNumbering() = default;

long PointNumbering::Add(double x, double y) {
  if (!work_) {
    work_ = std::make_unique<Work>();
    work_->points.Open(work_->File("points"));
  }
  // x and y bits, ticket - 1
  unsigned char record[24];
  StoreU64Le(record, Bits(x + 0.0));
  StoreU64Le(record + 8, Bits(y + 0.0));
  StoreU64Le(record + 16, count_);
  work_->points.Write(record, sizeof record);
  return static_cast<long>(++count_);
}

// By point, each one's first ticket (a group's records come in ticket order); a point's number
// is the count of first tickets up to its own, from a bit per ticket.
void PointNumbering::Number() {
  if (!work_) return;
  work_->points.Close();
  const std::string points = work_->File("points"), seenPath = work_->File("seen");
  std::vector<std::uint64_t> firsts((count_ + 63) / 64, 0);
  DenseRecordFile seen(seenPath, kPair, count_, sortBytes_);
  {
    RecordGroups groups(points, work_->File("points.groups"), 24, sortBytes_);
    RemoveFile(points);
    std::vector<const unsigned char*> group;
    unsigned char record[kPair];
    while (groups.Next(group)) {
      const std::uint64_t first = LoadU64Le(group[0] + 16);
      firsts[first / 64] |= std::uint64_t(1) << (first % 64);
      for (const unsigned char* r : group) {
        StoreU64Le(record, LoadU64Le(r + 16));
        StoreU64Le(record + 8, first);
        seen.Write(record);
      }
    }
  }
  seen.Close();
  std::vector<std::uint64_t> before(firsts.size());  // first tickets in the words before
  for (std::size_t w = 1; w < firsts.size(); ++w)
    before[w] = before[w - 1] + static_cast<std::uint64_t>(std::popcount(firsts[w - 1]));
  const std::string numbers = work_->File("numbers");
  {
    OutputFile out(numbers);
    DenseRecordFile::Reader in(seen);
    unsigned char record[kPair];
    for (std::uint64_t ticket = 0; ticket < count_; ++ticket) {
      const std::uint64_t first = LoadU64Le(in.Take() + 8);
      const std::uint64_t bit = std::uint64_t(1) << (first % 64);
      StoreU64Le(record, ticket);
      StoreU64Le(record + 8,
                 before[first / 64] +
                     static_cast<std::uint64_t>(std::popcount(firsts[first / 64] & (bit - 1))) + 1);
      out.Write(record, kPair);
    }
    out.Close();
  }
  if (!work_->numbers.Open(numbers)) throw FileError(numbers + ": cannot open the work file");
}

long PointNumbering::NumberOf(long ticket) {
  const unsigned char* r =
      work_ ? work_->numbers.View(static_cast<std::int64_t>(ticket - 1) * kPair, kPair) : nullptr;
  if (r == nullptr || ticket < 1)
    throw FileError("point numbers: no number for ticket " + std::to_string(ticket));
  return static_cast<long>(LoadU64Le(r + 8));
}

}  // namespace vecconv
