// Geometry the Shapefile export derives from VCT features: polylines that follow arcs, circles
// and ellipses, and polygon rings closed and oriented as the Shapefile format requires.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vecconv {

// Segments of a whole circle or ellipse; an arc gets its share of them (at least 2).
inline constexpr int kCurveSegments = 72;

// Appends the points of a VCT line of type 2 (arc through start, middle and end point), 3
// (circle through three points) or 4 (ellipse given by the ends of both axes) to xy as a
// polyline that follows the curve. The given points themselves are appended when they do not
// make a curve (too few, or on one straight line).
void AppendCurvePoints(int lineType, std::span<const double> given, std::vector<double>& xy);

// Makes the rings of one polygon record valid for Shapefile readers: empty rings are dropped,
// every ring is closed, outer rings run clockwise and holes counter-clockwise. A ring inside
// an odd number of the record's other rings is a hole.
void CloseAndOrientRings(std::vector<std::int32_t>& partStarts, std::vector<double>& xy);

// Twice the signed area of the ring (positive when counter-clockwise).
double RingArea2(std::span<const double> ring);

}  // namespace vecconv
