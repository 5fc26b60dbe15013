// Writes the binary coverage files of an E00 file, one operation per E00 section; each
// operation reads its section from the E00 input, from the line after the section head to the
// record that ends the section.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "formats/coverage/E00Input.h"
#include "platform/Progress.h"

namespace vecconv {

class CoverageWriter {
 public:
  // coverageDir and infoDir exist; coverageName is the last component of coverageDir.
  CoverageWriter(std::string coverageDir, std::string infoDir);

  // Every operation throws FormatError on damaged or truncated input and FileError when a
  // file cannot be created or written. `dbl`: the section is in double precision.
  void Arcs(E00Input& in, bool dbl);             // ARC: ARC.ADF, ARX.ADF
  void Labels(E00Input& in, bool dbl);           // LAB: LAB.ADF
  void Polygons(E00Input& in, bool dbl);         // PAL: PAL.ADF, PAX.ADF
  void Texts(E00Input& in, bool dbl, bool tx7);  // TX6 and TX7: TXT.ADF, TXX.ADF
  void OldTexts(E00Input& in, bool dbl);         // TXT: TXT.ADF, TXX.ADF
  void Projection(E00Input& in);                 // PRJ: PRJ.ADF
  void RegionPairs(E00Input& in);                // RXP: subclass.RXP
  void RegionPolygons(E00Input& in, bool dbl);   // RPL: subclass.PAL, subclass.PAX
  void Tables(E00Input& in);                     // IFO: INFO/ARC.DIR, INFO/ARCnnnn.NIT, data

  const std::string& coverageDir() const { return coverageDir_; }
  const std::string& infoDir() const { return infoDir_; }

 private:
  ProgressBatch progress_;  // a step per record, drawn by batches
  class Binary;
  std::string CoverageFile(const std::string& name);
  void PolygonRecords(E00Input& in, bool dbl, Binary& main, Binary& index, bool zeroTriple,
                      const char* what);
  bool TextRecord(E00Input& in, bool dbl, std::string& record, std::int32_t& content);
  void Table(E00Input& in, std::string_view head, int tableNumber);
  void WholeArc(E00Input& in, bool dbl, Binary& main, Binary& index, std::int32_t number,
                const std::int32_t (&head)[6]);
  void ArcsOnWorkers(E00Input& in, bool dbl, Binary& main, Binary& index, int workers);

  std::string coverageDir_, infoDir_, coverageName_;
  std::set<std::string> geometryFiles_;  // upper-cased names written by geometry sections
  int nextTable_ = -1;
};

// With three or more threads, workers take the numbers of every ARC and LAB section and INFO
// table, however small; for tests.
void ForceE00WorkersForTesting(bool force);

}  // namespace vecconv
