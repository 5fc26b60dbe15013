// The E00 sections dispatched to the coverage writer, and the importer's private workspace.
#include "formats/coverage/E00Importer.h"

#include "formats/coverage/CoverageFormat.h"
#include "formats/coverage/CoverageWriter.h"
#include "formats/coverage/E00Input.h"
#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/TextFile.h"

namespace vecconv {

namespace {

// A section head is a three-letter name followed by its precision ("ARC  2", "PAL  3"), so
// that a line of an unknown section that merely begins with such a name is not taken for one.
bool IsSectionHead(std::string_view line, int& precision) {
  if (line.size() < 4) return false;
  std::string_view rest = Trim(line.substr(3));
  if (rest.empty() || line[3] != ' ') return false;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  precision = ParseInt(rest);
  return true;
}

}  // namespace

std::string E00CoverageName(const std::string& e00Path) {
  std::string name = FileName(e00Path);
  name = name.substr(0, name.find('.'));
  name = SafeFileName(name);
  if (name == "_" || name.empty()) name = "cover";
  // The INFO directory sits beside the coverage.
  if (coverage::Upper(name) == "INFO") name += "_";
  return name;
}

void UnpackE00(const std::string& e00Path, const std::string& coverageDir,
               const std::string& infoDir) {
  E00Input in(e00Path);
  CoverageWriter writer(coverageDir, infoDir);
  std::string_view line;
  while (in.NextLine(line)) {
    if (line.substr(0, 3) == "EOS") return;
    int precision = 0;
    if (!IsSectionHead(line, precision)) continue;
    std::string_view name = line.substr(0, 3);
    bool dbl = precision != 2;
    if (name == "ARC") {
      writer.Arcs(in, dbl);
    } else if (name == "LAB") {
      writer.Labels(in, dbl);
    } else if (name == "PAL") {
      writer.Polygons(in, dbl);
    } else if (name == "TX6") {
      writer.Texts(in, dbl, false);
    } else if (name == "TX7") {
      writer.Texts(in, dbl, true);
    } else if (name == "TXT") {
      writer.OldTexts(in, dbl);
    } else if (name == "PRJ") {
      writer.Projection(in);
    } else if (name == "RXP") {
      writer.RegionPairs(in);
    } else if (name == "RPL") {
      writer.RegionPolygons(in, dbl);
    } else if (name == "IFO") {
      writer.Tables(in);
    } else if (name == "LOG") {
      // Free text (the coverage's command history) up to EOL.
      while (in.NextLine(line) && line.substr(0, 3) != "EOL") {
      }
    }
    in.SkipRest();
  }
  in.Fail("the file ends before its EOS line (it is truncated)");
}

E00Importer::E00Importer(std::string e00Path, std::string vctPathIn)
    : CoverageImporter(e00Path, std::move(vctPathIn), false), e00Path_(std::move(e00Path)) {
  std::string coverageDir = JoinPath(workspace_.path(), E00CoverageName(e00Path_));
  std::string infoDir = JoinPath(workspace_.path(), "INFO");
  MakeDirectory(coverageDir);
  MakeDirectory(infoDir);
  UnpackE00(e00Path_, coverageDir, infoDir);
  sourcePath = coverageDir;
  OpenCoverage(coverageDir);
}

E00Importer::~E00Importer() {
  // The reader's files go before the workspace that holds them.
  CloseCoverage();
}

int E00Importer::ScanSource() {
  int r = CoverageImporter::ScanSource();
  if (layers.empty())
    ShowMessage(MessageKind::Warning,
                e00Path_ + ": the file holds no arcs, polygons, points or texts to convert");
  return r;
}

}  // namespace vecconv
