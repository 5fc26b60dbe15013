// Ring closing and orientation for the Shapefile export.
#include "formats/shape/ShapeGeometry.h"

#include <algorithm>

namespace vecconv {

namespace {

// Rebuilds a polygon's rings into a fresh point list, closing each one, then turns each by how
// deeply it is nested. CloseAndOrientRings first copies the non-empty rings and records their
// extent and bounding box here, since nesting can be judged only once they are all known. Inside
// then counts the rings around each one, RingArea2 gives its present direction, and ReverseRing
// turns it where the two disagree.
struct RingInfo {
  std::size_t start, count;  // in points, the closing point included
  double minX, minY, maxX, maxY;
};

// The comparison with zero is exact, so a point a rounding error away from the edge counts as off
// it.
bool OnSegment(double px, double py, double ax, double ay, double bx, double by) {
  double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  if (cross != 0) return false;
  return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) &&
         py <= std::max(ay, by);
}

// 1 inside, 0 outside, -1 on the ring's boundary (even-odd rule).
int Locate(double px, double py, const double* ring, std::size_t count) {
  bool inside = false;
  for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
    double xi = ring[2 * i], yi = ring[2 * i + 1], xj = ring[2 * j], yj = ring[2 * j + 1];
    if (OnSegment(px, py, xi, yi, xj, yj)) return -1;
    // One end must be strictly above py and the other not, so a vertex at the ray's height is
    // counted once and a horizontal edge never reaches the division.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside ? 1 : 0;
}

bool Inside(const RingInfo& inner, const RingInfo& outer, const std::vector<double>& xy) {
  if (inner.minX < outer.minX || inner.maxX > outer.maxX || inner.minY < outer.minY ||
      inner.maxY > outer.maxY) {
    return false;
  }
  const double* o = xy.data() + 2 * outer.start;
  // The first vertex that is not on the other ring's boundary decides.
  for (std::size_t k = 0; k + 1 < inner.count || (inner.count == 1 && k == 0); ++k) {
    const double* p = xy.data() + 2 * (inner.start + k);
    int where = Locate(p[0], p[1], o, outer.count);
    if (where >= 0) return where == 1;
  }
  return false;
}

void ReverseRing(std::vector<double>& xy, const RingInfo& ring) {
  for (std::size_t i = 0, j = ring.count - 1; i < j; ++i, --j) {
    std::swap(xy[2 * (ring.start + i)], xy[2 * (ring.start + j)]);
    std::swap(xy[2 * (ring.start + i) + 1], xy[2 * (ring.start + j) + 1]);
  }
}

}  // namespace

// Coordinates are taken relative to the first vertex, which keeps the products small for rings far
// from the origin. The unit square 0,0 1,0 1,1 0,1 gives 2; an empty ring gives 0.
double RingArea2(std::span<const double> ring) {
  std::size_t n = ring.size() / 2;
  double sum = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    sum += (ring[2 * j] - ring[0]) * (ring[2 * i + 1] - ring[1]) -
           (ring[2 * i] - ring[0]) * (ring[2 * j + 1] - ring[1]);
  }
  return sum;
}

void CloseAndOrientRings(std::vector<std::int32_t>& partStarts, std::vector<double>& xy) {
  std::size_t points = xy.size() / 2;
  std::vector<double> out;
  out.reserve(xy.size() + 2 * partStarts.size());
  std::vector<RingInfo> rings;
  for (std::size_t r = 0; r < partStarts.size(); ++r) {
    auto begin = static_cast<std::size_t>(std::max(partStarts[r], 0));
    std::size_t end = r + 1 < partStarts.size()
                          ? static_cast<std::size_t>(std::max(partStarts[r + 1], 0))
                          : points;
    end = std::min(end, points);
    // Starts are clamped to the point list, and a part that begins at or past its end is dropped
    // here.
    if (begin >= end) continue;
    RingInfo ring{out.size() / 2,   0, xy[2 * begin], xy[2 * begin + 1], xy[2 * begin],
                  xy[2 * begin + 1]};
    for (std::size_t i = begin; i < end; ++i) {
      double x = xy[2 * i], y = xy[2 * i + 1];
      out.push_back(x);
      out.push_back(y);
      ring.minX = std::min(ring.minX, x);
      ring.maxX = std::max(ring.maxX, x);
      ring.minY = std::min(ring.minY, y);
      ring.maxY = std::max(ring.maxY, y);
    }
    if (xy[2 * begin] != xy[2 * (end - 1)] || xy[2 * begin + 1] != xy[2 * (end - 1) + 1]) {
      out.push_back(xy[2 * begin]);
      out.push_back(xy[2 * begin + 1]);
    }
    // Closing points shift the later starts: two open rings of 4 points at 0 and 4 come out at 0
    // and 5.
    ring.count = out.size() / 2 - ring.start;
    rings.push_back(ring);
  }
  partStarts.clear();
  for (const RingInfo& ring : rings) {
    int depth = 0;
    if (rings.size() > 1) {
      for (const RingInfo& other : rings) {
        if (&other != &ring && Inside(ring, other, out)) ++depth;
      }
    }
    double area = RingArea2(std::span<const double>(out).subspan(2 * ring.start, 2 * ring.count));
    bool hole = depth % 2 == 1;
    // Depth 0 is an outer ring, 1 a hole, 2 an island in it and so outer again. A ring of zero
    // area stays as it is. Reversal keeps start, count and box, so later depth tests may read
    // turned rings.
    if ((hole && area < 0) || (!hole && area > 0)) ReverseRing(out, ring);
    partStarts.push_back(static_cast<std::int32_t>(ring.start));
  }
  xy.swap(out);
}

}  // namespace vecconv
