// Polygon rings closed and oriented as the Shapefile format requires (curves as polylines are in
// vct/Geometry.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vecconv {

// Makes the rings of one polygon record valid for Shapefile readers: empty rings are dropped,
// every ring is closed, outer rings run clockwise and holes counter-clockwise. A ring inside
// an odd number of the record's other rings is a hole.
void CloseAndOrientRings(std::vector<std::int32_t>& partStarts, std::vector<double>& xy);

// Twice the signed area of the ring (positive when counter-clockwise).
double RingArea2(std::span<const double> ring);

}  // namespace vecconv
