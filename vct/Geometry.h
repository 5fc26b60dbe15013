// Geometry helpers shared by the readers.
#pragma once

#include <utility>
#include <vector>

namespace vecconv {

// A point inside the rings (x, y pairs; even-odd rule): the middle of the widest inside stretch
// of the horizontal line through the middle of their box. Sources without label points
// (shapefiles, MIF Regions without a Center clause) get a label point that lies on the polygon.
// (0, 0) for rings without points.
std::pair<double, double> InteriorPoint(const std::vector<std::vector<double>>& rings);

}  // namespace vecconv
