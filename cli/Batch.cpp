// The batch runner. Jobs are child processes rather than threads because the progress and
// message layer is process-wide; each child keeps its own private work directory.
#include "cli/Batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "app/Converters.h"
#include "app/Driver.h"
#include "cli/CommandLine.h"
#include "cli/FormatSniff.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/Pipeline.h"
#include "platform/Progress.h"
#include "vct/VctReader.h"

// Runs a batch in two roles, parent and child. The parent, RunBatch, gathers the sources, names
// the targets, and keeps up to a set number of child processes going, each started from this same
// executable with kBatchJobFlag first. The child, RunBatchJob, converts one source and writes a
// small line-based report that the parent reads back once waitpid has returned that child.
// Sources, targets, tags and reports are parallel vectors sharing one index, so the summary
// follows source order, whatever order the children end in.
extern char** environ;

namespace fs = std::filesystem;

namespace vecconv::cli {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// VCT is tested apart from the importers because it is the hub itself and is read directly by
// VctReader.
bool Readable(FormatCode code) {
  return code == FormatCode::Vct || FindImporter(code) != nullptr;
}

// The tag an extension names, when this build reads that format.
std::string ReadableTagOf(const std::string& path) {
  std::string ext = Lower(Extension(path));
  // Four characters means the dot and a three-letter tag, as in ".mif". Longer or missing
  // extensions give an empty tag, leaving the decision to the file's content.
  if (ext.size() != 4) return {};
  FormatCode code = FormatFromExtension(ext.substr(1));
  return code != FormatCode::Unknown && Readable(code) ? std::string(FormatTag(code)) : "";
}

// Files that belong to a source without being one.
bool IsSideFile(const std::string& path) {
  static const std::set<std::string> kSide = {".mid", ".dbf", ".shx", ".cls", ".prj", ".cpg",
                                              ".lab", ".ano", ".sbn", ".sbx", ".qix", ".ext"};
  return kSide.count(Lower(Extension(path))) != 0;
}

// Decides for files met in a folder walk only; files named on the command line skip this test. The
// side-file check comes first so that a companion such as roads.dbf is never taken as a source.
bool FolderCandidate(const std::string& path) {
  if (IsSideFile(path)) return false;
  std::string tag = ReadableTagOf(path);
  // A readable extension is enough (a broken file then fails with its reason), except .txt:
  // MGE data is only known by the class file beside it.
  if (!tag.empty() && tag != "txt") return true;
  try {
    Sniffed s = SniffFormat(path);
    return s.code != FormatCode::Unknown && Readable(s.code);
  } catch (const Error&) {
    // A file that cannot be sniffed is passed over, so one bad file does not stop the walk of the
    // whole folder.
    return false;
  }
}

// For these formats the target names a directory, so TargetNames adds no extension to it.
bool DirectoryTarget(const std::string& tag) {
  return tag == "mif" || tag == "shp";
}

// What one job tells the batch.
struct JobReport {
  // The defaults describe a job that left no report: not ok, count unknown (-1), no reason.
  // RunBatch fills in a reason for such a job.
  bool ok = false;
  long features = -1;
  std::vector<std::string> warnings;
  std::string error;
};

// Parses what RunBatchJob writes, one record a line, told apart by the first word; the numbers 9,
// 8 and 6 are the lengths of the prefixes with their space. A missing file or an unknown line
// changes nothing, so a child that died early yields the defaults.
JobReport ReadReport(const std::string& path) {
  JobReport r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("features ", 0) == 0) {
      r.features = std::atol(line.c_str() + 9);
    } else if (line.rfind("warning ", 0) == 0) {
      r.warnings.push_back(line.substr(8));
    } else if (line.rfind("error ", 0) == 0) {
      r.error = line.substr(6);
    } else if (line == "ok") {
      r.ok = true;
    }
  }
  return r;
}

// Keeps a text within one report line. A line break left in a warning would make ReadReport see
// its tail as a separate record, perhaps even as "ok".
std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Collects warnings and errors of a job into the report instead of printing them; plain
// information is dropped. It holds a reference, so the vector must outlive it.
class ReportMessages : public MessageDisplay {
 public:
  explicit ReportMessages(std::vector<std::string>& warnings) : warnings_(warnings) {}
  void ShowMessage(MessageKind kind, std::string_view text) override {
    if (kind != MessageKind::Information) warnings_.push_back(OneLine(text));
  }

 private:
  std::vector<std::string>& warnings_;
};

// Counts by reading the hub through to its end. -1 means it could not be opened, which differs
// from 0 for a hub without features.
long CountFeatures(const std::string& hub) {
  VctReader reader(hub);
  if (!reader.Open()) return -1;
  VctRecord record;
  long n = 0;
  while (reader.Next(record, false)) ++n;
  return n;
}

