// Reads the point, line and polygon records of a VCT file's feature sections, one at a time,
// as the Shapefile export needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vct/Dataset.h"
#include "vct/VctText.h"

namespace vecconv {

struct VctFeature {
  long id = 0;
  std::string code;
  int pointType = 1;
  double x = 0, y = 0;  // point, or a polygon's label point
  int lineType = 0;
  std::vector<double> xy;                // x and y of every point: a line's, or all rings'
  std::vector<std::int32_t> ringStarts;  // polygons with their own rings: start of each ring
  std::vector<std::int32_t> refs;        // line type 100 and topological polygons
};

class VctFeatureReader {
 public:
  // topo: the head's Topo value (2: lines carry node lines; not 0: polygons are line lists).
  VctFeatureReader(VctLineReader& in, int topo) : in_(in), topo_(topo) {}

  // Reads the next record of a section of the given kind into feature. False at the section's
  // end marker or the end of the file. Without geometry only the identifier and the code are
  // kept (the record is still read whole). Throws FormatError when the file ends inside a
  // record.
  bool Next(SectionKind kind, VctFeature& feature, bool geometry);

 private:
  std::string_view Line();
  void ReadPoint(double& x, double& y, bool keep);
  void ReadRefs(long count, VctFeature& feature, bool keep);
  void Skip(int lines);

  VctLineReader& in_;
  int topo_;
};

}  // namespace vecconv
