// Test doubles for the two frameworks: an exporter that records what its hooks see, and an
// importer that replays recorded features, so a VCT file can be taken apart and written again.
#pragma once

#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "vct/VctExporter.h"
#include "vct/VctImporter.h"

namespace vecconv::test {

struct CapturedFeature {
  int layer = -1;
  int section = 0;
  long id = 0;
  int lineType = 0;
  double x = 0, y = 0;
  std::vector<double> coords;
  std::vector<long> arcIds;
  std::vector<std::vector<double>> rings;
  long nodes[4] = {0, 0, 0, 0};
  Annotation annotation;
  bool hasRecord = false;
  std::vector<std::string> values;      // the record's values as text, one per field
  std::vector<const StoredLine*> arcs;  // polygons: FindArc of each id, while the hooks run
  std::vector<StoredLine> arcCopies;
};

// Records every hook call ("BeginOutput", "WriteFeature 2", ...) and every feature.
class CaptureExporter : public VctExporter {
 public:
  using VctExporter::VctExporter;
  std::vector<std::string> calls;
  std::vector<CapturedFeature> features;
  std::vector<LayerEntry> layersAtBegin;  // with their records, as BeginOutput sees them

  // Parses a whole file; false when ReadVctHeader refuses it.
  bool Run() {
    if (ReadVctHeader() != 0) return false;
    ReadVctLayers();
    ConvertFeatures();
    return true;
  }

 protected:
  int BeginOutput() override {
    calls.push_back("BeginOutput");
    layersAtBegin = layers;
    return 0;
  }
  int BeginLayer(int i) override { return Log("BeginLayer", i); }
  int BeforeFeature(int i) override { return Log("BeforeFeature", i); }
  int WriteFeature(int i) override {
    Log("WriteFeature", i);
    CapturedFeature f;
    f.layer = i;
    f.section = sectionKind;
    f.id = featureId;
    f.lineType = lineType;
    f.x = x;
    f.y = y;
    f.coords = coords;
    f.arcIds = arcIds;
    f.rings = ringCoords;
    f.nodes[0] = fromNode, f.nodes[1] = toNode, f.nodes[2] = leftPolygon, f.nodes[3] = rightPolygon;
    f.annotation = annotation;
    if (sectionKind == kSectionPolygon) {
      for (long id : arcIds) {
        f.arcs.push_back(FindArc(id));
        f.arcCopies.push_back(FindArc(id) ? *FindArc(id) : StoredLine());
      }
    }
    f.hasRecord = static_cast<bool>(currentRecord);
    if (currentRecord) {
      const LayerEntry& l = layers[i];
      for (int k = 0; k < l.fieldCount(); ++k) {
        switch (l.fields[k].type) {
          case 'F': {
            std::string s;
            AppendFixed(s, currentRecord.Real(k));
            f.values.push_back(s);
            break;
          }
          case 'I':
            f.values.push_back(std::to_string(currentRecord.Integer(k)));
            break;
          default:
            f.values.push_back(std::string(currentRecord.Text(k)));
        }
      }
    }
    features.push_back(std::move(f));
    return 0;
  }
  int WriteAttributes(int i) override { return Log("WriteAttributes", i); }
  int AfterFeature(int i) override { return Log("AfterFeature", i); }
  int EndLayer(int i) override { return Log("EndLayer", i); }
  int EndOutput() override {
    calls.push_back("EndOutput");
    return 0;
  }

 private:
  int Log(const char* what, int i) {
    calls.push_back(std::string(what) + " " + std::to_string(i));
    return 0;
  }
};

// Replays layers and features given to it; the test sets everything up before WriteVct.
class ReplayImporter : public VctImporter {
 public:
  using VctImporter::VctImporter;
  struct Feature {
    int kind = kKindPoint;
    long number = 0;
    double x = 0, y = 0;
    int lineType = 0;
    std::vector<std::vector<double>> parts;  // lines: parts; polygons: rings
    std::vector<long> arcIds;
    long nodes[4] = {0, 0, 0, 0};
    Annotation annotation;
    bool hasRow = true;
    std::vector<std::string> values;  // one per field, as text
  };
  std::vector<LayerEntry> givenLayers;
  std::vector<std::vector<Feature>> featuresOf;  // per layer
  VctHeader givenHead = VctHeader::ForImporter();
  // Bounds the reader "finds" while reading features, as some readers do.
  bool widenBounds = false;
  double lateMinX = 0, lateMinY = 0, lateMaxX = 0, lateMaxY = 0;
  VctHeader& Head() { return head; }

 protected:
  int ScanSource() override {
    layers = givenLayers;
    head = givenHead;
    featuresOf.resize(layers.size());
    return 0;
  }
  int NextFeature(int layer, int rewind) override {
    if (rewind)
      cursor_ = 0;
    else
      ++cursor_;
    if (cursor_ >= featuresOf[layer].size()) return 0;
    return featuresOf[layer][cursor_].kind;
  }
  int ReadFeature(int layer, int) override {
    const Feature& f = featuresOf[layer][cursor_];
    featureNumber = f.number;
    pointX = f.x;
    pointY = f.y;
    lineType = f.lineType;
    if (f.kind == kKindPolygon)
      ringCoords = f.parts;
    else
      partCoords = f.parts;
    arcIds = f.arcIds;
    fromNode = f.nodes[0], toNode = f.nodes[1], leftPolygon = f.nodes[2], rightPolygon = f.nodes[3];
    annotation = f.annotation;
    if (widenBounds) {
      head.minX = lateMinX, head.minY = lateMinY, head.maxX = lateMaxX, head.maxY = lateMaxY;
    }
    if (!f.hasRow || f.kind == kKindLineNoTable || f.kind == kKindAnnotationNoTable) return 1;
    RecordWriter rec = Record();
    const LayerEntry& l = layers[layer];
    for (int k = 0; k < l.fieldCount() && k < static_cast<int>(f.values.size()); ++k) {
      switch (l.fields[k].type) {
        case 'F':
          rec.SetReal(k, ParseDouble(f.values[k]));
          break;
        case 'I':
          rec.SetInteger(k, ParseInt(f.values[k]));
          break;
        default:
          rec.SetText(k, f.values[k]);
      }
    }
    return 0;
  }

 private:
  std::size_t cursor_ = 0;
};

}  // namespace vecconv::test
