// The arc-node graph of one polygon layer: rings as sequences of vertices matched exactly by
// their coordinates, edges that two polygons share found once, and the boundary cut into arcs
// at its nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace vecconv {

// A growing array in blocks of fixed size: no copy of everything on growth (a vector briefly
// holds the old and the new room, and up to twice what it needs), at one shift more per access.
template <typename T>
class BlockArray {
 public:
  static constexpr std::size_t kShift = 16;
  static constexpr std::size_t kBlock = std::size_t(1) << kShift;

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  void push_back(const T& value) {
    if ((size_ & (kBlock - 1)) == 0) blocks_.push_back(std::make_unique<T[]>(kBlock));
    (*this)[size_++] = value;
  }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// Exact coordinates to small numbers, in order of first sight.
class VertexIndex {
 public:
  std::uint32_t Add(double x, double y);
  // Gives back the room for lookups: x and y stay, Add may not be called again.
  void Freeze();
  std::size_t size() const { return xy_.size() / 2; }
  double x(std::uint32_t v) const { return xy_[2 * v]; }
  double y(std::uint32_t v) const { return xy_[2 * v + 1]; }

 private:
  // Open addressing: slots hold vertex number + 1 (0 is empty); the key is the vertex's
  // coordinates, so a slot costs four bytes.
  void Grow();
  std::vector<std::uint32_t> slots_;
  BlockArray<double> xy_;
};

// Polygons are added in order (their number is that order, from 0); Build then makes the arcs.
// Every polygon lies on the right of its rings as they run through the graph: outer rings
// clockwise, holes counter-clockwise, whichever way the source gave them (a ring inside an odd
// number of its polygon's other rings is a hole). A side of an edge that no polygon claims is
// the outside (0).
class PolygonGraph {
 public:
  static constexpr std::uint32_t kOutside = 0;

  // Rings with x, y (and z when dim is 3) per point, closed or not. Repeated points are kept
  // once; rings with fewer than three points or no area are left out and counted.
  void AddPolygon(const std::vector<std::vector<double>>& rings, int dim);
  // Cuts the boundary into arcs. Call once, after the last AddPolygon.
  void Build();

  std::size_t polygonCount() const { return polygonStart_.size(); }
  std::size_t arcCount() const { return arcLeft_.size(); }

  // The polygon's rings as signed arc numbers (1 for the first arc; negative when the ring runs
  // against the arc), 0 between rings.
  std::span<const long> PolygonArcs(std::size_t polygon) const;
  // The arc's points, x and y each.
  void ArcPoints(std::size_t arc, std::vector<double>& xy) const;
  // Polygon number + 1 on each side of the arc as it runs, or kOutside.
  std::uint32_t ArcLeft(std::size_t arc) const { return arcLeft_[arc]; }
  std::uint32_t ArcRight(std::size_t arc) const { return arcRight_[arc]; }

  // Pairs of arcs that run along each other for a stretch without sharing its vertices.
  long overlaps() const { return overlaps_; }
  // Arcs that repeat another's edges in the same direction (a ring given twice).
  long duplicates() const { return duplicates_; }
  long degenerateRings() const { return degenerate_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Edge {
    std::uint32_t a, b;                               // a < b
    std::uint32_t left = kOutside, right = kOutside;  // polygon + 1 on each side of a -> b
    std::uint32_t arc = kNone;
    bool arcForward = true;  // the arc runs from a to b
    bool repeated = false;   // not the first edge between its vertices
  };

  std::uint32_t UseEdge(std::uint32_t from, std::uint32_t to, std::uint32_t polygon);
  bool IsNode(std::uint32_t v, const std::vector<std::uint32_t>& degree,
              const std::vector<std::uint32_t>& firstEdge,
              const std::vector<std::uint32_t>& secondEdge) const;
  long ArcFor(std::size_t ringStart, std::size_t ringSize, std::size_t first, std::size_t steps);
  void CountOverlaps();
  // An edge on the line it runs along: the line's direction, its distance from the origin,
  // and where the edge starts and ends along it.
  struct EdgeLine {
    double angle, offset, t0, t1;
  };
  EdgeLine LineOf(std::uint32_t edge) const;

  VertexIndex vertices_;
  std::size_t EdgeSlot(std::uint32_t a, std::uint32_t b) const;
  std::vector<std::uint32_t> edgeSlots_;  // first edge + 1 between two vertices; 0 is empty
  std::size_t firstEdges_ = 0;
  BlockArray<Edge> edges_;
  // The next edge between the same two vertices, for the few edges that have one (a ring given
  // twice, polygons that overlap): kept aside so that every edge is four bytes smaller.
  std::unordered_map<std::uint32_t, std::uint32_t> nextEdge_;
  // Per polygon its rings; per ring its vertices and the edge each step uses.
  std::vector<std::size_t> polygonStart_;  // first ring
  std::vector<std::size_t> ringStart_;     // first vertex
  // In blocks: a vector that grows holds its old and new room at once, at the peak.
  BlockArray<std::uint32_t> ringVertex_;
  BlockArray<std::uint32_t> ringEdge_;

  std::vector<std::size_t> arcStart_;  // into arcVertex_
  BlockArray<std::uint32_t> arcVertex_;
  std::vector<std::uint32_t> arcLeft_, arcRight_;
  std::vector<std::size_t> polygonArcStart_;
  std::vector<long> polygonArcs_;

  long overlaps_ = 0, duplicates_ = 0, degenerate_ = 0;
};

}  // namespace vecconv
