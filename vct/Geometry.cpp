// Geometry helpers shared by the readers.
#include "vct/Geometry.h"

#include <algorithm>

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

}  // namespace vecconv
