// Geometry helpers shared by the readers and writers: one pi, curves as polylines, and the
// parts of polygons and composite lines that are given as lists of line ids.
#pragma once

#include <cstddef>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Error.h"

namespace vecconv {

inline constexpr double kPi = std::numbers::pi;

// A point inside the rings (x, y pairs; even-odd rule): the middle of the widest inside stretch
// of the horizontal line through the middle of their box. Sources without label points
// (shapefiles, MIF Regions without a Center clause) get a label point that lies on the polygon.
// (0, 0) for rings without points.
std::pair<double, double> InteriorPoint(const std::vector<std::vector<double>>& rings);

struct Circle {
  double cx = 0, cy = 0, r = 0;
  bool counterClockwise = false;  // the turn from the first through the second to the third point
};

// The circle through three points (x0, y0, x1, y1, x2, y2); false when they lie on one line or
// coincide. The test is relative, so that points on a straight line rounded to six decimals in
// the hub file do not make a huge circle.
bool CircleThrough(const double* p, Circle& circle);

// Segments of a whole circle or ellipse; an arc gets its share of them (at least 2).
inline constexpr int kCurveSegments = 72;

// Appends the points of a VCT line of type 2 (arc through start, middle and end point), 3
// (circle through three points) or 4 (ellipse given by the ends of both axes) to xy as a
// polyline that follows the curve; its first and last points are the given ones exactly. The
// given points themselves are appended when they do not make a curve (too few, or on one
// straight line), and for every other line type. `given` holds x, y per point.
void AppendCurvePoints(int lineType, std::span<const double> given, std::vector<double>& xy);

// Several point lists in one: x, y per point, and where each part starts.
struct PartList {
  std::vector<double> xy;
  std::vector<std::size_t> starts;  // index of each part's first point

  void Clear() {
    xy.clear();
    starts.clear();
  }
  std::size_t size() const { return starts.size(); }
  bool empty() const { return starts.empty(); }
  std::size_t PointCount(std::size_t part) const {
    std::size_t end = part + 1 < starts.size() ? starts[part + 1] : xy.size() / 2;
    return end - starts[part];
  }
  // The part's x, y values.
  std::span<const double> Part(std::size_t part) const {
    return std::span<const double>(xy).subspan(2 * starts[part], 2 * PointCount(part));
  }
};

// Appends the x, y points of the line with id |signedId| to xy, backwards for a negative id
// (curves as polylines); false, with nothing appended, when there is no such line.
using LineLookup = std::function<bool(long signedId, std::vector<double>& xy)>;

// A polygon or composite line that names one line more than twice (a boundary runs along a line
// once on each side at most): such a list is no geometry, and following it could write
// gigabytes from a few bytes.
class RepeatedLineError : public Error {
 public:
  using Error::Error;
};

// Rings of a polygon given by signed line ids, 0 between rings. Leading, trailing and repeated
// zeros make no ring, nor do lines without points. A point equal to the one before it in its
// ring (the junction that consecutive lines share) is kept once. A ring naming an unknown line
// is left out whole: the count of such rings is returned. Rings are not closed here. Throws
// RepeatedLineError for a line named more than twice.
long AssembleRings(std::span<const long> ids, const LineLookup& lookup, PartList& rings);

// The parts of a composite line (VCT line type 100): each named line one part, in order,
// backwards for a negative id. Unknown ids are left out: their count is returned. Ids 0 and
// lines without points give no part.
long ResolveCompositeLine(std::span<const long> ids, const LineLookup& lookup, PartList& parts);

// Appends the parts' points one after another to xy, a point equal to the one before it (the
// junction of consecutive parts) once: a composite line as one polyline.
void JoinParts(const PartList& parts, std::vector<double>& xy);

// What an export left out because the geometry named lines the hub does not hold.
struct UnknownLineCount {
  long rings = 0;  // polygon rings
  long parts = 0;  // parts of composite lines

  // The warning every exporter gives once at its end ("out.mif: 3 polygon rings that name an
  // unknown line were left out"); empty when nothing was left out.
  std::string Warning(std::string_view target) const;
};

}  // namespace vecconv
