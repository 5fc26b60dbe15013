// The conversion driver: source -> hub file (VCT) -> target, the sizing of the progress bar
// from the source file and the work-directory helper.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/FormatCode.h"
#include "platform/FileSystem.h"  // RemoveDirectoryTree
#include "platform/Progress.h"    // the protocol every converter steps

namespace vecconv {

// The four strings of one conversion.
struct ConversionRequest {
  std::string sourcePath;
  std::string targetPath;
  std::string sourceFormatTag;
  std::string targetFormatTag;
  bool buildTopology = false;  // the hub gets arc-node topology before the export
};

inline constexpr std::string_view kHubFileName = "T2DM3P16.spr";
inline constexpr std::string_view kStatusArrange = "正在进行空间数据整理......";  // entry 61446
inline constexpr std::string_view kStatusConvert = "正在进行空间数据转换......";  // entry 61447
inline constexpr std::string_view kOutOfMemory = "内存不足！\n请关闭其他应用程序";

// "数据转换完毕: \n源文件: <source>\n目标文件: <target>"
std::string CompletionText(const ConversionRequest& request);

// Runs one conversion. Returns 0; every failure is thrown as an Error (a FatalError for the
// pipelines' fatal messages). The run's private work directory, with the hub file in it, is
// removed at the end, after a failure too.
int RunConversion(const ConversionRequest& request);

// Source into the hub file and hub file into the target; 0 on success, throws on failure.
int ImportToVct(const std::string& sourcePath, const std::string& hubPath, FormatCode code);
int ExportFromVct(const std::string& targetPath, const std::string& hubPath, FormatCode code);

// Sizes the bar from the source file: length / 80 + 10. Throws FileError when the source
// cannot be opened.
void InitProgressRange(const std::string& sourcePath);

}  // namespace vecconv
