// Reads the records of an MGE ASCII Loader data file line by line, without interpreting them:
// record codes, attribute lines, coordinate lists, area label blocks and text records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/TextFile.h"
#include "vct/Dataset.h"

namespace vecconv {

// The text part of a TEXT record.
struct MgeTextRecord {
  std::vector<double> points;  // x, y pairs
  int spacing = 4;             // HzSpNorm 0, HzSplfslp 1, HzSplfwv 2, HzSprgtslp 3, other 4
  int alignment = 1;           // Hzleft 0, Hzright 2, other 1
  std::string text;
  long size = 0;
  int pointCount() const { return static_cast<int>(points.size() / 2); }
};

class MgeReader {
 public:
  // Opens the data file. Records of the strip classes (compared without regard to case) carry a
  // width line after their code. Throws FileError when the file cannot be opened.
  void OpenMgeFiles(const std::string& dataPath, const std::vector<std::string>& stripClasses);
  const std::string& path() const { return file_.path(); }
  long lineNumber() const { return file_.lineNumber(); }

  // Back to the first record; a line kept for the next code is dropped.
  void Rewind();
  // Where the next record starts (a kept line included), and back to such a place.
  struct Position {
    std::int64_t offset = 0;
    long line = 0;
  };
  Position Tell() const;
  void Seek(const Position& position);

  // The next record's code, and for a strip class its width line read past. Blank lines
  // before a code are passed over. False at the end of the file.
  bool ReadRecordCode(std::string& code);
  // The next attribute line, valid until the next read; n of them read past. Throw
  // FormatError when the file ends first.
  std::string_view ReadValueLine() { return RequireLine("its attribute lines end"); }
  void SkipValueLines(int n);
  // Coordinate lines up to the empty line that ends the list (or the end of the file), as x, y
  // pairs; each point widens the running bounds. An empty list is allowed; a line without a y
  // value throws FormatError.
  void ReadPointList(std::vector<double>& xy);
  // A point list, then the optional label block (a line ending in 'c', the label point, one
  // more line). Without the block, the line read stays for the next ReadRecordCode. True when
  // there was a label point.
  bool ReadAreaPoints(std::vector<double>& xy, double& labelX, double& labelY);
  // The rest of a TEXT record; its points widen the running bounds. Throws FormatError when the
  // file ends inside it.
  void ReadTextRecord(MgeTextRecord& record);
  // Read past a point list or an area's points and label block without converting numbers.
  void SkipPointList();
  void SkipAreaPoints();

  // The bounds of every point read through ReadPointList, ReadAreaPoints and ReadTextRecord
  // since the file was opened.
  const Box& bounds() const { return bounds_; }
  // Records read elsewhere (on other threads) widen them as if read here.
  void WidenBounds(const Box& box);
  // Whether records of this code carry a width line after it.
  bool HasWidthLine(const std::string& code) const;
  // x and y of a coordinate line, as ReadPointList reads them; false when it has no y value.
  static bool ParseCoordinateText(std::string_view line, double& x, double& y);

 private:
  // The next physical line (a kept line first), line end removed; false at the end.
  bool NextLine(std::string_view& line);
  std::string_view RequireLine(const char* what);
  void ParseCoordinate(std::string_view line, double& x, double& y);
  // The label block after an area's points; the label point is read when label is not null.
  bool ReadLabelBlock(double* label);

  TextReader file_;
  std::unordered_set<std::string> stripClasses_;  // case-folded
  std::string kept_;
  bool hasKept_ = false;
  Position lastLine_;  // where the line NextLine read last started
  Position keptAt_;    // where the kept line started
  Box bounds_;
};

}  // namespace vecconv
