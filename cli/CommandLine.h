// The command-line front end: argument parsing, the terminal progress bar and the messages.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace vecconv::cli {

struct Options {
  std::string source;
  std::string target;
  std::string fromTag;  // -s/--from; empty: from the source's extension
  std::string toTag;    // -t/--to; empty: from the target's extension
  bool quiet = false;
  bool topology = false;  // --topology
  bool help = false;
  bool version = false;
  bool formats = false;
  std::string sourceEncoding;  // --source-encoding: the source's texts are in this encoding
  bool lossyEncoding = false;  // --lossy-encoding: characters GBK lacks become '?'
  bool fromGiven = false;      // -s given; otherwise the source's content may decide
  // A batch (-o OUTDIR): the sources named and the folders searched (-r), -j jobs at once.
  std::string outDir;
  std::vector<std::string> sources;
  std::vector<std::string> folders;
  int jobs = 0;     // 0: one per core
  int threads = 0;  // --threads: threads of one conversion; 0: one per core (a batch job: 1)
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws UsageError for unknown options, missing operands or formats that cannot be told.
Options ParseCommandLine(const std::vector<std::string>& args);

void PrintUsage(std::ostream& out);
void PrintFormats(std::ostream& out);

// The whole program; returns the exit code (0 success, 1 conversion failed, 2 usage error).
int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vecconv::cli
