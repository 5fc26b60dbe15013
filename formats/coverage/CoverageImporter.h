// Delivers a binary coverage to the importer framework: one layer per INFO attribute table
// (AAT, PAT, TAT and their subclasses), plus layers for arcs and texts that have no table;
// arcs as lines with their nodes and polygons, polygons as signed arc lists, labels as points,
// texts as annotations, and the tables' rows as attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/coverage/CoverageReader.h"
#include "vct/VctImporter.h"

namespace vecconv {

class CoverageImporter : public VctImporter {
 public:
  // Opens the coverage directory sourcePath (unless open is false: a derived importer that
  // makes the coverage first calls OpenCoverage itself).
  CoverageImporter(std::string sourcePath, std::string vctPath, bool open = true);
  ~CoverageImporter() override;

  // Repairs a polygon's arc list in place: runs of entries that do not have the ring's
  // polygon on their right side are reversed and negated. side(e) gives the polygon on the
  // right and on the left of entry e followed in its direction.
  static void RepairArcList(std::vector<long>& arcs,
                            const std::function<std::pair<long, long>(long entry)>& rightAndLeft);

 protected:
  int ScanSource() override;
  int ReadFeature(int layer, int flag) override;
  int NextFeature(int layer, int rewind) override;
  int BeforeWrite() override;

  void OpenCoverage(const std::string& coverageDir);
  void CloseCoverage() { reader_.reset(); }
  CoverageReader* reader() { return reader_.get(); }

 private:
  CoverageTable* TableOf(int layer);
  int NextArc(CoverageTable& table, bool rewind);
  int NextRoute(CoverageTable& table, bool rewind);
  int NextPolygon(CoverageTable& table, bool rewind);
  int NextRegion(CoverageTable& table, bool rewind);
  int NextText(CoverageTable& table, bool rewind);

  std::unique_ptr<CoverageReader> reader_;
  // The layer TableOf was asked for last and its table's place (past the end: none).
  int tableLayer_ = -1;
  std::size_t tableAt_ = 0;
  long counter_ = 0;  // features delivered for the current layer
  long count_ = 0;    // features the current layer has
  bool noPolygons_ = false;
  std::vector<double> labelOf_;  // x, y of each polygon's label (NaN when it has none)
  std::vector<std::pair<std::int32_t, std::int32_t>> routeArcs_;  // route, arc
  std::size_t routeAt_ = 0;
  IndexedFile regions_;
  IndexedFile textFile_;      // the subclass text file being read
  std::size_t textPart_ = 0;  // texts without a table: the part being read
  long partCounter_ = 0, partCount_ = 0;
  std::vector<long> scratch_;
  CoverageText text_;
  long textsWithoutPoints_ = 0;
};

}  // namespace vecconv
