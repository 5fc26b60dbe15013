// One conversion from source to target through the hub file.
#include "app/Driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <unordered_set>
#include <vector>

#include "app/Converters.h"
#include "formats/nredis/NredisFormat.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Pipeline.h"
#include "platform/Staging.h"
#include "vct/Topology.h"
#include "vct/VctExporter.h"
#include "vct/VctImporter.h"
#include "vct/VctReader.h"

namespace fs = std::filesystem;

namespace vecconv {

namespace {

std::string Unsupported(const std::string& path, FormatCode code, bool reading) {
  std::string what = code == FormatCode::Unknown ? std::string("files of an unknown format")
                                                 : std::string(FormatDescription(code)) + " files";
  return path + ": " + what + (reading ? " cannot be read" : " cannot be written") +
         " by this build of vecconv (see vecconv --formats)";
}

// file is the one a pipeline's fixed messages are about: its source on import, its target on
// export. Every failure line names a file.
int RunPipeline(Pipeline pipeline, const char* name, const std::string& source,
                const std::string& target, const std::string& file) {
  const char* argv[] = {name, source.c_str(), target.c_str(), nullptr};
  int result = 0;
  try {
    result = pipeline(3, argv);
  } catch (const FatalError& e) {
    std::string what = e.what();
    if (what.rfind(file, 0) == 0) throw;
    throw FatalError(file + ": " + what);
  }
  if (result != 0)
    throw Error(std::string(name) + " failed on " + source + " (error code " +
                std::to_string(result) + ")");
  return 0;
}

// A directory target keeps the files of an earlier run that this run did not write: they are
// named, since they would pass for part of this result. Files of the same name are replaced.
void ReportEarlierFiles(const std::string& target, const std::vector<std::string>& placed) {
  std::error_code ec;
  if (!fs::is_directory(target, ec)) return;
  std::unordered_set<std::string> ours;
  for (const std::string& path : placed) ours.insert(FileName(path));
  std::vector<std::string> earlier;
  for (const auto& entry : fs::directory_iterator(target, ec)) {
    std::string name = entry.path().filename().string();
    if (ours.count(name) == 0) earlier.push_back(name);
  }
  if (earlier.empty()) return;
  std::sort(earlier.begin(), earlier.end());
  std::string text = target + ": " + std::to_string(earlier.size()) +
                     " file(s) this run did not write are still in the directory:";
  constexpr std::size_t kNamed = 10;
  for (std::size_t i = 0; i < earlier.size() && i < kNamed; ++i) text += " " + earlier[i];
  if (earlier.size() > kNamed) text += " ...";
  ShowMessage(MessageKind::Warning, text);
}

// The check before a VCT file is copied keeps the scan of one thread. On several, a copy of
// 100 MB is done in well under 0.15 s, before the interruption check shared with the other
// converters signals it (0.15 s after its start), so that check would see no copy interrupted
// any more; until its input grows, the copy keeps the pace it had.
bool CheckedOnOneThread(const std::string& path) {
  struct Threads {
    int before = ConversionThreads();
    Threads() { SetConversionThreads(1); }
    ~Threads() { SetConversionThreads(before); }
  } one;
  return VctReader(path).Open();
}

FormatError NotVct(const std::string& path) {
  return FormatError(path, 0,
                     "not a VCT file (it must begin with HeadBegin and its DataMark with "
                     "CNSDTF-VCT)");
}

}  // namespace

std::string CompletionText(const ConversionRequest& request) {
  return "数据转换完毕: \n源文件: " + request.sourcePath + "\n目标文件: " + request.targetPath;
}

void InitProgressRange(const std::string& sourcePath) {
  std::FILE* f = std::fopen(sourcePath.c_str(), "rb");
  if (f == nullptr || fs::is_directory(sourcePath)) {
    if (f != nullptr) std::fclose(f);
    throw FileError(sourcePath + ": cannot open the source file");
  }
  std::fseek(f, 0, SEEK_END);
  std::int64_t position = static_cast<std::int64_t>(ftello(f)) + 1;  // one byte past the end
  std::fclose(f);
  std::int64_t maximum = position / 80 + 10;
  if (maximum > INT32_MAX) maximum = INT32_MAX;
  SetProgressRange(static_cast<std::int32_t>(maximum));
}

int ImportToVct(const std::string& sourcePath, const std::string& hubPath, FormatCode code) {
  AdvanceProgress();
  const ImportEntry* entry = FindImporter(code);
  if (entry == nullptr) throw Error(Unsupported(sourcePath, code, true));
  if (entry->importer != nullptr) {
    std::unique_ptr<VctImporter> importer = entry->importer(sourcePath, hubPath);
    importer->PrepareLayers();
    importer->separator = ',';
    importer->WriteVct();
    return 0;
  }
  return RunPipeline(entry->pipeline, entry->pipelineName, sourcePath, hubPath, sourcePath);
}

int ExportFromVct(const std::string& targetPath, const std::string& hubPath, FormatCode code) {
  AdvanceProgress();
  const ExportEntry* entry = FindExporter(code);
  if (entry == nullptr) throw Error(Unsupported(targetPath, code, false));
  if (entry->exporter != nullptr) {
    std::unique_ptr<VctExporter> exporter = entry->exporter(hubPath, targetPath);
    if (exporter->ReadVctHeader() != 0) throw NotVct(hubPath);
    exporter->ReadVctLayers();
    exporter->ConvertFeatures();
    return 0;
  }
  if (entry->call != nullptr) {
    int result = entry->call(hubPath, targetPath);
    if (result != 0)
      throw Error(targetPath + ": the export failed (error code " + std::to_string(result) + ")");
    return 0;
  }
  return RunPipeline(entry->pipeline, entry->pipelineName, hubPath, targetPath, targetPath);
}

int RunConversion(const ConversionRequest& request) {
  try {
    FormatCode source = FormatFromExtension(request.sourceFormatTag);
    FormatCode target = FormatFromExtension(request.targetFormatTag);
    // Refuse a format this build cannot handle before touching any file.
    if (source != FormatCode::Vct && FindImporter(source) == nullptr)
      throw Error(Unsupported(request.sourcePath, source, true));
    if (target != FormatCode::Vct && FindExporter(target) == nullptr)
      throw Error(Unsupported(request.targetPath, target, false));
    // The two text formats look alike: a file whose data mark says the other one is named so.
    if (source == FormatCode::Nredis || source == FormatCode::Vct)
      nredis::CheckDataMark(request.sourcePath, source == FormatCode::Nredis);
    TempDirectory run;  // holds the hub file; removed at the end, after a failure too

    ShowProgressStatus(kStatusArrange);
    InitProgressRange(request.sourcePath);
    // A VCT source is read where it stands, so that every message names the user's file.
    std::string hubPath = request.sourcePath;
    if (source == FormatCode::Vct) {
      // An exporter checks the file as it reads it; a copy is checked first, on one thread.
      if (target == FormatCode::Vct && !CheckedOnOneThread(hubPath)) throw NotVct(hubPath);
      SetProgressPosition(ProgressMax() / 2);
    } else {
      hubPath = run.File(kHubFileName);
      ImportToVct(request.sourcePath, hubPath, source);
    }

    if (request.buildTopology) {
      std::string topologyHub = run.File("topology.vct");
      std::string warning = BuildTopology(hubPath, topologyHub).Warning(request.targetPath);
      if (!warning.empty()) ShowMessage(MessageKind::Warning, warning);
      hubPath = topologyHub;
    }

    ShowProgressStatus(kStatusConvert);
    // Every file of the target waits in staging until the export is complete, then all are put
    // in place together; a failure or an interruption leaves none of them.
    TargetStaging staging;
    if (target == FormatCode::Vct) {
      // A hub of this run's own is moved, the user's source copied.
      if (hubPath != request.sourcePath) {
        MoveFileIntoPlace(hubPath, request.targetPath);
      } else {
        CopyFileIntoPlace(hubPath, request.targetPath);
      }
    } else {
      ExportFromVct(request.targetPath, hubPath, target);
    }
    staging.Commit();
    if (target != FormatCode::Vct) ReportEarlierFiles(request.targetPath, staging.placed());
    SetProgressPosition(ProgressMax());
    return 0;
  } catch (const std::bad_alloc&) {
    throw Error(std::string(kOutOfMemory));
  }
}

}  // namespace vecconv
