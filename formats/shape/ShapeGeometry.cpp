// Curve approximation and ring orientation for the Shapefile export.
#include "formats/shape/ShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vecconv {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Circle {
  double cx, cy, r;
  bool counterClockwise;  // the turn from the first through the second to the third point
};

// The circle through three points; false when they lie on one line.
bool CircleThrough(const double* p, Circle& circle) {
  double dx1 = p[2] - p[0], dy1 = p[3] - p[1];
  double dx2 = p[4] - p[0], dy2 = p[5] - p[1];
  double cross = dx1 * dy2 - dy1 * dx2;
  double scale = dx1 * dx1 + dy1 * dy1 + dx2 * dx2 + dy2 * dy2;
  if (!(std::fabs(cross) > 1e-12 * scale)) return false;
  double a = (p[2] + p[0]) * dx1 + (p[3] + p[1]) * dy1;
  double b = (p[4] + p[0]) * dx2 + (p[5] + p[1]) * dy2;
  double d = 2.0 * cross;
  circle.cx = (a * dy2 - b * dy1) / d;
  circle.cy = (b * dx1 - a * dx2) / d;
  circle.r = std::hypot(p[0] - circle.cx, p[1] - circle.cy);
  circle.counterClockwise = cross > 0;
  return true;
}

// Sweeps from the first given point by `sweep` radians and ends exactly on (endX, endY).
void AppendSweep(const Circle& c, const double* start, double sweep, int segments, double endX,
                 double endY, std::vector<double>& xy) {
  double a0 = std::atan2(start[1] - c.cy, start[0] - c.cx);
  xy.push_back(start[0]);
  xy.push_back(start[1]);
  for (int i = 1; i < segments; ++i) {
    double a = a0 + sweep * i / segments;
    xy.push_back(c.cx + c.r * std::cos(a));
    xy.push_back(c.cy + c.r * std::sin(a));
  }
  xy.push_back(endX);
  xy.push_back(endY);
}

// Angle from a to b in the direction given, in (0, 2 pi].
double PositiveSweep(double a, double b) {
  double s = std::fmod(b - a, kTwoPi);
  if (s <= 0) s += kTwoPi;
  return s;
}

struct RingInfo {
  std::size_t start, count;  // in points, the closing point included
  double minX, minY, maxX, maxY;
};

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

void AppendCurvePoints(int lineType, std::span<const double> given, std::vector<double>& xy) {
  std::size_t points = given.size() / 2;
  Circle c{};
  if (lineType == 2 && points >= 3 && CircleThrough(given.data(), c)) {
    double a0 = std::atan2(given[1] - c.cy, given[0] - c.cx);
    double a2 = std::atan2(given[5] - c.cy, given[4] - c.cx);
    double sweep = c.counterClockwise ? PositiveSweep(a0, a2) : -PositiveSweep(a2, a0);
    int segments =
        std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / kTwoPi * kCurveSegments - 1e-9)));
    AppendSweep(c, given.data(), sweep, segments, given[4], given[5], xy);
    return;
  }
  if (lineType == 3 && points >= 3 && CircleThrough(given.data(), c)) {
    AppendSweep(c, given.data(), c.counterClockwise ? kTwoPi : -kTwoPi, kCurveSegments, given[0],
                given[1], xy);
    return;
  }
  if (lineType == 4 && points >= 4) {
    double cx = (given[0] + given[4]) / 2, cy = (given[1] + given[5]) / 2;
    double ax = given[0] - cx, ay = given[1] - cy;  // first axis end
    double bx = given[2] - cx, by = given[3] - cy;  // second axis end, a quarter turn on
    xy.push_back(given[0]);
    xy.push_back(given[1]);
    for (int i = 1; i < kCurveSegments; ++i) {
      double t = kTwoPi * i / kCurveSegments;
      xy.push_back(cx + ax * std::cos(t) + bx * std::sin(t));
      xy.push_back(cy + ay * std::cos(t) + by * std::sin(t));
    }
    xy.push_back(given[0]);
    xy.push_back(given[1]);
    return;
  }
  xy.insert(xy.end(), given.begin(), given.begin() + static_cast<std::ptrdiff_t>(2 * points));
}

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
    if ((hole && area < 0) || (!hole && area > 0)) ReverseRing(out, ring);
    partStarts.push_back(static_cast<std::int32_t>(ring.start));
  }
  xy.swap(out);
}

}  // namespace vecconv
