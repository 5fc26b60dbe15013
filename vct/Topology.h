// Arc-node topology for hubs that have none: polygon rings cut into arcs at nodes, shared
// boundaries as one arc with a polygon on each side, lines with shared end nodes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace vecconv {

// What BuildTopology did that a user should hear about.
struct TopologyReport {
  long overlaps = 0;  // boundaries that overlap another without shared vertices (kept as two arcs)
  long duplicates = 0;       // boundaries that repeat another in the same direction (kept apart)
  long degenerateRings = 0;  // rings with fewer than three points or no area (left out)
  long unknownCodes = 0;     // features whose code names no layer (left out)

  // One warning for all of it ("out.vct: 2 boundaries overlap ..."); empty when all is well.
  std::string Warning(std::string_view target) const;
};

// The code of the line layer that holds a polygon layer's arcs: the polygon layer's code and
// "_ARC", numbered on where `taken` (codes, names and table names folded by gbk::FoldCase) has
// it already; the code joins `taken`.
std::string ArcLayerCode(const std::string& polygonCode, std::unordered_set<std::string>& taken);

// Writes `target` as a Topo 2 hub of the hub `source` (read through VctReader, written through
// VctWriter): the arcs of each polygon layer in a line layer of their own, each polygon as its
// signed arc list with 0 between rings, its label point and its attribute row kept; lines with
// start and end nodes. A source that already has Topo 2 is copied as it stands. Throws
// FormatError/FileError naming the file.
TopologyReport BuildTopology(const std::string& source, const std::string& target);

}  // namespace vecconv
