// The ARC Generate writer: lines and rings in the main file, points and label points in
// ".LAB", annotations in ".ANO", and one dBASE III table per layer for the attribute rows.
#pragma once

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
  int WriteAttributes(int layer) override;
  int EndLayer(int layer) override;
  int WriteFeature(int layer) override;
  int EndOutput() override;

 private:
  struct Table {
    std::unique_ptr<DbfWriter> file;
    // The layer field each table field after the identifier shows.
    std::vector<int> columns;
  };

  void WriteLabel(double lx, double ly);
  // One line block of the main file over `count` points spaced `stride` doubles apart.
  void WritePoints(const double* points, std::size_t count, int stride);
  void WriteLine();

  TextWriter main_;
  TextWriter labels_;
  TextWriter annotations_;
  std::vector<Table> tables_;
  long overflows_ = 0;  // numbers too wide for their column
  PartList parts_;      // a curve or composite line, as x, y points
  UnknownLineCount unknown_;
  // Files already put in place; removed again when the export stops before its end.
  std::vector<std::string> committed_;
  bool finished_ = false;
  UniqueFileNames tableNames_;  // the tables' file names
};

}  // namespace vecconv
