// Arc-node topology for hubs that have none: polygon rings cut into arcs at nodes, shared
// boundaries as one arc with a polygon on each side, lines with shared end nodes.
#pragma once

#include <string>

namespace vecconv {

// What BuildTopology did that a user should hear about.
struct TopologyReport {
  long overlaps = 0;  // boundaries that overlap another without shared vertices (kept as two arcs)
};

// Writes `target` as a Topo 2 hub of the hub `source` (read through VctReader, written through
// VctWriter): the arcs of each polygon layer in a line layer of their own, each polygon as its
// signed arc list with 0 between rings, its label point and its attribute row kept; lines with
// start and end nodes. A source that already has Topo 2 is copied as it stands. Throws
// FormatError/FileError naming the file.
TopologyReport BuildTopology(const std::string& source, const std::string& target);

}  // namespace vecconv
