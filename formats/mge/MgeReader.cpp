// Line-level reading of an MGE ASCII Loader data file.
#include "formats/mge/MgeReader.h"

#include <algorithm>

#include "platform/Error.h"
#include "platform/Gbk.h"

namespace vecconv {

namespace {

// '\n' is not listed because tokens are only looked for within a single line.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated token of text from pos, or an empty view.
std::string_view NextToken(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  std::size_t start = pos;
  while (pos < text.size() && !IsBlank(text[pos])) ++pos;
  // At the end of the text start equals text.size(), which substr accepts, so callers get an empty
  // view to test for.
  return text.substr(start, pos - start);
}

// Keywords are matched with case, unlike class codes: "hzspnorm" gives 4, as an empty line does.
int SpacingValue(std::string_view keyword) {
  if (keyword == "HzSpNorm") return 0;
  if (keyword == "HzSplfslp") return 1;
  if (keyword == "HzSplfwv") return 2;
  if (keyword == "HzSprgtslp") return 3;
  return 4;
}

int AlignmentValue(std::string_view keyword) {
  if (keyword == "Hzleft") return 0;
  if (keyword == "Hzright") return 2;
  return 1;
}

}  // namespace

void MgeReader::OpenMgeFiles(const std::string& dataPath,
                             const std::vector<std::string>& stripClasses) {
  stripClasses_.clear();
  for (const std::string& name : stripClasses) stripClasses_.insert(gbk::FoldCase(name));
  file_.Open(dataPath);
  hasKept_ = false;
  // Only opening a file resets the bounds; Rewind and Seek keep them, so a later pass over the
  // same points leaves them unchanged.
  bounds_.Reset();
}

void MgeReader::Rewind() {
  file_.Rewind();
  hasKept_ = false;
}

MgeReader::Position MgeReader::Tell() const {
  // The file already stands past a kept line, so its own position would make a later Seek miss
  // that record's code.
  if (hasKept_) return keptAt_;
  return {file_.Tell(), file_.lineNumber()};
}

void MgeReader::Seek(const Position& position) {
  file_.Seek(position.offset, position.line);
  hasKept_ = false;
}

bool MgeReader::NextLine(std::string_view& line) {
  if (hasKept_) {
    // lastLine_ still holds the start of this line, since nothing was read from the file after it
    // was kept.
    hasKept_ = false;
    line = kept_;
    return true;
  }
  // Taken before the read, which moves the file on to the following line.
  lastLine_ = {file_.Tell(), file_.lineNumber()};
  return file_.ReadRawLine(line);
}

std::string_view MgeReader::RequireLine(const char* what) {
  std::string_view line;
  if (!NextLine(line)) {
    throw FormatError(file_.path(), file_.lineNumber(),
                      std::string("the file ends inside a record, before ") + what);
  }
  return line;
}

bool MgeReader::ReadRecordCode(std::string& code) {
  std::string_view line;
  do {
    if (!NextLine(line)) return false;
    line = Trim(line);
  } while (line.empty());
  // Copied before the width line is read, because the view is only valid until the next read.
  code.assign(line);
  if (HasWidthLine(code)) RequireLine("its width");
  return true;
}

bool MgeReader::HasWidthLine(const std::string& code) const {
  return !stripClasses_.empty() && stripClasses_.count(gbk::FoldCase(code)) != 0;
}

void MgeReader::WidenBounds(const Box& box) {
  if (box.minX < bounds_.minX) bounds_.minX = box.minX;
  if (box.maxX > bounds_.maxX) bounds_.maxX = box.maxX;
  if (box.minY < bounds_.minY) bounds_.minY = box.minY;
  if (box.maxY > bounds_.maxY) bounds_.maxY = box.maxY;
}

bool MgeReader::ParseCoordinateText(std::string_view line, double& x, double& y) {
  std::size_t pos = 0;
  std::string_view xText = NextToken(line, pos);
  std::string_view yText = NextToken(line, pos);
  // Tokens after the second are ignored: "10 20 5" gives x 10 and y 20. On failure x and y keep
  // their old values.
  if (yText.empty()) return false;
  x = ParseDouble(xText);
  y = ParseDouble(yText);
  return true;
}

void MgeReader::SkipValueLines(int n) {
  for (int i = 0; i < n; ++i) RequireLine("its attribute lines end");
}

void MgeReader::ParseCoordinate(std::string_view line, double& x, double& y) {
  if (!ParseCoordinateText(line, x, y)) {
    throw FormatError(file_.path(), file_.lineNumber(),
                      "coordinate line without a y value: \"" + std::string(line) + "\"");
  }
}

void MgeReader::ReadPointList(std::vector<double>& xy) {
  xy.clear();
  std::string_view line;
  while (NextLine(line) && !Trim(line).empty()) {
    double x = 0, y = 0;
    ParseCoordinate(line, x, y);
    xy.push_back(x);
    xy.push_back(y);
    bounds_.Extend(x, y);
  }
}

// Nothing is parsed here, so the bounds stay as they are and a line without a y value raises no
// error.
void MgeReader::SkipPointList() {
  std::string_view line;
  while (NextLine(line) && !Trim(line).empty()) {
  }
}

bool MgeReader::ReadLabelBlock(double* label) {
  std::string_view line;
  if (!NextLine(line)) return false;
  std::string_view value = Trim(line);
  if (value.empty() || value.back() != 'c') {
    // The line is kept untrimmed, blank or not; ReadRecordCode trims it and passes over a blank
    // one.
    kept_.assign(line);
    hasKept_ = true;
    keptAt_ = lastLine_;
    return false;
  }
  std::string_view point = RequireLine("its label point");
  if (label) ParseCoordinate(point, label[0], label[1]);
  // The result is ignored, so a file may end right after the label point.
  NextLine(line);  // passed over
  return true;
}

bool MgeReader::ReadAreaPoints(std::vector<double>& xy, double& labelX, double& labelY) {
  ReadPointList(xy);
  double label[2];
  // Without a label block, labelX and labelY are left untouched.
  if (!ReadLabelBlock(label)) return false;
  labelX = label[0];
  labelY = label[1];
  return true;
}

void MgeReader::SkipAreaPoints() {
  SkipPointList();
  ReadLabelBlock(nullptr);
}

void MgeReader::ReadTextRecord(MgeTextRecord& record) {
  long count = ParseLong(Trim(RequireLine("its point count")));
  record.points.clear();
  // A count of zero or less reads no number lines; the spacing keyword then follows directly.
  if (count > 0) {
    // The numbers run over as many lines as they need; the rest of the last one is dropped.
    std::size_t wanted = static_cast<std::size_t>(count) * 2;
    // With a count of 3, six numbers are wanted: "1 2 3 4" then "5 6 7" fills them and drops the
    // 7. A blank line adds none and the loop reads on.
    while (record.points.size() < wanted) {
      std::string_view line = RequireLine("its points end");
      std::size_t pos = 0;
      for (std::string_view token = NextToken(line, pos);
           !token.empty() && record.points.size() < wanted; token = NextToken(line, pos)) {
        record.points.push_back(ParseDouble(token));
      }
    }
  }
  for (std::size_t i = 0; i + 1 < record.points.size(); i += 2) {
    bounds_.Extend(record.points[i], record.points[i + 1]);
  }
  record.spacing = SpacingValue(Trim(RequireLine("its spacing keyword")));
  record.alignment = AlignmentValue(Trim(RequireLine("its alignment keyword")));
  RequireLine("its text");
  // Stored untrimmed, unlike the keywords and numbers, so blanks around the text survive.
  record.text.assign(RequireLine("its text"));
  RequireLine("its size");
  record.size = ParseLong(Trim(RequireLine("its size")));
  std::string_view line;
  NextLine(line);  // passed over
}

}  // namespace vecconv
