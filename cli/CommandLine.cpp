// Argument parsing, the terminal front end of the application loop, and the program's exit
// codes.
#include "cli/CommandLine.h"

#include <unistd.h>

#include <cstdio>
#include <iomanip>
#include <iostream>
#include <new>

#include "app/ConverterApp.h"
#include "app/Converters.h"
#include "app/Driver.h"
#include "app/FormatCode.h"
#include "cli/Batch.h"
#include "cli/FormatSniff.h"
#include "cli/Info.h"
#include "platform/Cleanup.h"
#include "platform/Encoding.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"

namespace vecconv::cli {

namespace {

// Turns an argument list into an exit code. RunMain first hands batch jobs and the info command to
// their own functions; the rest goes through ParseCommandLine, whose Options lead to a help text,
// a batch or a single conversion. A single conversion runs in ConverterApp, which talks to the
// terminal through CommandLineFrontEnd: that object supplies the one request, and its progress bar
// and message printer share the terminal, so the bar is wiped before a message appears. The order
// of this array is the order of the --formats table.
constexpr FormatCode kAllFormats[] = {FormatCode::E00,   FormatCode::Mif,    FormatCode::Mge,
                                      FormatCode::Dxf,   FormatCode::Vct,    FormatCode::Generate,
                                      FormatCode::Shape, FormatCode::Nredis, FormatCode::Fml};

// The hub format has no importer or exporter entry to find, so it is allowed by name here and in
// CanWrite.
bool CanRead(FormatCode code) {
  return code == FormatCode::Vct || FindImporter(code) != nullptr;
}
bool CanWrite(FormatCode code) {
  return code == FormatCode::Vct || FindExporter(code) != nullptr;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Settles one format tag: a given tag wins, then the path's extension. An empty result is possible
// only for "-s" with an existing file, and tells RunMain to look at the content; a target must be
// known by now, since it may not exist yet.
std::string TagFor(const std::string& given, const std::string& path, const char* option,
                   const char* role) {
  if (!given.empty()) {
    // Expects lower case, which the callers see to. The length test holds a given tag to three
    // letters even where FormatFromExtension would accept a longer spelling.
    if (FormatFromExtension(given) == FormatCode::Unknown || given.size() != 3)
      throw UsageError("unknown format tag '" + given + "' (see --formats)");
    return given;
  }
  // The extension carries its dot, so size 4 means three letters. The tag returned is the one
  // FormatTag gives for the format, not the text of the name.
  std::string ext = Extension(path);
  if (ext.size() == 4 && FormatFromExtension(ext.substr(1)) != FormatCode::Unknown)
    return std::string(FormatTag(FormatFromExtension(ext.substr(1))));
  // A source that exists may still be known by its content.
  if (std::string_view(option) == "-s" && FileExists(path)) return {};
  throw UsageError(std::string("cannot tell the format of the ") + role + " '" + path +
                   "' from its name; give " + option + " TAG (see --formats)");
}

// Draws the bar on stderr while a conversion runs.
class TerminalProgress : public ProgressBar {
 public:
  explicit TerminalProgress(bool enabled) : enabled_(enabled) {}
  void ShowStatus(std::string_view text) override {
    status_ = std::string(text);
    // Forgets the last percentage so that a new status is drawn even when the number has not
    // moved, for example from one step at 0% to the next at 0%.
    lastPercent_ = -1;
    ProgressBar::ShowStatus(text);
  }
  // Wipes the bar's line if one is showing. Calling it again does nothing, so messages and
  // CloseProgress can both use it freely; a later Redraw brings the bar back.
  void Finish() {
    if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 protected:
  void Redraw() override {
    if (!enabled_) return;
    // The 100LL makes the product long long, so large positions do not overflow. With no maximum
    // set the bar stays at 0%, which also avoids a division by zero.
    int percent = maximum() > 0 ? static_cast<int>(100LL * position() / maximum()) : 0;
    // Progress may be reported far more often than the number changes; writing to the terminal
    // only on a change keeps that cheap.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    // Rounds down: position 1 of 3 gives 33%, and 33 * 30 / 100 = 9 filled cells and 21 dots.
    int filled = percent * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", status_.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  int lastPercent_ = -1;
  std::string status_;
};

// Information goes to out and everything else to err, so redirected standard output holds no
// warnings. Only warnings get the extra word; other kinds show just the program's name.
class StreamMessages : public MessageDisplay {
 public:
  StreamMessages(std::ostream& out, std::ostream& err, TerminalProgress& progress)
      : out_(out), err_(err), progress_(progress) {}
  void ShowMessage(MessageKind kind, std::string_view text) override {
    // Must come first, or the text would be appended to the half-drawn bar on the same line.
    progress_.Finish();
    if (kind == MessageKind::Information)
      out_ << text << '\n';
    else
      err_ << "vecconv: " << (kind == MessageKind::Warning ? "warning: " : "") << text << '\n';
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
  TerminalProgress& progress_;
};

// Asks once: the conversion the command line names.
class CommandLineFrontEnd : public FrontEnd {
 public:
  CommandLineFrontEnd(ConversionRequest request, bool showProgress, std::ostream& out,
                      std::ostream& err)
      : request_(std::move(request)),
        progress_(showProgress),
        messages_(out, err, progress_),
        out_(out),
        err_(err) {}

  bool AskConversion(ConversionRequest& request) override {
    // The second call returns false, which is how the application loop learns that there is
    // nothing more to convert.
    if (asked_) return false;
    asked_ = true;
    request = request_;
    return true;
  }
  ProgressDisplay& OpenProgress() override { return progress_; }
  void CloseProgress() override { progress_.Finish(); }
  MessageDisplay& Messages() override { return messages_; }
  void ConversionEnded(const ConversionRequest&, const ConversionOutcome& outcome) override {
    if (outcome.ok)
      out_ << outcome.message << '\n';
    else
      err_ << "vecconv: conversion failed: " << outcome.message << '\n';
  }

 private:
  ConversionRequest request_;
  // Declared before messages_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the bar outlives its user.
  TerminalProgress progress_;
  StreamMessages messages_;
  std::ostream& out_;
  std::ostream& err_;
  bool asked_ = false;
};

}  // namespace

// Walks the arguments once, then checks the combination. Options and operands may be mixed in any
// order, and a repeated option keeps its last value, except -r, which adds a folder each time.
Options ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not see
    // it again. The value is not inspected: "-s -q" makes "-q" the tag, which TagFor then rejects.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(std::string("option ") + name + " needs a value");
      return args[++i];
    };
    if (a == "-s" || a == "--from") {
      o.fromTag = value(a.c_str());
    } else if (a.rfind("--from=", 0) == 0) {
      o.fromTag = a.substr(7);
    } else if (a == "-t" || a == "--to") {
      o.toTag = value(a.c_str());
    } else if (a.rfind("--to=", 0) == 0) {
      o.toTag = a.substr(5);
    } else if (a == "--topology") {
      o.topology = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--formats") {
      o.formats = true;
    } else if (a == "--source-encoding") {
      o.sourceEncoding = value(a.c_str());
    } else if (a.rfind("--source-encoding=", 0) == 0) {
      o.sourceEncoding = a.substr(18);
    } else if (a == "--lossy-encoding") {
      o.lossyEncoding = true;
    } else if (a == "-o" || a == "--output-dir") {
      o.outDir = value(a.c_str());
    } else if (a == "-r" || a == "--recursive") {
      o.folders.push_back(value(a.c_str()));
    } else if (a == "-j" || a == "--jobs") {
      std::string n = value(a.c_str());
      // At most four digits keeps atoi within range. Anything else, such as "12x" or "-3", becomes
      // 0 and is refused below, as are "0" and an empty value; a 0 in Options therefore means that
      // -j was not given.
      o.jobs = n.size() <= 4 && n.find_first_not_of("0123456789") == std::string::npos
                   ? std::atoi(n.c_str())
                   : 0;
      if (o.jobs < 1) throw UsageError("-j needs a number of jobs from 1 to 9999");
    } else if (a == "--threads") {
      std::string n = value(a.c_str());
      o.threads = n.size() <= 4 && n.find_first_not_of("0123456789") == std::string::npos
                      ? std::atoi(n.c_str())
                      : 0;
      if (o.threads < 1) throw UsageError("--threads needs a number of threads from 1 to 9999");
    } else if (a == "--") {
      // Everything after "--" is an operand, even names that begin with a dash. RunBatch relies on
      // this when it passes file names to a child.
      operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option '" + a + "'");
    } else {
      // A lone "-" also lands here, since the option test above wants more than one character.
      operands.push_back(a);
    }
  }
  // These requests need no operands, so they return before the checks below. An unknown option on
  // the same line has already thrown.
  if (o.help || o.version || o.formats) return o;
  // Recorded before TagFor fills fromTag from the extension; afterwards a given tag and a derived
  // one look alike.
  o.fromGiven = !o.fromTag.empty();
  // Either -o or -r makes the call a batch, and a batch without -o is refused. RunMain can
  // therefore tell a batch by outDir alone.
  if (!o.outDir.empty() || !o.folders.empty()) {
    if (o.outDir.empty()) throw UsageError("a batch needs -o OUTDIR");
    if (o.toTag.empty()) throw UsageError("a batch needs -t TAG for its targets");
    if (operands.empty() && o.folders.empty()) throw UsageError("expected SOURCE... or -r FOLDER");
    o.sources = operands;
    o.fromTag = Lower(o.fromTag);
    o.toTag = Lower(o.toTag);
    // The empty path leaves TagFor only the given tag to check. Without -s the tag stays empty and
    // RunBatch settles it for each source.
    if (o.fromGiven) o.fromTag = TagFor(o.fromTag, "", "-s", "source");
    o.toTag = TagFor(o.toTag, "", "-t", "target");
    return o;
  }
  if (operands.size() != 2) throw UsageError("expected SOURCE and TARGET");
  o.source = operands[0];
  o.target = operands[1];
  if (o.source.empty()) throw UsageError("SOURCE is empty");
  if (o.target.empty()) throw UsageError("TARGET is empty");
  for (char& c : o.fromTag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : o.toTag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // May come back empty when the source exists but its extension says nothing; RunMain then asks
  // SourceTag.
  o.fromTag = TagFor(o.fromTag, o.source, "-s", "source");
  o.toTag = TagFor(o.toTag, o.target, "-t", "target");
  return o;
}

// Goes to out when asked for and to err after a usage error. The exit codes in the text are those
// RunMain returns, so the two must change together.
void PrintUsage(std::ostream& out) {
  out << "Usage: vecconv [options] SOURCE TARGET\n"
         "       vecconv [options] -t TAG -o OUTDIR [-j N] [-r FOLDER]... [SOURCE]...\n"
         "       vecconv info [--json] [-s TAG] FILE\n"
         "Converts vector GIS data through the CNSDTF-VCT hub format.\n\n"
         "Options:\n"
         "  -s, --from TAG   format of SOURCE (default: from its extension)\n"
         "  -t, --to TAG     format of TARGET (default: from its extension; a directory\n"
         "                   target such as mif or shp needs it)\n"
         "      --topology   build arc-node topology (Topo 2) in the hub before the target\n"
         "                   is written: shared boundaries become one arc with a polygon on\n"
         "                   each side; a VCT target then holds the arcs\n"
         "  -q, --quiet      no progress bar\n"
         "      --source-encoding NAME\n"
         "                   the source's texts are in NAME (UTF-8, CP1251, ...), whatever\n"
         "                   its own marks say; without marks a source is taken as GBK\n"
         "      --lossy-encoding\n"
         "                   write '?' for characters GBK cannot hold instead of failing\n"
         "  -o, --output-dir OUTDIR\n"
         "                   batch: each SOURCE into its own target in OUTDIR, named after it\n"
         "  -r, --recursive FOLDER\n"
         "                   batch: every source in FOLDER and below (by extension or content)\n"
         "  -j, --jobs N     batch: N conversions at once (default: one per core)\n"
         "      --threads N  threads one conversion may use (default: one per core; in a\n"
         "                   batch: 1 per job); 1 runs it all on one thread\n"
         "      --formats    list the formats and what this build can read and write\n"
         "  -h, --help       this text\n"
         "      --version    the program's version\n\n"
         "Without -s the source's first bytes tell its format where they can.\n"
         "Exit codes: 0 converted, 1 the conversion (in a batch: any of them) failed,\n"
         "2 usage error.\n";
}

void PrintFormats(std::ostream& out) {
  out << "tag  read  write  format\n";
  for (FormatCode code : kAllFormats) {
    // The padding inside "yes " and "no  " keeps the columns under their headings.
    out << FormatTag(code) << "  " << (CanRead(code) ? "yes " : "no  ") << "  "
        << (CanWrite(code) ? "yes  " : "no   ") << "  " << FormatDescription(code) << '\n';
  }
}

int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Tested before any parsing, since the flag is not an option ParseCommandLine knows and would be
  // refused there.
  if (!args.empty() && args[0] == kBatchJobFlag) return RunBatchJob({args.begin() + 1, args.end()});
  // Index of the word that may be a command: 1 after a leading quiet option, as in "-q info FILE",
  // otherwise 0. A file called info in the first place is thus taken as the command; "./info" or
  // "--" avoids that.
  std::size_t command = !args.empty() && (args[0] == "-q" || args[0] == "--quiet") ? 1 : 0;
  if (args.size() > command && args[command] == "info")
    return RunInfo({args.begin() + static_cast<long>(command) + 1, args.end()}, out, err);
  Options options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& e) {
    err << "vecconv: " << e.what() << "\n";
    PrintUsage(err);
    return 2;
  }
  if (options.help) {
    PrintUsage(out);
    return 0;
  }
  if (options.version) {
    out << "vecconv " << VECCONV_VERSION << '\n';
    return 0;
  }
  if (options.formats) {
    PrintFormats(out);
    return 0;
  }
  // Leaves before the process-wide settings below, because each child of a batch applies its own
  // from the options it is passed.
  if (!options.outDir.empty()) return RunBatch(options, out, err);
  SetEncodingOptions({options.sourceEncoding, options.lossyEncoding});
  SetConversionThreads(options.threads);
  if (!options.fromGiven) {
    try {
      // The tag from the extension, possibly empty, goes in along with the path. An explicit -s
      // skips this step, so the content is not consulted then.
      options.fromTag = SourceTag(options.source, options.fromTag);
    } catch (const Error& e) {
      err << "vecconv: " << e.what() << '\n';
      return 1;
    }
  }
  ConversionRequest request{options.source, options.target, options.fromTag, options.toTag,
                            options.topology};
  bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  // Installed before the application runs, so that it is in place for the whole conversion.
  InstallInterruptCleanup();
  CommandLineFrontEnd frontEnd(request, showProgress, out, err);
  ConverterApp app(frontEnd);
  try {
    return app.Run();
  } catch (const FatalError& e) {
    // Clears a bar left on the line by the interrupted conversion, so the error starts on a clean
    // line.
    frontEnd.CloseProgress();
    err << "vecconv: conversion failed: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace vecconv::cli
