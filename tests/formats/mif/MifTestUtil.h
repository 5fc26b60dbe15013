// Test helpers for the MIF converters: running the importer and exporter through the driver and
// reading a VCT file back into plain feature records.
#pragma once

#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/Driver.h"
#include "vct/VctExporter.h"

namespace vecconv::test {

// One feature of a VCT file, as the exporter framework parsed it.
struct VctFeature {
  int section = 0;
  long id = 0;
  std::string code;
  double x = 0, y = 0;                     // point, label point
  std::vector<double> coords;              // line
  std::vector<std::vector<double>> rings;  // polygon
  Annotation text;
  std::vector<std::string> values;  // attribute values as text; empty without a record
};

struct VctContent {
  VctHeader head;
  std::vector<LayerEntry> layers;
  std::vector<VctFeature> features;

  std::vector<const VctFeature*> OfSection(int section) const {
    std::vector<const VctFeature*> out;
    for (const VctFeature& f : features)
      if (f.section == section) out.push_back(&f);
    return out;
  }
};

class VctCapture : public VctExporter {
 public:
  VctCapture(const std::string& vct, VctContent& out) : VctExporter(vct, "capture"), out_(out) {}

 protected:
  int WriteFeature(int layer) override {
    VctFeature f;
    f.section = sectionKind;
    f.id = featureId;
    f.code = featureCode;
    f.x = x;
    f.y = y;
    f.coords = coords;
    f.rings = ringCoords;
    f.text = annotation;
    if (currentRecord) {
      const LayerEntry& entry = layers[layer];
      for (int i = 0; i < entry.fieldCount(); ++i) {
        switch (entry.fields[i].type) {
          case 'F':
            f.values.push_back(StringPrintf("%g", currentRecord.Real(i)));
            break;
          case 'I':
            f.values.push_back(std::to_string(currentRecord.Integer(i)));
            break;
          case 'D':
            f.values.push_back("(date)");  // dates take no room on this side
            break;
          default:
            f.values.push_back(std::string(currentRecord.Text(i)));
        }
      }
    }
    out_.features.push_back(std::move(f));
    return 0;
  }
  int EndOutput() override {
    out_.head = head;
    out_.layers = layers;
    return 0;
  }

 private:
  VctContent& out_;
};

inline VctContent ReadVct(const std::string& vctPath) {
  VctContent content;
  VctCapture capture(vctPath, content);
  if (capture.ReadVctHeader() != 0) return content;
  capture.ReadVctLayers();
  capture.ConvertFeatures();
  return content;
}

// Imports a MIF file (with its MID beside it, when given) written into dir and returns the VCT.
inline VctContent ImportMif(const ScratchDir& dir, const std::string& mif,
                            const std::string* mid = nullptr, const std::string& stem = "t") {
  WriteFile(dir.File(stem + ".mif"), mif);
  if (mid != nullptr) WriteFile(dir.File(stem + ".MID"), *mid);
  ImportToVct(dir.File(stem + ".mif"), dir.File(stem + ".vct"), FormatCode::Mif);
  return ReadVct(dir.File(stem + ".vct"));
}

}  // namespace vecconv::test
