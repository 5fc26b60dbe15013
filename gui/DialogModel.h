// What the conversion dialog and the folder chooser decide, without the widgets that show it:
// the format lists and tags, the order of choices, the file dialogs' filters, the folder
// targets and the validation texts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/Driver.h"

namespace vecconv::gui {

inline constexpr std::string_view kApplicationTitle = "vecconv 空间数据转换";
inline constexpr std::string_view kGenerateTarget = "ESRI Generate格式 (*.arc)";
inline constexpr std::string_view kNeedSource = "请给定源文件名";
inline constexpr std::string_view kNeedTarget = "请给定目标文件名";
inline constexpr std::string_view kFolderChooserTitle = "当前选择的目录";
inline constexpr std::size_t kStatusPathLength = 35;  // characters

// The eight source descriptions, in the order of the source list.
std::span<const std::string_view> SourceDescriptions();

// The three characters before the closing parenthesis ("" for a shorter text).
std::string TagOf(std::string_view description);

// One filter entry of a file dialog: a label and the one pattern it shows ("*.e00").
struct FileFilter {
  std::string label;
  std::string pattern;
};

struct FileDialogSetup {
  FileFilter filter;
  std::string defaultSuffix;
  std::string initialPath;
};

enum class TargetBrowser { None, SaveFile, Folder };

struct TargetDialogSetup {
  TargetBrowser kind = TargetBrowser::None;
  FileDialogSetup file;  // for SaveFile
};

// What the target's browse button opens, by the exact text of the target description.
TargetDialogSetup TargetDialogFor(std::string_view targetDescription);

// The folder chooser's status text: more than 35 characters are cut to 35 and "...".
std::string ShortenStatusPath(std::string_view path);

// A directory target ends with "/"; an empty one stays empty, so OK asks for a target.
std::string AsFolderTarget(std::string path);

// The box after a failed conversion: source, target and the reason.
std::string FailureText(const ConversionRequest& request, std::string_view reason);

// The state and fields of one conversion dialog.
class ConvertDialogModel {
 public:
  enum class State { Empty, SourceChosen, TargetChosen, FilesChosen };

  void ChooseSource(int index);
  void ChooseTarget(int index);

  FileDialogSetup SourceDialog() const;
  void SetSourcePath(std::string path);
  TargetDialogSetup TargetDialog() const;
  void SetTargetPath(std::string path);
  // After the folder chooser: result 1 takes its path, and the target ends as a folder.
  void FolderChosen(int browseResult, const std::string& chosenPath);

  // A file dropped on the dialog becomes the source, its format chosen from its extension;
  // false (and nothing changed) when no source format has that extension.
  bool DropSource(const std::string& path);

  // The information text OK shows, or "" when the dialog may end with OK.
  std::string_view Validate() const;
  ConversionRequest Request() const;

  State state() const;
  const std::vector<std::string>& targetList() const { return targetList_; }
  int sourceIndex() const { return sourceIndex_; }
  int targetIndex() const { return targetIndex_; }
  bool targetListEnabled() const { return targetListEnabled_; }
  bool browseEnabled() const { return browseEnabled_; }
  const std::string& sourcePath() const { return sourcePath_; }
  const std::string& targetPath() const { return targetPath_; }
  const std::string& sourceTag() const { return sourceTag_; }
  const std::string& targetTag() const { return targetTag_; }
  std::string_view targetDescription() const;

 private:
  std::vector<std::string> targetList_;
  int sourceIndex_ = -1;
  int targetIndex_ = -1;
  bool targetListEnabled_ = false;
  bool browseEnabled_ = false;
  std::string sourcePath_;
  std::string targetPath_;
  std::string sourceTag_;
  std::string targetTag_;
};

// The about box's notice: what this build reads and writes, from the dispatch tables.
std::string FormatSupportText();

}  // namespace vecconv::gui
