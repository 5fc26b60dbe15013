// The conversion dialog's rules: lists, tags, the order of choices, filters, folder targets,
// validation and the folder chooser's status text.
#include "gui/DialogModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/Converters.h"
#include "app/FormatCode.h"

namespace vecconv::gui {
namespace {

using State = ConvertDialogModel::State;

TEST(DialogModel, SourceListAndTags) {
  // The order matters beyond this test: the position of a tag here is the index ChooseSource takes
  // in the tests below, so 3 is dxf, 4 is vct and 6 is nsi.
  constexpr std::array<const char*, 8> kTags = {"e00", "mif", "txt", "dxf",
                                                "vct", "shp", "nsi", "fml"};
  auto sources = SourceDescriptions();
  // A fatal check, because the lines below index up to 7 and would read past the end of a shorter
  // list.
  ASSERT_EQ(sources.size(), kTags.size());
  EXPECT_EQ(sources[0], "ESRI E00格式(*.e00)");
  EXPECT_EQ(sources[7], "地理要素标记语言 (*.fml)");
  for (std::size_t i = 0; i < kTags.size(); ++i) EXPECT_EQ(TagOf(sources[i]), kTags[i]) << i;
  EXPECT_EQ(TagOf(kGenerateTarget), "arc");
  // Parentheses alone do not make a tag; without the "*." part the result is empty.
  EXPECT_EQ(TagOf("(x)"), "");
}

// The parameter is a source index, from 0 to 7.
class TargetListTest : public ::testing::TestWithParam<int> {};

// Taking the chosen source out moves each later format down by one. With source 6 chosen, target 5
// is still shp, target 6 is fml (source 7) and target 7 is Generate.
TEST_P(TargetListTest, IsTheOtherSourcesThenGenerate) {
  ConvertDialogModel model;
  model.ChooseSource(GetParam());
  auto sources = SourceDescriptions();
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i)
    if (i != GetParam()) expected.emplace_back(sources[static_cast<std::size_t>(i)]);
  expected.emplace_back(kGenerateTarget);
  EXPECT_EQ(model.targetList(), expected);
  // Choosing a source preselects no target; -1 means none is chosen.
  EXPECT_EQ(model.targetIndex(), -1);
}

// The end of Range is exclusive, so this runs indices 0 to 7.
INSTANTIATE_TEST_SUITE_P(EverySource, TargetListTest, ::testing::Range(0, 8));

// One model is walked through its states, and each step starts from what the previous one left, so
// the blocks cannot be reordered.
TEST(DialogModel, StateTable) {
  ConvertDialogModel model;
  EXPECT_EQ(model.state(), State::Empty);
  EXPECT_FALSE(model.targetListEnabled());
  EXPECT_FALSE(model.browseEnabled());
  EXPECT_TRUE(model.targetList().empty());

  model.ChooseTarget(0);  // not offered before a source format
  // The early choice is ignored rather than remembered or treated as an error.
  EXPECT_EQ(model.state(), State::Empty);

  model.ChooseSource(6);  // NREDIS
  EXPECT_EQ(model.state(), State::SourceChosen);
  EXPECT_TRUE(model.targetListEnabled());
  EXPECT_FALSE(model.browseEnabled());
  EXPECT_EQ(model.sourceTag(), "nsi");
  EXPECT_EQ(
      std::count(model.targetList().begin(), model.targetList().end(), "NREDIS标准格式 (*.nsi)"),
      0);

  model.ChooseTarget(2);  // the list without NREDIS: e00 mif txt dxf ...
  EXPECT_EQ(model.state(), State::TargetChosen);
  EXPECT_TRUE(model.browseEnabled());
  EXPECT_EQ(model.targetTag(), "txt");
  EXPECT_EQ(model.targetDescription(), "MGE ASCII Loader (*.txt)");

  model.SetSourcePath("/data/a.nsi");
  // One path is not enough: the state moves to FilesChosen once the target path is set as well.
  EXPECT_EQ(model.state(), State::TargetChosen);
  model.SetTargetPath("/data/a.txt");
  EXPECT_EQ(model.state(), State::FilesChosen);
  ConversionRequest request = model.Request();
  EXPECT_EQ(request.sourcePath, "/data/a.nsi");
  EXPECT_EQ(request.targetPath, "/data/a.txt");
  EXPECT_EQ(request.sourceFormatTag, "nsi");
  EXPECT_EQ(request.targetFormatTag, "txt");

  // Another target format clears only the target path.
  model.ChooseTarget(3);
  EXPECT_EQ(model.state(), State::TargetChosen);
  EXPECT_EQ(model.sourcePath(), "/data/a.nsi");
  EXPECT_EQ(model.targetPath(), "");
  EXPECT_EQ(model.targetTag(), "dxf");

  // Another source format clears both paths and the target choice.
  model.SetTargetPath("/data/a.dxf");
  // The target path was filled again just above, so the empty path checked below is the effect of
  // this call and not left over from the earlier change of target.
  model.ChooseSource(1);
  EXPECT_EQ(model.state(), State::SourceChosen);
  EXPECT_FALSE(model.browseEnabled());
  EXPECT_EQ(model.sourcePath(), "");
  EXPECT_EQ(model.targetPath(), "");
  EXPECT_EQ(model.targetTag(), "");
  EXPECT_EQ(model.sourceTag(), "mif");
}

// For a folder target and for an unknown description, label and pattern are empty, since no file
// filter is set up.
struct TargetCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* description;
  TargetBrowser kind;
  const char* label;
  const char* pattern;
};

