// The ARC Generate writer: lines and rings in the main file, points and label points in
// ".LAB", annotations in ".ANO", and one dBASE III table per layer for the attribute rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/dbase/DbfWriter.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"
#include "vct/Geometry.h"
#include "vct/VctExporter.h"

namespace vecconv {

class GenerateExporter : public VctExporter {
 public:
  GenerateExporter(std::string vctPath, std::string targetPath);
  ~GenerateExporter() override;

 protected:
  int BeginOutput() override;
  int BeginLayer(int layer) override;
  int EndLayer(int layer) override;
  int EndOutput() override;
  std::unique_ptr<FeatureFormatter> NewFeatureFormatter() const override;
  void CommitText(FeatureText& text, std::span<const ExportFeature> features) override;
  // A polygon of a hub with topology gets its label point only.
  bool PolygonsFromLines() const override { return false; }

 private:
  class Formatter;
  struct Table {
    std::unique_ptr<DbfWriter> file;
    // The layer field each table field after the identifier shows.
    std::vector<int> columns;
  };

  TextWriter main_;
  TextWriter labels_;
  TextWriter annotations_;
  std::vector<Table> tables_;
  std::vector<std::uint32_t> rowCounts_;  // by layer, in the block being committed
  long overflows_ = 0;                    // numbers too wide for their column
  // The same, in the records made where the features are formatted.
  mutable std::atomic<long> formattedOverflows_{0};
  // Files already put in place; removed again when the export stops before its end.
  std::vector<std::string> committed_;
  bool finished_ = false;
  UniqueFileNames tableNames_;  // the tables' file names
};

}  // namespace vecconv
