// Reads the binary coverage that CoverageWriter writes: arcs, labels, polygons, texts, region
// polygons and routes by number, the INFO tables of the coverage with their rows, the bounds
// and the projection. File names are matched without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/coverage/CoverageFormat.h"
#include "platform/BinaryInput.h"

namespace vecconv {

// An item of an INFO table that becomes a field.
struct InfoItem {
  std::string name;  // cleaned: a leading digit gets an "A", other characters become "_"
  int type = 0;      // 1 date, 2 character, 3 integer, 4 numeric, 5 binary integer, 6 binary float
  int width = 0;
  int decimals = 0;  // E00 columns 19-20
  int outputWidth = 0;
  int outputDecimals = 0;
};

// A main file with its index: arcs, polygons, region polygons or texts by record number.
class IndexedFile {
 public:
  // False when one of the two files is missing. Throws FormatError on a damaged index.
  bool Open(const std::string& mainPath, const std::string& indexPath);
  bool IsOpen() const { return main_.IsOpen(); }
  void Close() {
    main_.Close();
    index_.Close();
    count_ = 0;
    magic = precision = word8 = 0;
  }
  long count() const { return count_; }
  // The index header's first three values (magic, precision code, word 8).
  std::int32_t magic = 0, precision = 0, word8 = 0;
  // Byte offset of record k (1 .. count) in the main file, checked to lie inside it with at
  // least `need` bytes. Throws FormatError otherwise.
  std::int64_t Record(long k, std::int64_t need);
  BinaryInput& main() { return main_; }
  const std::string& path() const { return main_.path(); }

 private:
  BinaryInput main_, index_;
  long count_ = 0;
};

struct CoverageTable {
  char kind = 'A';  // 'A' arcs or routes, 'P' polygons or labels, 'T' texts
  bool subclass = false;
  std::string infoBase;                           // ARCnnnn; empty for the layers without a table
  std::string indexFile, geometryFile, dataFile;  // names as the coverage spells them
  std::vector<InfoItem> items;
  long coverOffset = 0;  // byte offset of the cover number in a row
  long rowSize = 0;
  long position = 0;     // row the last search stopped at
  std::string dataPath;  // empty when the table has no data file
  // Texts without a table: the subclass text files (main file names) they come from; empty
  // for all the texts of TXT.ADF.
  std::vector<std::string> textParts;
};

// One text record.
struct CoverageText {
  std::string text;
  double height = 0;
  std::vector<double> points;  // x, y per point
};

class CoverageReader {
 public:
  explicit CoverageReader(const std::string& coverageDir);
  CoverageReader(const CoverageReader&) = delete;
  CoverageReader& operator=(const CoverageReader&) = delete;

  bool failed() const { return failed_; }
  const std::string& coverageDir() const { return coverageDir_; }
  const std::string& coverageName() const { return coverageName_; }
  std::vector<CoverageTable>& tables() { return tables_; }
  const coverage::DirectoryIndex& files() const { return files_; }

  bool hasArcs() const { return arcs_.IsOpen(); }
  long arcCount() const { return arcs_.count(); }
  struct ArcHeader {
    std::int32_t fromNode = 0, toNode = 0, leftPolygon = 0, rightPolygon = 0, vertexCount = 0;
  };
  // Arc k (1 .. arcCount()); throws FormatError for an arc the files do not hold.
  ArcHeader Arc(long k);
  // The vertices of arc k, whose header Arc(k) gave.
  void ArcVertices(long k, const ArcHeader& header, std::vector<double>& xy);
  // The right and left polygon of arc k, from an index of all arcs built on first use (the
  // polygon repair asks for the arcs in no particular order).
  std::pair<std::int32_t, std::int32_t> ArcSides(long k);

  long labelCount() const { return labelCount_; }
  void RewindLabels() { nextLabel_ = 0; }
  // The next label's polygon identifier and point; false after the last.
  bool NextLabel(std::int32_t& polygon, double& x, double& y);

  bool hasPolygons() const { return polygons_.IsOpen(); }
  long polygonCount() const { return polygons_.count(); }
  // The signed arc numbers of polygon k (0 between rings).
  void PolygonArcs(long k, std::vector<long>& arcs) { PolygonArcs(polygons_, k, arcs); }
  static void PolygonArcs(IndexedFile& file, long k, std::vector<long>& arcs);

  long textCount() const { return texts_.count(); }
  void Text(long k, CoverageText& text) { Text(texts_, k, text); }
  static void Text(IndexedFile& file, long k, CoverageText& text);

  // The row of `table` whose cover number is `feature`, or null. Valid until the next call.
  const unsigned char* FindRow(CoverageTable& table, std::int32_t feature);

  // BND.ADF: min x, min y, max x, max y. False when it is missing.
  bool Bounds(double box[4]);
  struct ProjectionText {
    char unit = ' ';
    std::string projection, spheroid, parameters = " ";
  };
  ProjectionText Projection();

 private:
  void ReadTables(const std::string& dirPath);
  void ReadItems(CoverageTable& table, const std::string& nitPath);

  std::string coverageDir_, coverageName_, infoDir_;
  coverage::DirectoryIndex files_;
  bool failed_ = false;
  std::vector<CoverageTable> tables_;
  IndexedFile arcs_, polygons_, texts_;
  std::vector<std::pair<std::int32_t, std::int32_t>> arcSides_;
  bool arcsDouble_ = false;
  BinaryInput labels_;
  bool labelsDouble_ = false;
  long labelCount_ = 0, nextLabel_ = 0;
  BinaryInput data_;  // the data file of the table searched last
};

}  // namespace vecconv
