// The conversion dialog's rules and texts.
#include "gui/DialogModel.h"

#include <array>

#include "app/Converters.h"
#include "app/FormatCode.h"

namespace vecconv::gui {

namespace {

// Decides what the conversion dialog offers, opens and accepts, using two fixed tables and a small
// set of fields. The three-letter tag cut from a format's description ties the parts together: it
// gives the file dialog's pattern and default suffix, matches a dropped file's extension and names
// the formats in the request. Choices build up in the order source, target, paths, and choosing a
// source clears what was chosen before. The target's exact text then selects between a save dialog
// and a folder chooser.
constexpr std::array<std::string_view, 8> kSources = {
    "ESRI E00格式(*.e00)",    "MapInfo MIF 格式 (*.mif)", "MGE ASCII Loader (*.txt)",
    "AutoCAD 格式 (*.dxf)",   "地球数据标准格式 (*.vct)", "ESRI Shape 格式 (*.shp)",
    "NREDIS标准格式 (*.nsi)", "地理要素标记语言 (*.fml)",
};

struct TargetRow {
  std::string_view description;
  TargetBrowser kind;
  std::string_view filterLabel;  // for a file-save dialog
};

// The file-save dialogs' labels differ from the list texts in places; they are kept as they are.
constexpr std::array<TargetRow, 9> kTargets = {{
    {"ESRI E00格式(*.e00)", TargetBrowser::SaveFile, "ESRI E00格式(*.e00)"},
    {"MapInfo MIF 格式 (*.mif)", TargetBrowser::Folder, ""},
    {"ESRI Shape 格式 (*.shp)", TargetBrowser::Folder, ""},
    {"MGE ASCII Loader (*.txt)", TargetBrowser::SaveFile, "MGE ASCII Loader(*.txt)"},
    {"AutoCAD 格式 (*.dxf)", TargetBrowser::SaveFile, "AutoCAD 格式(*.dxf)"},
    {"地球数据标准格式 (*.vct)", TargetBrowser::SaveFile, "国家标准格式(*.vct)"},
    {"ESRI Generate格式 (*.arc)", TargetBrowser::SaveFile, "ESRI Generate格式 (*.arc)"},
    {"NREDIS标准格式 (*.nsi)", TargetBrowser::SaveFile, "NREDIS标准格式 (*.nsi)"},
    {"地理要素标记语言 (*.fml)", TargetBrowser::SaveFile, "地理要素标记语言 (*.fml)"},
}};

// Changes ASCII letters only, whatever the locale: 'E' (69) becomes 'e' (101). The bytes of a
// multi-byte UTF-8 character lie outside A to Z and pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

}  // namespace

std::span<const std::string_view> SourceDescriptions() {
  return kSources;
}

std::string TagOf(std::string_view description) {
  // Counts bytes from the end, so a description has to end in a three-letter ASCII extension and
  // ")". From "ESRI E00格式(*.e00)" the last four bytes are "e00)" and the result is "e00".
  if (description.size() < 4) return {};
  return std::string(description.substr(description.size() - 4, 3));
}

TargetDialogSetup TargetDialogFor(std::string_view targetDescription) {
  for (const TargetRow& row : kTargets) {
    // The whole text has to match, so an entry of the target list must be spelled exactly as its
    // row in kTargets; a differing space would leave the browse button with nothing to open.
    if (row.description != targetDescription) continue;
    TargetDialogSetup setup;
    setup.kind = row.kind;
    if (row.kind == TargetBrowser::SaveFile) {
      std::string tag = TagOf(row.description);
      // The pattern is built from the description's tag and not from the label, so a label may be
      // worded differently: the vct row shows its own label but still filters by "*.vct".
      setup.file.filter = {std::string(row.filterLabel), "*." + tag};
      setup.file.defaultSuffix = tag;
    }
    return setup;
  }
  // An unknown or empty description ends here, also when no target is chosen yet; the default kind
  // is None.
  return {};
}

std::string ShortenStatusPath(std::string_view path) {
  // Characters, not bytes: a UTF-8 character is never cut.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so only the first byte of each
    // character is counted.
    if ((static_cast<unsigned char>(path[i]) & 0xC0) == 0x80) continue;
    // The cut is made only when a 36th character begins, and i is then its first byte. A path of
    // exactly 35 characters is returned whole; one of 36 becomes 35 characters and "...".
    if (characters == kStatusPathLength) return std::string(path.substr(0, i)) + "...";
    ++characters;
  }
  return std::string(path);
}

std::string AsFolderTarget(std::string path) {
  // Either separator counts as an ending: "out" becomes "out/", while "out/" and "out\" stay as
  // they are.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path;
}

std::string FailureText(const ConversionRequest& request, std::string_view reason) {
  return "数据转换失败: \n源文件: " + request.sourcePath + "\n目标文件: " + request.targetPath +
         "\n原因: " + std::string(reason);
}