struct Job {
  std::size_t index;
  pid_t pid;
  // Owned here so that the directory lasts until the parent has read both files; erasing the Job
  // gives it up.
  std::unique_ptr<TempDirectory> dir;  // the report and the child's stderr
};

// Finds a reason when a child left none in its report: the last non-empty line of its stderr,
// without the program's own prefix.
std::string LastLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (last.rfind("vecconv: ", 0) == 0) last = last.substr(9);
  return last;
}

}  // namespace

std::vector<std::string> CollectSources(const std::vector<std::string>& files,
                                        const std::vector<std::string>& folders) {
  // The set both sorts and removes duplicates, so a file named on the command line and found again
  // under the same path in a folder is converted once. Two spellings of one path stay two entries.
  std::set<std::string> found(files.begin(), files.end());
  for (const std::string& folder : folders) {
    if (!IsDirectory(folder)) throw FileError(folder + ": not a folder");
    std::error_code ec;
    // Links to folders are not followed, so a loop of links cannot make the walk endless.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string path = it->path().string();
      if (FolderCandidate(path)) found.insert(path);
    }
    if (ec) throw FileError(folder + ": cannot list the folder (" + ec.message() + ")");
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> TargetNames(const std::vector<std::string>& sources,
                                     const std::string& outDir, const std::string& targetTag) {
  // Sources sharing a stem (roads.mif, roads.dxf) are told apart by their extensions.
  std::map<std::string, int> stems;
  // Counted over all sources before any name is made, since the first of two clashing sources must
  // get its extension too. Case is folded, so Roads and roads count as one stem.
  for (const std::string& source : sources) ++stems[gbk::FoldCase(Stem(source))];
  UniqueFileNames names;
  std::vector<std::string> targets;
  std::string suffix = DirectoryTarget(targetTag) ? "" : "." + targetTag;
  for (const std::string& source : sources) {
    std::string name = Stem(source);
    std::string ext = Extension(source);
    // With roads.mif and Roads.dxf going to e00, the stem count is 2 and the names become
    // roads_mif.e00 and Roads_dxf.e00. Clashes that remain are left to names.Take.
    if (stems[gbk::FoldCase(name)] > 1 && ext.size() > 1) name += "_" + ext.substr(1);
    targets.push_back(JoinPath(outDir, names.Take(name) + suffix));
  }
  return targets;
}

int RunBatchJob(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  std::string reportPath = args[0];
  // Declared outside the try so that warnings and a feature count gathered before a failure still
  // reach the report.
  JobReport report;
  int code = 1;
  try {
    Options o = ParseCommandLine({args.begin() + 1, args.end()});
    SetEncodingOptions({o.sourceEncoding, o.lossyEncoding});
    SetConversionThreads(o.threads);
    ReportMessages messages(report.warnings);
    DisplayScope scope(nullptr, &messages);
    // The hub is kept long enough to count its features; a VCT source is its own hub.
    TempDirectory work;
    std::string hub = o.source;
    if (FormatFromExtension(o.fromTag) != FormatCode::Vct) {
      hub = work.File("batch.vct");
      // Topology is off in this first step because it is asked for in the second, which starts
      // from the hub.
      RunConversion({o.source, hub, o.fromTag, "vct", false});
    }
    report.features = CountFeatures(hub);
    RunConversion({hub, o.target, "vct", o.toTag, o.topology});
    code = 0;
  } catch (const std::exception& e) {
    report.error = OneLine(e.what());
  }
  std::ofstream out(reportPath);
  // Written only after both conversions returned. The parent wants this line and exit code 0
  // together before it counts a success.
  if (code == 0) out << "ok\n";
  if (report.features >= 0) out << "features " << report.features << '\n';
  for (const std::string& w : report.warnings) out << "warning " << w << '\n';
  if (!report.error.empty()) out << "error " << report.error << '\n';
  out.close();
  // A report that could not be written in full turns even a good conversion into exit code 1.
  return out ? code : 1;
}

int RunBatch(const Options& o, std::ostream& out, std::ostream& err) {
  std::vector<std::string> sources;
  try {
    sources = CollectSources(o.sources, o.folders);
    if (sources.empty()) throw Error("no sources found");
    MakeDirectory(o.outDir);
  } catch (const std::exception& e) {
    err << "vecconv: " << e.what() << '\n';
    return 1;
  }
  std::vector<std::string> targets = TargetNames(sources, o.outDir, o.toTag);
  std::vector<JobReport> reports(sources.size());
  std::vector<std::string> tags(sources.size());

  unsigned jobs = o.jobs > 0 ? static_cast<unsigned>(o.jobs) : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; with no job slots the loop below
  // would never start anything.
  if (jobs == 0) jobs = 1;
  bool showProgress = !o.quiet && isatty(STDERR_FILENO);
  std::size_t next = 0, done = 0, failed = 0;
  std::vector<Job> running;

  auto progress = [&] {
    if (!showProgress) return;
    std::fprintf(stderr, "\r\033[Kbatch: %zu of %zu done, %zu failed", done, sources.size(),
                 failed);
    std::fflush(stderr);
  };
  // The one place where a source is settled, reached both from a failed start and from a child
  // that ended, so done and failed count each source once.
  auto finish = [&](std::size_t index, JobReport r) {
    reports[index] = std::move(r);
    ++done;
    if (!reports[index].ok) ++failed;
    progress();
  };
  // Returns early once the child is running. Any failure before that is turned into a report, so
  // one unreadable source does not end the batch.
  auto start = [&](std::size_t index) {
    const std::string& source = sources[index];
    JobReport r;
    try {
      std::string tag = o.fromTag;
      if (tag.empty()) tag = SourceTag(source, ReadableTagOf(source));
      if (!Readable(FormatFromExtension(tag)))
        throw Error(source + ": " + std::string(FormatDescription(FormatFromExtension(tag))) +
                    " files cannot be read by this build of vecconv");
      tags[index] = tag;
      auto dir = std::make_unique<TempDirectory>();
      std::string reportPath = dir->File("report"), errPath = dir->File("stderr");
      // The flag must be the first argument after the program name, because RunMain looks for it
      // only there.
      std::vector<std::string> args = {"vecconv", kBatchJobFlag, reportPath, "-q",
                                       "-s",      tag,           "-t",       o.toTag};
      if (o.topology) args.push_back("--topology");
      if (!o.sourceEncoding.empty())
        args.insert(args.end(), {"--source-encoding", o.sourceEncoding});
      if (o.lossyEncoding) args.push_back("--lossy-encoding");
      // N jobs at once would each start a thread per core: a job gets one unless told.
      args.insert(args.end(), {"--threads", std::to_string(o.threads > 0 ? o.threads : 1)});
      // The "--" lets a source or target whose name begins with a dash pass as an operand.
      args.insert(args.end(), {"--", source, targets[index]});
      // These pointers refer into the strings of args, so args must not change from here until the
      // spawn.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      // Each child gets its own stderr file, which keeps its output off the parent's progress line
      // and serves LastLineOf later.
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pid_t pid = 0;
      int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      // posix_spawn returns its error code rather than setting errno, hence strerror(rc).
      if (rc != 0) throw Error(std::string("cannot start a conversion: ") + std::strerror(rc));
      running.push_back({index, pid, std::move(dir)});
      return;
    } catch (const std::exception& e) {
      r.error = OneLine(e.what());
    }
    finish(index, std::move(r));
  };

  progress();
  while (next < sources.size() || !running.empty()) {
    while (next < sources.size() && running.size() < jobs) start(next++);
    // Reached when every remaining start failed; waiting with no child would only give an error.
    if (running.empty()) continue;
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto it =
        std::find_if(running.begin(), running.end(), [&](const Job& j) { return j.pid == pid; });
    if (it == running.end()) continue;
    JobReport r = ReadReport(it->dir->File("report"));
    bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The exit status overrides the report: a child that wrote "ok" but was killed or returned
    // non-zero counts as failed.
    if (!exited) r.ok = false;
    if (!r.ok && r.error.empty()) {
      std::string last = LastLineOf(it->dir->File("stderr"));
      r.error = WIFSIGNALED(status)
                    ? "the conversion was ended by signal " + std::to_string(WTERMSIG(status))
                    : (last.empty() ? "the conversion failed" : last);
    }
    // Copied out, and both files read above, before the erase destroys the Job and its directory.
    std::size_t index = it->index;
    running.erase(it);
    finish(index, std::move(r));
  }
  if (showProgress) std::fputs("\r\033[K", stderr);

  long totalFeatures = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const JobReport& r = reports[i];
    if (r.ok) {
      out << "converted: " << sources[i] << " -> " << targets[i] << " (" << tags[i] << ", "
          << r.features << " features, " << r.warnings.size() << " warnings)\n";
      // An unknown count of -1 adds nothing to the total.
      totalFeatures += std::max(r.features, 0L);
    } else {
      // Most reasons begin with the file's name already.
      std::string reason = r.error;
      if (reason.rfind(sources[i] + ": ", 0) == 0) reason = reason.substr(sources[i].size() + 2);
      out << "FAILED:    " << sources[i] << ": " << reason << '\n';
    }
    for (const std::string& w : r.warnings) out << "  warning: " << w << '\n';
  }
  out << "batch: " << sources.size() - failed << " converted, " << failed << " failed, "
      << totalFeatures << " features\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace vecconv::cli
