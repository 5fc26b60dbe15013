// Reads an MGE ASCII Loader data set (a ".txt" data file and the ".CLS" class file beside it)
// into the VCT hub: one layer per class, and the TEXT layer for text records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/mge/MgeReader.h"
#include "vct/VctImporter.h"

namespace vecconv {

class MgeImporter : public VctImporter {
 public:
  MgeImporter(std::string sourcePath, std::string vctPath);
  ~MgeImporter() override;

  // Bytes of the data file a worker reads of a point layer's records at a time (a knob for
  // tests); less than two such pieces left, and the records are read on this thread.
  static void SetPieceBytes(std::size_t bytes);
  // Pieces whose points the last conversion took from the workers.
  static std::size_t PiecesTaken();

 protected:
  int ScanSource() override;
  int NextFeature(int layer, int rewind) override;
  int ReadFeature(int layer, int flag) override;
  void ReadPointRuns(int layer, const std::function<void(const PointRun&)>& write) override;

 private:
  // The layer whose table name is code (without regard to case), or -1.
  int FindLayer(const std::string& code) const;
  bool HasTextRecord();
  // Reads the record whose code was just read into the current feature; returns its kind, or
  // 0 when it yields no feature.
  int ReadRecord(int layer);
  // Reads past a record of another layer (or of no layer).
  void SkipRecord(int owner);
  int ReadTextFeature();
  int CutRings();
  void UpdateBounds();
  void ReportOddities();
  void FindSpans();
  void ScanAhead(int layer);
  bool FeatureIsFinite(int kind) const;

  MgeReader reader_;
  std::unordered_map<std::string, int> layerByName_;  // case-folded table name -> first layer
  mutable std::string lastCode_;                      // the code FindLayer looked up last
  mutable int lastCodeLayer_ = -1;
  mutable bool lastCodeKnown_ = false;
  std::string code_;
  std::vector<double> points_;
  MgeTextRecord text_;
  // Set once a pass has read the whole file: records of undeclared classes have widened the
  // bounds and later passes need not convert their numbers.
  bool boundsComplete_ = false;
  // Per layer: where its first record starts and how many records it has, found in one scan,
  // so that a pass reads from its layer's first record to its last rather than the whole
  // file (a file written class by class is read about twice whatever the class count).
  struct Span {
    MgeReader::Position start;
    long records = 0;
  };
  std::vector<Span> spans_;
  bool spansFound_ = false;
  long remaining_ = 0;     // records of the current layer still to come
  long readInPass_ = 0;    // records of the current layer read in its pass
  bool scanning_ = false;  // the first pass, finding the spans as it reads
  // Set in a pass once the workers' pieces stopped short: the records are read here from then
  // on, rather than the workers being started again and again.
  bool runsOff_ = false;
  std::int64_t dataSize_ = -1;  // of the data file, once looked at
  // Oddities summed up in one warning.
  long unclosedAreas_ = 0;
  long droppedAreaPoints_ = 0;
  long emptyRecords_ = 0;
  std::string unknownLetters_;
  bool reported_ = false;
};

}  // namespace vecconv
