// Shared edges by exact vertex match, nodes where boundaries meet or the polygon on a side
// changes, and arcs as the stretches between nodes.
#include "vct/TopologyGraph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

namespace vecconv {

namespace {

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = a * 0x9E3779B97F4A7C15ULL + b;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return h;
}

// Gives the room back: assigning {} would keep it.
template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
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

struct RingRef {
  std::size_t begin = 0, count = 0;
  double area2 = 0;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

bool OnSegment(double px, double py, double ax, double ay, double bx, double by) {
  if ((bx - ax) * (py - ay) - (by - ay) * (px - ax) != 0) return false;
  return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
         py <= std::max(ay, by);
}

// 1 inside, 0 outside, -1 on the boundary (even-odd rule).
int Locate(const VertexIndex& vx, double px, double py, const std::uint32_t* ring,
           std::size_t count) {
  bool inside = false;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
    double xi = vx.x(ring[i]), yi = vx.y(ring[i]), xj = vx.x(ring[j]), yj = vx.y(ring[j]);
    if (OnSegment(px, py, xi, yi, xj, yj)) return -1;
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside ? 1 : 0;
}

// Whether ring `inner` lies inside ring `outer`: the first of its vertices that is not on the
// other ring decides; a ring wholly on the other is not inside it.
bool Inside(const VertexIndex& vx, const std::vector<std::uint32_t>& local, const RingRef& inner,
            const RingRef& outer) {
  if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY ||
      inner.maxY > outer.maxY)
    return false;
  for (std::size_t k = 0; k < inner.count; ++k) {
    std::uint32_t v = local[inner.begin + k];
    int where = Locate(vx, vx.x(v), vx.y(v), local.data() + outer.begin, outer.count);
    if (where >= 0) return where == 1;
  }
  return false;
}

}  // namespace

void PolygonGraph::AddPolygon(const std::vector<std::vector<double>>& rings, int dim) {
  const auto side = static_cast<std::uint32_t>(polygonStart_.size() + 1);
  polygonStart_.push_back(ringStart_.size());
  const std::size_t stride = dim == 3 ? 3 : 2;
  std::vector<std::uint32_t> local;
  std::vector<RingRef> kept;
  for (const std::vector<double>& ring : rings) {
    RingRef ref;
    ref.begin = local.size();
    for (std::size_t p = 0; p + 1 < ring.size(); p += stride) {
      std::uint32_t v = vertices_.Add(ring[p], ring[p + 1]);
      if (local.size() > ref.begin && local.back() == v) continue;
      local.push_back(v);
    }
    while (local.size() > ref.begin + 1 && local.back() == local[ref.begin]) local.pop_back();
    ref.count = local.size() - ref.begin;
    if (ref.count >= 3) {
      const std::uint32_t* r = local.data() + ref.begin;
      double x0 = vertices_.x(r[0]), y0 = vertices_.y(r[0]);
      ref.minX = ref.maxX = x0;
      ref.minY = ref.maxY = y0;
      for (std::size_t i = 0, j = ref.count - 1; i < ref.count; j = i++) {
        double xi = vertices_.x(r[i]), yi = vertices_.y(r[i]);
        ref.area2 += (vertices_.x(r[j]) - x0) * (yi - y0) - (xi - x0) * (vertices_.y(r[j]) - y0);
        ref.minX = std::min(ref.minX, xi);
        ref.maxX = std::max(ref.maxX, xi);
        ref.minY = std::min(ref.minY, yi);
        ref.maxY = std::max(ref.maxY, yi);
      }
    }
    if (ref.count < 3 || ref.area2 == 0) {
      ++degenerate_;
      local.resize(ref.begin);
      continue;
    }
    kept.push_back(ref);
  }
  for (const RingRef& ring : kept) {
    int depth = 0;
    if (kept.size() > 1)
      for (const RingRef& other : kept)
        if (&other != &ring && Inside(vertices_, local, ring, other)) ++depth;
    // The polygon lies on the right: outer rings clockwise (negative area), holes the other way.
    bool hole = depth % 2 == 1;
    bool reverse = hole ? ring.area2 < 0 : ring.area2 > 0;
    std::size_t start = ringVertex_.size();
    ringStart_.push_back(start);
    for (std::size_t k = 0; k < ring.count; ++k)
      ringVertex_.push_back(local[ring.begin + (reverse ? ring.count - 1 - k : k)]);
    for (std::size_t k = 0; k < ring.count; ++k)
      ringEdge_.push_back(
          UseEdge(ringVertex_[start + k], ringVertex_[start + (k + 1) % ring.count], side));
  }
}