void ConvertDialogModel::ChooseSource(int index) {
  // A bad index, such as the -1 of an empty combo box, leaves the earlier choices untouched.
  if (index < 0 || index >= static_cast<int>(kSources.size())) return;
  targetListEnabled_ = true;
  browseEnabled_ = false;
  targetList_.clear();
  // The source's own format is left out, so a target's position depends on the source. With source
  // 0 the MIF entry stands at 0; with source 1 the E00 entry does. Seven formats and the Generate
  // entry make eight targets, and targetIndex_ counts in this list, not in kSources.
  for (int i = 0; i < static_cast<int>(kSources.size()); ++i)
    if (i != index) targetList_.emplace_back(kSources[static_cast<std::size_t>(i)]);
  targetList_.emplace_back(kGenerateTarget);
  targetIndex_ = -1;
  targetTag_.clear();
  sourceIndex_ = index;
  sourceTag_ = TagOf(kSources[static_cast<std::size_t>(index)]);
  // Both paths belong to the old pair of formats and are dropped, so a caller that already knows
  // the source path has to set it after this call.
  sourcePath_.clear();
  targetPath_.clear();
}

void ConvertDialogModel::ChooseTarget(int index) {
  // Without a source the target list is empty and disabled, so a target can be chosen only after
  // ChooseSource.
  if (!targetListEnabled_ || index < 0 || index >= static_cast<int>(targetList_.size())) return;
  browseEnabled_ = true;
  targetIndex_ = index;
  targetTag_ = TagOf(targetList_[static_cast<std::size_t>(index)]);
  // The old path may be a file where the new format wants a folder, so it has to be chosen again,
  // even when the same target is picked twice.
  targetPath_.clear();
}

std::string_view ConvertDialogModel::targetDescription() const {
  if (targetIndex_ < 0) return {};
  return targetList_[static_cast<std::size_t>(targetIndex_)];
}

FileDialogSetup ConvertDialogModel::SourceDialog() const {
  FileDialogSetup setup;
  if (sourceIndex_ >= 0)
    setup.filter = {std::string(kSources[static_cast<std::size_t>(sourceIndex_)]),
                    "*." + sourceTag_};
  setup.defaultSuffix = sourceTag_;
  setup.initialPath = sourcePath_;
  return setup;
}

void ConvertDialogModel::SetSourcePath(std::string path) {
  sourcePath_ = std::move(path);
}

TargetDialogSetup ConvertDialogModel::TargetDialog() const {
  TargetDialogSetup setup = TargetDialogFor(targetDescription());
  if (setup.kind == TargetBrowser::SaveFile) {
    setup.file.defaultSuffix = targetTag_;
    setup.file.initialPath = targetPath_;
  }
  return setup;
}

void ConvertDialogModel::SetTargetPath(std::string path) {
  targetPath_ = std::move(path);
}

void ConvertDialogModel::FolderChosen(int browseResult, const std::string& chosenPath) {
  // With another result the earlier target path is kept, and the next line still gives it a
  // closing "/" if it lacks one.
  if (browseResult == 1) targetPath_ = chosenPath;
  targetPath_ = AsFolderTarget(std::move(targetPath_));
}

bool ConvertDialogModel::DropSource(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name: in "/data.v1/roads" the dot is at 5
  // and the slash at 8, so the file has no extension and is refused.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = Lower(path.substr(dot + 1));
  for (int i = 0; i < static_cast<int>(kSources.size()); ++i) {
    if (TagOf(kSources[static_cast<std::size_t>(i)]) != extension) continue;
    ChooseSource(i);
    // Has to follow ChooseSource, which clears the source path.
    sourcePath_ = path;
    return true;
  }
  return false;
}

std::string_view ConvertDialogModel::Validate() const {
  // The source is asked for first, so with both paths empty only the source message is shown.
  if (sourcePath_.empty()) return kNeedSource;
  if (targetPath_.empty()) return kNeedTarget;
  return {};
}

ConversionRequest ConvertDialogModel::Request() const {
  return {sourcePath_, targetPath_, sourceTag_, targetTag_};
}

// Worked out from the fields on each call, so there is no stored state to keep in step. The
// earliest gap decides: after DropSource the source path is set, but without a target the state is
// still SourceChosen.
ConvertDialogModel::State ConvertDialogModel::state() const {
  if (sourceIndex_ < 0) return State::Empty;
  if (targetIndex_ < 0) return State::SourceChosen;
  if (sourcePath_.empty() || targetPath_.empty()) return State::TargetChosen;
  return State::FilesChosen;
}

std::string FormatSupportText() {
  // The dialog's own descriptions, by tag, so the box names formats as the lists do.
  auto describe = [](FormatCode code) {
    std::string tag(FormatTag(code));
    for (const TargetRow& row : kTargets)
      if (TagOf(row.description) == tag) return std::string(row.description);
    return tag;
  };
  constexpr FormatCode kAll[] = {FormatCode::E00,    FormatCode::Mif, FormatCode::Mge,
                                 FormatCode::Dxf,    FormatCode::Vct, FormatCode::Shape,
                                 FormatCode::Nredis, FormatCode::Fml, FormatCode::Generate};
  std::string reads = "本版本可读取的格式:\n";
  std::string writes = "本版本可写出的格式:\n";
  for (FormatCode code : kAll) {
    // Vct is listed under both headings without a lookup; the other codes need an importer or
    // exporter to be found.
    bool vct = code == FormatCode::Vct;
    if (vct || FindImporter(code) != nullptr) reads += "    " + describe(code) + "\n";
    if (vct || FindExporter(code) != nullptr) writes += "    " + describe(code) + "\n";
  }
  return reads + "\n" + writes;
}

}  // namespace vecconv::gui
