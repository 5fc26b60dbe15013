// Geometry helpers shared by the readers and writers.
#include "vct/Geometry.h"

#include <algorithm>
#include <cmath>

#include "vct/Dataset.h"

namespace vecconv {

std::pair<double, double> InteriorPoint(const std::vector<std::vector<double>>& rings) {
  Box box;
  for (const auto& ring : rings) {
    for (std::size_t i = 0; i + 1 < ring.size(); i += 2) box.Extend(ring[i], ring[i + 1]);
  }
  if (box.IsEmpty()) return {0, 0};
  const double y = (box.minY + box.maxY) / 2;
  std::vector<double> crossings;
  for (const auto& ring : rings) {
    const std::size_t n = ring.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t j = (i + 1) % n;
      double x1 = ring[2 * i], y1 = ring[2 * i + 1];
      double x2 = ring[2 * j], y2 = ring[2 * j + 1];
      if ((y1 <= y) != (y2 <= y)) crossings.push_back(x1 + (y - y1) * (x2 - x1) / (y2 - y1));
    }
  }
  std::sort(crossings.begin(), crossings.end());
  double bestWidth = -1, bestX = (box.minX + box.maxX) / 2;
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
    double width = crossings[i + 1] - crossings[i];
    if (width > bestWidth) {
      bestWidth = width;
      bestX = (crossings[i] + crossings[i + 1]) / 2;
    }
  }
  return {bestX, y};
}

namespace {

constexpr double kTwoPi = 2.0 * kPi;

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

// Drops the points from `from` on that repeat the point before them; the points before `floor`
// (another ring's) are not compared.
void DropRepeatedPoints(std::vector<double>& xy, std::size_t from, std::size_t floor) {
  std::size_t out = from;
  for (std::size_t i = from; i + 1 < xy.size(); i += 2) {
    if (out > floor && xy[out - 2] == xy[i] && xy[out - 1] == xy[i + 1]) continue;
    xy[out] = xy[i];
    xy[out + 1] = xy[i + 1];
    out += 2;
  }
  xy.resize(out);
}

}  // namespace

bool CircleThrough(const double* p, Circle& circle) {
  const double dx1 = p[2] - p[0], dy1 = p[3] - p[1];
  const double dx2 = p[4] - p[0], dy2 = p[5] - p[1];
  const double cross = dx1 * dy2 - dy1 * dx2;
  const double scale = std::hypot(dx1, dy1) * std::hypot(dx2, dy2);
  if (!(std::fabs(cross) > 1e-12 * scale)) return false;
  // 2·dx1·cx + 2·dy1·cy = a, 2·dx2·cx + 2·dy2·cy = b, by Cramer's rule: exact for any
  // orientation of the points, also when two of them share an x.
  const double a = (p[2] + p[0]) * dx1 + (p[3] + p[1]) * dy1;
  const double b = (p[4] + p[0]) * dx2 + (p[5] + p[1]) * dy2;
  const double d = 2.0 * cross;
  circle.cx = (a * dy2 - b * dy1) / d;
  circle.cy = (b * dx1 - a * dx2) / d;
  circle.r = std::hypot(p[0] - circle.cx, p[1] - circle.cy);
  circle.counterClockwise = cross > 0;
  return std::isfinite(circle.cx) && std::isfinite(circle.cy);
}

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

namespace {

// A boundary runs along a line at most once on each side of it, and a composite line that
// names one line again and again is no route but a way to make a small file write gigabytes.
void CheckRepeats(std::span<const long> ids, std::vector<long>& sorted) {
  if (ids.size() < 3) return;
  sorted.clear();
  for (long id : ids)
    if (id != 0) sorted.push_back(id < 0 ? -id : id);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 2; i < sorted.size(); ++i)
    if (sorted[i] == sorted[i - 2])
      throw RepeatedLineError("line " + std::to_string(sorted[i]) +
                              " is named more than twice by one feature");
}

thread_local std::vector<long> repeatScratch;

}  // namespace

long AssembleRings(std::span<const long> ids, const LineLookup& lookup, PartList& rings) {
  CheckRepeats(ids, repeatScratch);
  rings.Clear();
  long leftOut = 0;
  std::size_t k = 0;
  while (k < ids.size()) {
    const std::size_t ringStart = rings.xy.size();
    bool unknown = false;
    for (; k < ids.size() && ids[k] != 0; ++k) {
      if (unknown) continue;  // the rest of a ring that is left out
      const std::size_t from = rings.xy.size();
      if (!lookup(ids[k], rings.xy)) {
        unknown = true;
        continue;
      }
      // Compared with the ring's last point too, so a junction is kept once.
      DropRepeatedPoints(rings.xy, from, ringStart);
    }
    ++k;  // the 0 that ends the ring
    if (unknown) {
      rings.xy.resize(ringStart);
      ++leftOut;
    } else if (rings.xy.size() > ringStart) {
      rings.starts.push_back(ringStart / 2);
    }
  }
  return leftOut;
}

long ResolveCompositeLine(std::span<const long> ids, const LineLookup& lookup, PartList& parts) {
  CheckRepeats(ids, repeatScratch);
  parts.Clear();
  long unknown = 0;
  for (long id : ids) {
    if (id == 0) continue;
    const std::size_t from = parts.xy.size();
    if (!lookup(id, parts.xy)) {
      parts.xy.resize(from);
      ++unknown;
    } else if (parts.xy.size() > from) {
      parts.starts.push_back(from / 2);
    }
  }
  return unknown;
}

std::string UnknownLineCount::Warning(std::string_view target) const {
  if (rings <= 0 && parts <= 0) return {};
  std::string text(target);
  text += ": ";
  if (rings > 0) {
    text += std::to_string(rings) + (rings == 1 ? " polygon ring" : " polygon rings");
  }
  if (parts > 0) {
    if (rings > 0) text += " and ";
    text += std::to_string(parts) + (parts == 1 ? " part" : " parts") + " of composite lines";
  }
  text += (rings + parts == 1 ? " that names an unknown line was left out"
                              : " that name an unknown line were left out");
  return text;
}

void JoinParts(const PartList& parts, std::vector<double>& xy) {
  for (std::size_t part = 0; part < parts.size(); ++part) {
    std::span<const double> p = parts.Part(part);
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
      const std::size_t n = xy.size();
      if (n >= 2 && xy[n - 2] == p[i] && xy[n - 1] == p[i + 1]) continue;
      xy.push_back(p[i]);
      xy.push_back(p[i + 1]);
    }
  }
}

}  // namespace vecconv