// The dialog's label is not always the list's description: txt and dxf lose the space before the
// parenthesis, and vct has different wording. The last row still carries the e00 tag but gets
// None, which shows that the whole description is matched and not its tag.
constexpr TargetCase kTargetCases[] = {
    {"e00", "ESRI E00格式(*.e00)", TargetBrowser::SaveFile, "ESRI E00格式(*.e00)", "*.e00"},
    {"mif", "MapInfo MIF 格式 (*.mif)", TargetBrowser::Folder, "", ""},
    {"shp", "ESRI Shape 格式 (*.shp)", TargetBrowser::Folder, "", ""},
    {"txt", "MGE ASCII Loader (*.txt)", TargetBrowser::SaveFile, "MGE ASCII Loader(*.txt)",
     "*.txt"},
    {"dxf", "AutoCAD 格式 (*.dxf)", TargetBrowser::SaveFile, "AutoCAD 格式(*.dxf)", "*.dxf"},
    {"vct", "地球数据标准格式 (*.vct)", TargetBrowser::SaveFile, "国家标准格式(*.vct)", "*.vct"},
    {"arc", "ESRI Generate格式 (*.arc)", TargetBrowser::SaveFile, "ESRI Generate格式 (*.arc)",
     "*.arc"},
    {"nsi", "NREDIS标准格式 (*.nsi)", TargetBrowser::SaveFile, "NREDIS标准格式 (*.nsi)", "*.nsi"},
    {"fml", "地理要素标记语言 (*.fml)", TargetBrowser::SaveFile, "地理要素标记语言 (*.fml)",
     "*.fml"},
    {"unknown", "ESRI E00 (*.e00)", TargetBrowser::None, "", ""},
};

class TargetDialogTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetDialogTest, OpensByTheExactDescription) {
  const TargetCase& c = GetParam();
  TargetDialogSetup setup = TargetDialogFor(c.description);
  EXPECT_EQ(setup.kind, c.kind);
  EXPECT_EQ(setup.file.filter.label, c.label);
  EXPECT_EQ(setup.file.filter.pattern, c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetDialogTest, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogModel, FileDialogsTakeTagsAndCurrentPaths) {
  ConvertDialogModel model;
  model.ChooseSource(3);  // dxf
  // Index 0 is e00 here because the removed source, 3, comes after it in the list.
  model.ChooseTarget(0);  // e00
  model.SetSourcePath("/in/roads.dxf");
  FileDialogSetup source = model.SourceDialog();
  // The source filter keeps the space before the parenthesis, unlike the label for dxf as a target
  // in kTargetCases.
  EXPECT_EQ(source.filter.label, "AutoCAD 格式 (*.dxf)");
  EXPECT_EQ(source.filter.pattern, "*.dxf");
  // The suffix is the bare tag, without the dot that the pattern has.
  EXPECT_EQ(source.defaultSuffix, "dxf");
  EXPECT_EQ(source.initialPath, "/in/roads.dxf");
  model.SetTargetPath("/out/roads.e00");
  TargetDialogSetup target = model.TargetDialog();
  EXPECT_EQ(target.kind, TargetBrowser::SaveFile);
  EXPECT_EQ(target.file.defaultSuffix, "e00");
  EXPECT_EQ(target.file.initialPath, "/out/roads.e00");
}

struct FolderCase {
  const char* name;
  const char* before;  // the target path before browsing
  // The chooser's result: 1 takes the folder, 2 is a cancel and leaves the target path as it was.
  int result;
  const char* chosen;
  const char* after;
};

// A picked folder gets a closing "/" unless it already ends in a slash or backslash, so
// "/data/out" becomes "/data/out/" while "/" does not become "//". On a cancel the chosen text is
// ignored, even when it is not empty.
constexpr FolderCase kFolderCases[] = {
    {"picked", "", 1, "/data/out", "/data/out/"},
    {"picked_with_slash", "", 1, "/data/out/", "/data/out/"},
    {"picked_root", "", 1, "/", "/"},
    // A cancelled chooser must not leave "/" behind: OK would convert into the root.
    {"cancelled_while_empty", "", 2, "", ""},
    {"cancelled_keeps_earlier_folder", "/earlier/", 2, "/remembered", "/earlier/"},
    {"backslash_counts_as_an_end", "", 1, "d:\\maps\\", "d:\\maps\\"},
};

class FolderTargetTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTargetTest, EndsAsAFolder) {
  const FolderCase& c = GetParam();
  ConvertDialogModel model;
  model.ChooseSource(0);
  model.ChooseTarget(0);  // MapInfo MIF
  ASSERT_EQ(model.TargetDialog().kind, TargetBrowser::Folder);
  // Set after ChooseTarget, because choosing another target format clears the target path.
  model.SetTargetPath(c.before);
  model.FolderChosen(c.result, c.chosen);
  EXPECT_EQ(model.targetPath(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderTargetTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogModel, ValidationTexts) {
  ConvertDialogModel model;
  // Both paths are empty here and the source message comes back, so the source is checked first.
  EXPECT_EQ(model.Validate(), "请给定源文件名");
  model.ChooseSource(4);
  model.ChooseTarget(0);
  model.SetTargetPath("/out/a.e00");
  EXPECT_EQ(model.Validate(), "请给定源文件名");
  model.SetSourcePath("/in/a.vct");
  EXPECT_EQ(model.Validate(), "");
  model.ChooseTarget(4);  // Shapefile: a folder
  // Changing the target format cleared "/out/a.e00", so the target is missing again while the
  // source path stays.
  EXPECT_EQ(model.Validate(), "请给定目标文件名");
  model.FolderChosen(2, "");
  EXPECT_EQ(model.Validate(), "请给定目标文件名");
  model.FolderChosen(1, "/out");
  EXPECT_EQ(model.Validate(), "");
}

TEST(DialogModel, StatusPathShortening) {
  std::string forty(40, 'a');
  // The limit is 35 characters before the dots, so a shortened text is 38 long; exactly 35 is left
  // alone.
  EXPECT_EQ(ShortenStatusPath(forty), std::string(35, 'a') + "...");
  std::string exact(35, 'b');
  EXPECT_EQ(ShortenStatusPath(exact), exact);
  EXPECT_EQ(ShortenStatusPath(""), "");
  // Characters are counted, and none is cut in half.
  std::string chinese;
  // In UTF-8 this character takes three bytes, so a limit of 35 bytes would end inside the twelfth
  // one (33 bytes plus 2).
  for (int i = 0; i < 36; ++i) chinese += "图";
  std::string cut;
  for (int i = 0; i < 35; ++i) cut += "图";
  EXPECT_EQ(ShortenStatusPath(chinese), cut + "...");
  EXPECT_EQ(ShortenStatusPath(cut), cut);
}

TEST(DialogModel, DroppedFileBecomesTheSource) {
  ConvertDialogModel model;
  model.ChooseSource(0);
  model.ChooseTarget(2);
  model.SetTargetPath("/out/x.txt");
  EXPECT_FALSE(model.DropSource("/in/notes.zip"));
  // A dot in a folder name does not count as an extension. Both refused drops leave the source and
  // the target path untouched.
  EXPECT_FALSE(model.DropSource("/in.mif/noextension"));
  EXPECT_EQ(model.sourceIndex(), 0);
  EXPECT_EQ(model.targetPath(), "/out/x.txt");

  // The extension is matched without regard to case, but the path is stored as dropped.
  EXPECT_TRUE(model.DropSource("/in/Roads.MIF"));
  EXPECT_EQ(model.sourceIndex(), 1);
  EXPECT_EQ(model.sourceTag(), "mif");
  EXPECT_EQ(model.sourcePath(), "/in/Roads.MIF");
  EXPECT_EQ(model.state(), State::SourceChosen);  // the target format is chosen next
  // The drop changed the source from e00 to mif, which clears the target path just as ChooseSource
  // does.
  EXPECT_EQ(model.targetPath(), "");
}

TEST(DialogModel, FailureTextNamesSourceTargetAndReason) {
  std::string text = FailureText({"/in/a.dxf", "/out/a.mif/", "dxf", "mif"}, "bad group code");
  EXPECT_EQ(text, "数据转换失败: \n源文件: /in/a.dxf\n目标文件: /out/a.mif/\n原因: bad group code");
}

// The about box lists a format as readable or writable exactly when the tables serve it.
TEST(DialogModel, FormatSupportFollowsTheDispatchTables) {
  std::string text = FormatSupportText();
  std::size_t split = text.find("本版本可写出的格式:");
  // Fatal, because substr with npos as its start would throw below.
  ASSERT_NE(split, std::string::npos);
  std::string reads = text.substr(0, split);
  std::string writes = text.substr(split);
  for (std::string_view description : SourceDescriptions()) {
    FormatCode code = FormatFromExtension(TagOf(description));
    // VCT is expected in both lists whatever the tables return for it, so it is exempt from the
    // lookups.
    bool vct = code == FormatCode::Vct;
    // Comparing two booleans tests both directions: a format with an importer must be listed, and
    // one without must be absent.
    EXPECT_EQ(reads.find(description) != std::string::npos, vct || FindImporter(code) != nullptr)
        << description;
    EXPECT_EQ(writes.find(description) != std::string::npos, vct || FindExporter(code) != nullptr)
        << description;
  }
  // Generate is not among the source descriptions, so the loop never reaches it; it is a target
  // format and must appear on the writing side alone.
  EXPECT_EQ(reads.find(kGenerateTarget), std::string::npos);
  EXPECT_NE(writes.find(kGenerateTarget), std::string::npos);
}

}  // namespace
}  // namespace vecconv::gui
