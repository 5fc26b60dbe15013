// Many sources in one call: each converted by a child process of this program into its own
// target under one output directory, several at once, with a summary at the end.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vecconv::cli {

struct Options;

// The first argument that makes a run one job of a batch (not for people): the report file
// follows, then the options and SOURCE TARGET of one conversion.
inline constexpr const char* kBatchJobFlag = "--batch-job";

// The sources of a batch: the files named (taken whatever their names) and, in each folder
// searched, the files whose extension or content is a format this build reads; side files
// (.mid, .dbf, .cls, ...) and text files of no known format are passed over. Sorted, each once.
std::vector<std::string> CollectSources(const std::vector<std::string>& files,
                                        const std::vector<std::string>& folders);

// The target of each source under outDir: named after the source's stem (made safe and
// distinct without regard to case), with the target format's extension; directory targets
// (mif, shp) without one.
std::vector<std::string> TargetNames(const std::vector<std::string>& sources,
                                     const std::string& outDir, const std::string& targetTag);

// The batch; returns 0 when every source converted, 1 otherwise.
int RunBatch(const Options& options, std::ostream& out, std::ostream& err);

// One job, in the child process: args after kBatchJobFlag. Writes its report and returns the
// exit code.
int RunBatchJob(const std::vector<std::string>& args);

}  // namespace vecconv::cli
