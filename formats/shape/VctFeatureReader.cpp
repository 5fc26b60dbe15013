// VCT feature record reader for the Shapefile export.
#include "formats/shape/VctFeatureReader.h"

#include <algorithm>

#include "platform/Error.h"

namespace vecconv {

namespace {

// Takes feature records apart purely by line position: no line says what it holds, so every branch
// of Next must consume exactly the lines of its record, wanted or not, or the next record starts
// in the middle of this one. The caller owns the line reader, must leave it on a record's first
// line, and must name the section's real kind, which picks both the layout and the end marker.
std::string_view EndMarker(SectionKind kind) {
  switch (kind) {
    case kSectionPoint:
      return marker::kPointEnd;
    case kSectionLine:
      return marker::kLineEnd;
    case kSectionPolygon:
      return marker::kPolygonEnd;
    default:
      return marker::kAnnotationEnd;
  }
}

// Counts come from the file: never reserve more than a modest amount ahead of the data.
std::size_t ReserveFor(long count) {
  // A count of 5000000 reserves 65536 and the vector grows from there; -3 becomes 0 instead of a
  // huge unsigned size.
  return static_cast<std::size_t>(std::clamp(count, 0L, 1L << 16));
}

}  // namespace

// For lines that must exist. Next reads a record's first line directly, because there the end of
// the file is a normal stop.
std::string_view VctFeatureReader::Line() {
  std::string_view line = in_.ReadLine();
  if (in_.eof()) throw FormatError(in_.path(), in_.lineNumber(), "the file ends inside a record");
  return line;
}

// Without keep the line is still consumed, but x and y stay as they were.
void VctFeatureReader::ReadPoint(double& x, double& y, bool keep) {
  std::string_view line = Line();
  if (!keep) return;
  SplitToken split(line, ',');
  x = ParseDouble(split.Next());
  y = ParseDouble(split.Next());
}

void VctFeatureReader::Skip(int lines) {
  for (int i = 0; i < lines; ++i) Line();
}

// The count is of values, not lines: 10 references written eight to a line take two lines, and a
// count of 0 takes none. Too large a count ends in Line's exception at the end of the file.
void VctFeatureReader::ReadRefs(long count, VctFeature& feature, bool keep) {
  if (keep) feature.refs.reserve(ReserveFor(count));
  // Eight to a line as written, but any number per line is read the same way.
  long read = 0;
  while (read < count) {
    SplitToken split(Line(), ',');
    std::string_view value;
    while (read < count && split.Next(value)) {
      value = Trim(value);
      // Empty pieces, as after a trailing comma, do not count towards the total.
      if (value.empty()) continue;
      if (keep) feature.refs.push_back(static_cast<std::int32_t>(ParseLong(value)));
      ++read;
    }
  }
}

// One feature can be reused for a whole section: the lists are emptied here, but scalars this kind
// or call does not set keep the previous record's values.
bool VctFeatureReader::Next(SectionKind kind, VctFeature& feature, bool geometry) {
  std::string_view first = in_.ReadLine();
  if (in_.eof() || IsMarker(first, EndMarker(kind))) return false;
  feature.id = ParseLong(first);
  feature.code.assign(Line());
  feature.xy.clear();
  feature.ringStarts.clear();
  feature.refs.clear();
  Line();  // layer name
  double x = 0, y = 0;
  switch (kind) {
    case kSectionPoint: {
      feature.pointType = ParseInt(Line());
      ReadPoint(feature.x, feature.y, geometry);
      if (feature.pointType == 3) Skip(1);  // the second point is not used
      if (feature.pointType == 2 && topo_ == 2) Skip(1);
      break;
    }
    case kSectionLine: {
      feature.lineType = ParseInt(Line());
      long count = ParseLong(Line());
      if (feature.lineType == 100) {
        ReadRefs(count, feature, geometry);
      } else {
        if (geometry) feature.xy.reserve(2 * ReserveFor(count));
        for (long i = 0; i < count; ++i) {
          ReadPoint(x, y, geometry);
          if (geometry) {
            feature.xy.push_back(x);
            feature.xy.push_back(y);
          }
        }
      }
      if (topo_ == 2) Skip(4);  // start and end node, left and right polygon
      break;
    }
    case kSectionPolygon: {
      ReadPoint(feature.x, feature.y, geometry);
      if (topo_ != 0) {
        ReadRefs(ParseLong(Line()), feature, geometry);
        break;
      }
      // Each ring brings its own count, and a count of 0 or less ends the polygon. Counts 5, 4, 0
      // give ring starts 0 and 5, in points rather than doubles.
      for (long count = ParseLong(Line()); count > 0; count = ParseLong(Line())) {
        if (geometry)
          feature.ringStarts.push_back(static_cast<std::int32_t>(feature.xy.size() / 2));
        for (long i = 0; i < count; ++i) {
          ReadPoint(x, y, geometry);
          if (geometry) {
            feature.xy.push_back(x);
            feature.xy.push_back(y);
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace vecconv