std::uint32_t PolygonGraph::UseEdge(std::uint32_t from, std::uint32_t to, std::uint32_t side) {
  const std::uint32_t a = std::min(from, to), b = std::max(from, to);
  const bool forward = from < to;  // then the polygon is on the right of a -> b
  if (2 * (firstEdges_ + 1) > edgeSlots_.size()) {
    std::vector<std::uint32_t> old(std::max<std::size_t>(1024, 2 * edgeSlots_.size()), 0);
    old.swap(edgeSlots_);
    for (std::uint32_t e : old)
      if (e != 0) edgeSlots_[EdgeSlot(edges_[e - 1].a, edges_[e - 1].b)] = e;
  }
  std::size_t slot = EdgeSlot(a, b);
  if (edgeSlots_[slot] == 0) {
    edgeSlots_[slot] = static_cast<std::uint32_t>(edges_.size()) + 1;
    edges_.push_back(Edge{a, b});
    ++firstEdges_;
  }
  std::uint32_t index = edgeSlots_[slot] - 1;
  for (;;) {
    std::uint32_t& slot = forward ? edges_[index].right : edges_[index].left;
    if (slot == kOutside) {
      slot = side;
      return index;
    }
    auto [next, fresh] = nextEdge_.try_emplace(index, 0);
    if (fresh) {
      // The side is taken: a ring given twice, or polygons that overlap along this edge.
      next->second = static_cast<std::uint32_t>(edges_.size());
      Edge e{a, b};
      e.repeated = true;
      edges_.push_back(e);
    }
    index = next->second;
  }
}

// The slot of the first edge between a and b, or the empty slot where it goes.
std::size_t PolygonGraph::EdgeSlot(std::uint32_t a, std::uint32_t b) const {
  const std::size_t mask = edgeSlots_.size() - 1;
  for (std::size_t i = Mix(a, b) & mask;; i = (i + 1) & mask) {
    std::uint32_t e = edgeSlots_[i];
    if (e == 0 || (edges_[e - 1].a == a && edges_[e - 1].b == b)) return i;
  }
}

bool PolygonGraph::IsNode(std::uint32_t v, const std::vector<std::uint32_t>& degree,
                          const std::vector<std::uint32_t>& firstEdge,
                          const std::vector<std::uint32_t>& secondEdge) const {
  if (degree[v] != 2) return true;
  // Along the boundary through v: in by the first edge, out by the second.
  const Edge& in = edges_[firstEdge[v]];
  const Edge& out = edges_[secondEdge[v]];
  std::uint32_t inLeft = in.b == v ? in.left : in.right;
  std::uint32_t inRight = in.b == v ? in.right : in.left;
  std::uint32_t outLeft = out.a == v ? out.left : out.right;
  std::uint32_t outRight = out.a == v ? out.right : out.left;
  return inLeft != outLeft || inRight != outRight;
}

long PolygonGraph::ArcFor(std::size_t ringStart, std::size_t ringSize, std::size_t first,
                          std::size_t steps) {
  const std::uint32_t e = ringEdge_[ringStart + first];
  const bool forward = ringVertex_[ringStart + first] == edges_[e].a;
  if (edges_[e].arc != kNone)
    return (forward == edges_[e].arcForward ? 1 : -1) * static_cast<long>(edges_[e].arc + 1);
  const auto arc = static_cast<std::uint32_t>(arcLeft_.size());
  arcStart_.push_back(arcVertex_.size());
  for (std::size_t t = 0; t <= steps; ++t) {
    std::size_t pos = ringStart + (first + t) % ringSize;
    arcVertex_.push_back(ringVertex_[pos]);
    if (t == steps) break;
    Edge& edge = edges_[ringEdge_[pos]];
    edge.arc = arc;
    edge.arcForward = ringVertex_[pos] == edge.a;
  }
  arcLeft_.push_back(forward ? edges_[e].left : edges_[e].right);
  arcRight_.push_back(forward ? edges_[e].right : edges_[e].left);
  if (edges_[e].repeated) ++duplicates_;
  return static_cast<long>(arc) + 1;
}

void PolygonGraph::Build() {
  // No vertex or edge is added from here on: what found them goes before the arcs need room.
  vertices_.Freeze();
  Release(edgeSlots_);
  std::unordered_map<std::uint32_t, std::uint32_t>().swap(nextEdge_);
  const std::size_t count = vertices_.size();
  std::vector<std::uint32_t> degree(count, 0), firstEdge(count, kNone), secondEdge(count, kNone);
  // A ring given twice runs along its first copy: only first edges between two vertices count,
  // so the copy is cut where the first one is.
  for (std::uint32_t e = 0; e < edges_.size(); ++e) {
    if (edges_[e].repeated) continue;
    for (std::uint32_t v : {edges_[e].a, edges_[e].b}) {
      if (degree[v] == 0) firstEdge[v] = e;
      if (degree[v] == 1) secondEdge[v] = e;
      ++degree[v];
    }
  }
  std::vector<char> node(count, 0);
  for (std::uint32_t v = 0; v < count; ++v)
    node[v] = degree[v] != 0 && IsNode(v, degree, firstEdge, secondEdge);
  Release(degree);
  Release(firstEdge);
  Release(secondEdge);

  for (std::size_t p = 0; p < polygonStart_.size(); ++p) {
    polygonArcStart_.push_back(polygonArcs_.size());
    std::size_t ringEnd = p + 1 < polygonStart_.size() ? polygonStart_[p + 1] : ringStart_.size();
    for (std::size_t r = polygonStart_[p]; r < ringEnd; ++r) {
      std::size_t start = ringStart_[r];
      std::size_t n = (r + 1 < ringStart_.size() ? ringStart_[r + 1] : ringVertex_.size()) - start;
      if (r != polygonStart_[p]) polygonArcs_.push_back(0);
      std::size_t s = 0;
      while (s < n && !node[ringVertex_[start + s]]) ++s;
      if (s == n) {  // a ring that meets no other boundary: one closed arc
        polygonArcs_.push_back(ArcFor(start, n, 0, n));
        continue;
      }
      for (std::size_t t = 0; t < n;) {
        std::size_t length = 1;
        while (!node[ringVertex_[start + (s + t + length) % n]]) ++length;
        polygonArcs_.push_back(ArcFor(start, n, (s + t) % n, length));
        t += length;
      }
    }
  }
  // The rings are arcs now: what only led to them goes before the overlap count needs room.
  ringVertex_.clear();
  ringEdge_.clear();
  Release(ringStart_);
  CountOverlaps();
}

