// Reading a VCT file back into plain feature values, so that MGE tests can compare what the
// hub holds without depending on its exact text.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "vct/VctExporter.h"

namespace vecconv::test {

// Only the members that belong to the feature's section are filled. The others keep their
// defaults, so one comparison works for each kind of feature.
struct VctFeature {
  int section = 0;
  std::string code;
  double x = 0, y = 0;                     // points; polygon label
  std::vector<double> xy;                  // lines: x, y per point
  std::vector<std::vector<double>> rings;  // polygons: x, y per point
  std::vector<std::string> values;         // attribute values as text
  Annotation annotation;

  // Coordinates are compared exactly, with no tolerance. Of an annotation only the text and
  // anchors count; a test that cares about font or size has to check those itself.
  bool operator==(const VctFeature& o) const {
    return section == o.section && code == o.code && x == o.x && y == o.y && xy == o.xy &&
           rings == o.rings && values == o.values && annotation.text == o.annotation.text &&
           annotation.anchors == o.annotation.anchors;
  }
};

// googletest prints features through this operator when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const VctFeature& f) {
  out << "{section " << f.section << " code " << f.code << " at " << f.x << "," << f.y << " xy[";
  for (double v : f.xy) out << v << " ";
  out << "] rings[";
  for (const auto& r : f.rings) {
    out << "(";
    for (double v : r) out << v << " ";
    out << ")";
  }
  out << "] values[";
  for (const auto& v : f.values) out << v << "|";
  return out << "]}";
}

// Collects every feature with its attribute values (reals with the field's decimals).
class FeatureCollector : public VctExporter {
 public:
  using VctExporter::VctExporter;
  std::vector<VctFeature> features;

 protected:
  // Called during ConvertFeatures for the current feature, whose data is in the base class's
  // members. It is copied into a value of its own and nothing is written out.
  int WriteFeature(int layer) override {
    VctFeature f;
    f.section = sectionKind;
    f.code = layers[layer].code;
    const int dim = head.dim;
    if (sectionKind == kSectionPoint || sectionKind == kSectionPolygon) {
      f.x = x;
      f.y = y;
    }
    if (sectionKind == kSectionLine) {
      // The list is flat, with dim numbers per point, and only x and y are kept. With dim 3 and
      // six numbers, i is 0 and 3, so both z values are passed over. The bound also stops before
      // an incomplete last point.
      for (std::size_t i = 0; i + dim <= coords.size(); i += dim) {
        f.xy.push_back(coords[i]);
        f.xy.push_back(coords[i + 1]);
      }
    }
    if (sectionKind == kSectionPolygon) {
      for (const auto& ring : ringCoords) {
        std::vector<double> r;
        for (std::size_t i = 0; i + dim <= ring.size(); i += dim) {
          r.push_back(ring[i]);
          r.push_back(ring[i + 1]);
        }
        f.rings.push_back(r);
      }
    }
    if (sectionKind == kSectionAnnotation) f.annotation = annotation;
    const LayerEntry& entry = layers[layer];
    // A feature without an attribute row keeps an empty value list, even if its layer declares
    // fields.
    for (int i = 0; i < entry.fieldCount() && currentRecord; ++i) {
      const FieldDef& field = entry.fields[i];
      if (field.type == 'F') {
        std::string s;
        // Fixed decimals make reals comparable as text: 12.5 in a field with three decimals is
        // 12.500.
        AppendFixed(s, currentRecord.Real(i), field.decimals);
        f.values.push_back(s);
      } else if (field.type == 'I') {
        f.values.push_back(std::to_string(currentRecord.Integer(i)));
      } else {
        f.values.push_back(std::string(currentRecord.Text(i)));
      }
    }
    features.push_back(std::move(f));
    return 0;
  }
};

inline std::vector<VctFeature> ReadVctFeatures(const std::string& path,
                                               std::vector<LayerEntry>* layers = nullptr) {
  // The base class takes a target path as well, though the collector itself writes nothing there.
  FeatureCollector collector(path, path + ".unused");
  EXPECT_EQ(collector.ReadVctHeader(), 0) << path;
  collector.ReadVctLayers();
  collector.ConvertFeatures();
  if (layers) *layers = collector.layerTable();
  return collector.features;
}

}  // namespace vecconv::test
