// Reads an E00 exchange file (compressed or not): the file is unpacked into a binary coverage
// in a private workspace, which the CoverageImporter then delivers; the workspace is removed
// with the importer, also when the unpacking fails.
#pragma once

#include <string>

#include "formats/coverage/CoverageImporter.h"
#include "platform/FileSystem.h"

namespace vecconv {

// Writes the coverage of the E00 file into coverageDir, its INFO tables into infoDir (both
// exist). Throws FileError and FormatError (with the file and line) on input it cannot read:
// no E00 head, a damaged or truncated section, a file that ends before its EOS line.
void UnpackE00(const std::string& e00Path, const std::string& coverageDir,
               const std::string& infoDir);

// The coverage name of an E00 file: its base name without extensions, safe as a file name.
std::string E00CoverageName(const std::string& e00Path);

class E00Importer : public CoverageImporter {
 public:
  E00Importer(std::string e00Path, std::string vctPath);
  ~E00Importer() override;

 protected:
  int ScanSource() override;

 private:
  TempDirectory workspace_;
  std::string e00Path_;
};

}  // namespace vecconv