PolygonGraph::EdgeLine PolygonGraph::LineOf(std::uint32_t e) const {
  const Edge& edge = edges_[e];
  double px = vertices_.x(edge.a), py = vertices_.y(edge.a);
  double qx = vertices_.x(edge.b), qy = vertices_.y(edge.b);
  if (qx < px || (qx == px && qy < py)) {
    std::swap(px, qx);
    std::swap(py, qy);
  }
  double dx = qx - px, dy = qy - py, length = std::hypot(dx, dy);
  double ux = dx / length, uy = dy / length;
  return {std::atan2(dy, dx), px * uy - py * ux, px * ux + py * uy, qx * ux + qy * uy};
}

void PolygonGraph::CountOverlaps() {
  // Only the sort keys are kept for every edge; where along the line an edge lies is worked
  // out again for the few that share a line.
  struct Segment {
    double angle, offset;
    std::uint32_t edge;
  };
  struct Stretch {
    double t0, t1;
    std::uint32_t edge;
  };
  std::vector<Segment> segments;
  double scale = 1;
  for (std::uint32_t v = 0; v < vertices_.size(); ++v)
    scale = std::max({scale, std::fabs(vertices_.x(v)), std::fabs(vertices_.y(v))});
  auto open = [&](const Edge& edge) { return edge.left == kOutside || edge.right == kOutside; };
  std::size_t openEdges = 0;
  for (std::uint32_t e = 0; e < edges_.size(); ++e) openEdges += open(edges_[e]);
  segments.reserve(openEdges);
  for (std::uint32_t e = 0; e < edges_.size(); ++e) {
    if (!open(edges_[e])) continue;  // joined on both sides
    EdgeLine line = LineOf(e);
    segments.push_back({line.angle, line.offset, e});
  }
  const double angleTolerance = 1e-9, distanceTolerance = 1e-9 * scale;
  std::unordered_set<std::uint64_t> pairs;
  auto byAngle = [](const Segment& l, const Segment& r) { return l.angle < r.angle; };
  auto byOffset = [](const Segment& l, const Segment& r) { return l.offset < r.offset; };
  auto byStart = [](const Stretch& l, const Stretch& r) { return l.t0 < r.t0; };
  std::vector<Stretch> stretches;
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
        EdgeLine line = LineOf(segments[c].edge);
        stretches.push_back({line.t0, line.t1, segments[c].edge});
      }
      std::sort(stretches.begin(), stretches.end(), byStart);
      // Along one line: each stretch against the one before it that reaches furthest.
      std::size_t reach = 0;
      for (std::size_t c = 1; c < stretches.size(); ++c) {
        const Stretch& cur = stretches[c];
        const Stretch& far = stretches[reach];
        const Edge& ce = edges_[cur.edge];
        const Edge& fe = edges_[far.edge];
        bool sameEnds = ce.a == fe.a && ce.b == fe.b;
        if (!sameEnds && cur.t0 < far.t1 - distanceTolerance && ce.arc != fe.arc) {
          std::uint64_t lo = std::min(ce.arc, fe.arc), hi = std::max(ce.arc, fe.arc);
          pairs.insert((lo << 32) | hi);
        }
        if (cur.t1 > far.t1) reach = c;
      }
      k = m;
    }
    i = j;
  }
  overlaps_ = static_cast<long>(pairs.size());
}

std::span<const long> PolygonGraph::PolygonArcs(std::size_t polygon) const {
  std::size_t end =
      polygon + 1 < polygonArcStart_.size() ? polygonArcStart_[polygon + 1] : polygonArcs_.size();
  return std::span<const long>(polygonArcs_)
      .subspan(polygonArcStart_[polygon], end - polygonArcStart_[polygon]);
}

void PolygonGraph::ArcPoints(std::size_t arc, std::vector<double>& xy) const {
  xy.clear();
  std::size_t end = arc + 1 < arcStart_.size() ? arcStart_[arc + 1] : arcVertex_.size();
  for (std::size_t i = arcStart_[arc]; i < end; ++i) {
    xy.push_back(vertices_.x(arcVertex_[i]));
    xy.push_back(vertices_.y(arcVertex_[i]));
  }
}

}  // namespace vecconv
