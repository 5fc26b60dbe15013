// The arc-node graph of one polygon layer: rings as sequences of vertices matched exactly by
// their coordinates, edges that two polygons share found once, and the boundary cut into arcs
// at its nodes; and the numbering of nodes in the order they are first seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
//
// The graph lives in work files: the rings as they are added; their edges, filed at both ends
// and grouped by vertex (made again from the rings as they are dealt out, on workers where there
// are threads to spare), give the shared edges and the nodes in one pass; what that finds per
// ring position is put back in the order of the rings, where the arcs are cut. Memory holds one
// polygon, the sort runs and groups (sortBytes, a few of them on workers) and a bit per stretch
// of boundary between nodes, whatever the size of the layer.
class PolygonGraph {
 public:
  static constexpr std::uint32_t kOutside = 0;
  static constexpr std::size_t kSortBytes = std::size_t(8) << 20;
  // Whether Build looks for overlaps: a caller that reports none spares the sorts of every edge
  // with an outside, which cost more than the rest of the graph.
  enum class Overlaps { kCount, kSkip };

  explicit PolygonGraph(std::size_t sortBytes = kSortBytes, Overlaps overlaps = Overlaps::kCount);
  ~PolygonGraph();
  PolygonGraph(const PolygonGraph&) = delete;
  PolygonGraph& operator=(const PolygonGraph&) = delete;

  // Rings with x, y (and z when dim is 3) per point, closed or not. Repeated points are kept
  // once; rings with fewer than three points or no area are left out and counted.
  void AddPolygon(const std::vector<std::vector<double>>& rings, int dim);
  // Cuts the boundary into arcs. Call once, after the last AddPolygon.
  void Build();

  std::size_t polygonCount() const { return polygonCount_; }
  std::size_t arcCount() const { return arcCount_; }

  // After Build, the arcs one after the other (the first is arc 1): their points, x and y each,
  // and polygon number + 1 on each side as the arc runs, or kOutside. False after the last.
  bool NextArc(std::vector<double>& xy, std::uint32_t& left, std::uint32_t& right);
  // After Build, the polygons one after the other: the rings as signed arc numbers (negative
  // when the ring runs against the arc), 0 between rings. False after the last.
  bool NextPolygonArcs(std::vector<long>& arcs);

  // Pairs of arcs that run along each other for a stretch without sharing its vertices (0 when
  // they are not counted).
  long overlaps() const { return overlaps_; }
  // Arcs that repeat another's edges in the same direction (a ring given twice).
  long duplicates() const { return duplicates_; }
  long degenerateRings() const { return degenerate_; }

 private:
  struct Work;
  void JoinEdges();
  void CutArcs();
  void CountOverlaps();
  void CountOverlapsInMemory(std::size_t openEdges);

  std::size_t sortBytes_;
  bool countOverlaps_;
  std::unique_ptr<Work> work_;
  std::size_t polygonCount_ = 0;
  std::size_t arcCount_ = 0;
  std::uint64_t positions_ = 0;  // ring vertices so far
  double scale_ = 1;             // the largest coordinate, for the overlap tolerance
  long overlaps_ = 0, duplicates_ = 0, degenerate_ = 0;
};

// Points numbered by their exact coordinates (-0 is 0) in order of first sight, from 1, in
// work files: memory holds a bit per ticket while numbering, nothing per point else. Add hands
// out tickets 1, 2, ... in order;
// after Number each ticket's number can be asked for, best in the order of the tickets.
class PointNumbering {
 public:
  explicit PointNumbering(std::size_t sortBytes = PolygonGraph::kSortBytes);
  ~PointNumbering();
  PointNumbering(const PointNumbering&) = delete;
  PointNumbering& operator=(const PointNumbering&) = delete;

  long Add(double x, double y);
  // Call once, after the last Add.
  void Number();
  long NumberOf(long ticket);

 private:
  struct Work;
  std::size_t sortBytes_;
  std::unique_ptr<Work> work_;
  std::uint64_t count_ = 0;
};

}  // namespace vecconv
