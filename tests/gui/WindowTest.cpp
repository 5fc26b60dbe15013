// The real windows (QT_QPA_PLATFORM=offscreen): conversions chosen in the dialog, their
// progress, the completion, failure and fatal boxes, and the validation of a cancelled folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <cstdlib>
#include <filesystem>

#include "GuiScript.h"
#include "TestUtil.h"
#include "gui/ConvertDialog.h"
#include "gui/FolderChooser.h"
#include "gui/GuiProgram.h"
#include "gui/ProgressDialog.h"

namespace vecconv::gui::test {
namespace {

namespace fs = std::filesystem;
using vecconv::test::ReadFile;
using vecconv::test::ScratchDir;
using vecconv::test::WriteFile;

// VECCONV_EXAMPLES is a macro that the build has to define as the folder of the sample files.
const std::string kSample = std::string(VECCONV_EXAMPLES) + "/p3l2a1t1.vct";

// Gives -1 when the list has no such entry; setting that index clears the selection, so the
// mistake shows in the steps that follow.
int IndexOf(QComboBox* list, const char* text) {
  return list->findText(QString::fromUtf8(text));
}

// Chooses the two formats in a dialog, as a user picking them from the lists.
void ChooseFormats(ConvertDialog& dialog, const char* source, const char* target) {
  // The source comes first because the target list is disabled until a source format is chosen.
  dialog.sourceList()->setCurrentIndex(IndexOf(dialog.sourceList(), source));
  dialog.targetList()->setCurrentIndex(IndexOf(dialog.targetList(), target));
}

// Types the file's name into the file dialog, as a user would, and confirms.
void PickFile(Script& script, const char* name, const std::string& path) {
  // The name serves twice: as the label printed on a timeout and as the object name the dialog
  // must have, which keeps the source and target dialogs from being mistaken for each other.
  script.When<QFileDialog>(name, [name, path](QFileDialog& d) {
    EXPECT_EQ(d.objectName(), name);
    fs::path p(path);
    d.setDirectory(QString::fromStdString(p.parent_path().string()));
    auto* edit = d.findChild<QLineEdit*>("fileNameEdit");
    // A failed ASSERT only returns from this lambda, and the step still counts as done. The file
    // dialog would then stay open and the script would end the process at its timeout.
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(p.filename().string()));
    Later(&d, "accept");
  });
}

// Reads the active message box, presses its button and hands its text over.
void ReadBox(Script& script, QString* text, QMessageBox::Icon* icon = nullptr) {
  // The pointers are written while RunGuiProgram runs, so the variables behind them must outlive
  // that call. The text is read before the queued click closes the box.
  script.When<QMessageBox>("message box", [text, icon](QMessageBox& box) {
    *text = box.text();
    if (icon != nullptr) *icon = box.icon();
    Later(box.buttons().first(), "click");
  });
}

// Last step of a script whose program shows the dialog again after a box. It records whether that
// dialog starts empty, with no source format, a disabled target list and no source path, and then
// rejects it so that RunGuiProgram returns.
void CancelDialog(Script& script, bool* freshAgain) {
  script.When<ConvertDialog>("a fresh dialog", [freshAgain](ConvertDialog& d) {
    *freshAgain = d.sourceList()->currentIndex() == -1 && !d.targetList()->isEnabled() &&
                  d.model().sourcePath().empty();
    Later(&d, "reject");
  });
}

// The steps are queued first and run only inside RunGuiProgram. They leave what they saw in local
// variables, which are compared after it has returned.
TEST(Windows, ConvertsChosenFilesAndShowsTheCompletion) {
  ScratchDir dir;
  std::string target = dir.File("out.dxf");
  Script script;
  script.When<ConvertDialog>("the dialog", [](ConvertDialog& d) {
    // Nothing but the source format can be chosen at first; the browse buttons become usable once
    // the formats are set.
    EXPECT_FALSE(d.targetList()->isEnabled());
    EXPECT_FALSE(d.sourceBrowse()->isEnabled());
    ChooseFormats(d, "地球数据标准格式 (*.vct)", "AutoCAD 格式 (*.dxf)");
    EXPECT_TRUE(d.sourceBrowse()->isEnabled());
    EXPECT_TRUE(d.targetBrowse()->isEnabled());
    Later(d.sourceBrowse(), "click");
  });
  PickFile(script, "sourceFileDialog", kSample);
  script.When<ConvertDialog>("source chosen",
                             [](ConvertDialog& d) { Later(d.targetBrowse(), "click"); });
  PickFile(script, "targetFileDialog", target);
  QString sourceShown, targetShown;
  // The model is read before OK is pressed, because the dialog that follows the completion box has
  // an empty one.
  script.When<ConvertDialog>("files chosen", [&](ConvertDialog& d) {
    sourceShown = QString::fromStdString(d.model().sourcePath());
    targetShown = QString::fromStdString(d.model().targetPath());
    Later(d.okButton(), "click");
  });
  QString message;
  QMessageBox::Icon icon{};
  ReadBox(script, &message, &icon);
  bool fresh = false;
  CancelDialog(script, &fresh);
  script.Start();

  // Cancelling the dialog after a finished conversion still gives 0; the next test gets 1 after a
  // failed one.
  EXPECT_EQ(RunGuiProgram(), 0);
  // Checked apart from the return value: had the program ended early, the steps left over would
  // not have filled their variables.
  EXPECT_TRUE(script.done());
  EXPECT_EQ(sourceShown.toStdString(), kSample);
  EXPECT_EQ(targetShown.toStdString(), target);
  EXPECT_EQ(message.toStdString(), "数据转换完毕: \n源文件: " + kSample + "\n目标文件: " + target);
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_TRUE(fresh);
  // A DXF file closes with an EOF marker, so finding it shows that the output was written to its
  // end.
  EXPECT_NE(ReadFile(target).find("EOF"), std::string::npos);
}

// One run covers three outcomes: a cancelled chooser, the refusal of OK without a target, and a
// conversion that fails while reading its source.
TEST(Windows, CancelledFolderAsksForATargetAndAFailureNamesTheReason) {
  ScratchDir dir;
  std::string source = dir.File("broken.vct");
  WriteFile(source, "HeadBegin\nDataMark: CNSDTF-VCT\n");  // ends inside the head
  std::string outDir = dir.File("mif");
  fs::create_directory(outDir);

  Script script;
  // MIF as the target makes the target button open a FolderChooser, where the DXF case above opens
  // a file dialog.
  script.When<ConvertDialog>("the dialog", [](ConvertDialog& d) {
    ChooseFormats(d, "地球数据标准格式 (*.vct)", "MapInfo MIF 格式 (*.mif)");
    Later(d.sourceBrowse(), "click");
  });
  PickFile(script, "sourceFileDialog", source);
  script.When<ConvertDialog>("source chosen",
                             [](ConvertDialog& d) { Later(d.targetBrowse(), "click"); });
  QString chooserTitle;
  script.When<FolderChooser>("folder chooser, cancelled", [&](FolderChooser& c) {
    chooserTitle = c.windowTitle();
    Later(&c, "reject");
  });
  // A starting value other than the empty string, so that a step that did not run cannot pass for
  // an empty target path.
  std::string afterCancel = "unset";
  script.When<ConvertDialog>("target still empty", [&](ConvertDialog& d) {
    afterCancel = d.model().targetPath();
    Later(d.okButton(), "click");
  });
  QString refusal;
  // After the refusal the dialog still holds the source, so the next steps browse for the target
  // alone.
  ReadBox(script, &refusal);
  script.When<ConvertDialog>("browse again",
                             [](ConvertDialog& d) { Later(d.targetBrowse(), "click"); });
  QString status;
  script.When<FolderChooser>("folder chooser, picked", [&](FolderChooser& c) {
    c.SelectPath(QString::fromStdString(outDir));
    // The status is read right after the selection, while the queued accept has not yet closed the
    // chooser.
    status = c.statusText();
    Later(&c, "accept");
  });
  script.When<ConvertDialog>("folder chosen",
                             [](ConvertDialog& d) { Later(d.okButton(), "click"); });
  QString message;
  QMessageBox::Icon icon{};
  ReadBox(script, &message, &icon);
  bool fresh = false;
  CancelDialog(script, &fresh);
  script.Start();

  EXPECT_EQ(RunGuiProgram(), 1);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(chooserTitle.toStdString(), "当前选择的目录");
  EXPECT_EQ(afterCancel, "");
  EXPECT_EQ(refusal.toStdString(), "请给定目标文件名");
  // The chooser shows a path of up to 35 bytes whole and cuts a longer one: a path of 41 bytes
  // appears as its first 35 and three dots, 38 in all.
  EXPECT_EQ(status.toStdString(), outDir.size() > 35 ? outDir.substr(0, 35) + "..." : outDir);
  std::string text = message.toStdString();
  // rfind with position 0 matches only at the start, so this is a prefix test. The folder is shown
  // with a slash added, and the reason after the prefix is checked on its own below.
  EXPECT_EQ(
      text.rfind("数据转换失败: \n源文件: " + source + "\n目标文件: " + outDir + "/\n原因: ", 0),
      0u)
      << text;
  EXPECT_NE(text.find("not a VCT file"), std::string::npos);
  EXPECT_EQ(text.find("数据转换完毕"), std::string::npos);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_TRUE(fresh);
  // The failed conversion must leave no partial output in the chosen folder.
  EXPECT_TRUE(fs::is_empty(outDir));
}

TEST(Windows, FatalMessageIsShownAndTheProgramEndsWithOne) {
  ScratchDir dir;
  std::string source = dir.File("bad.shp");
  // The dialogs accept this file by its name; the conversion rejects its content only after OK.
  WriteFile(source, std::string(100, 'x'));
  Script script;
  script.When<ConvertDialog>("the dialog", [](ConvertDialog& d) {
    ChooseFormats(d, "ESRI Shape 格式 (*.shp)", "地球数据标准格式 (*.vct)");
    Later(d.sourceBrowse(), "click");
  });
  PickFile(script, "sourceFileDialog", source);
  script.When<ConvertDialog>("source chosen",
                             [](ConvertDialog& d) { Later(d.targetBrowse(), "click"); });
  PickFile(script, "targetFileDialog", dir.File("out.vct"));
  script.When<ConvertDialog>("files chosen",
                             [](ConvertDialog& d) { Later(d.okButton(), "click"); });
  QString message;
  // The box is the last step, with no CancelDialog after it. A dialog that did follow would keep
  // RunGuiProgram waiting, since the timeout does nothing once the steps are used up.
  ReadBox(script, &message);
  script.Start();

  // No dialog follows the fatal box: the program ends.
  EXPECT_EQ(RunGuiProgram(), 1);
  EXPECT_TRUE(script.done());
  // The pipeline's fixed message, after the file it is about.
  EXPECT_NE(message.toStdString().find("bad.shp: File isn't Shape file!"), std::string::npos)
      << message.toStdString();
  // The source is rejected before any target file is left behind.
  EXPECT_FALSE(fs::exists(dir.File("out.vct")));
}

TEST(Windows, ProgressWindowFollowsTheQueuedDisplay) {
  ProgressDialog window;
  QueuedProgress progress;
  // The window must follow the progress object before the first call, or it could miss the status
  // and the range.
  window.Follow(progress);
  progress.ShowStatus("正在进行空间数据整理......");
  progress.SetRange(2000);
  for (int i = 0; i < 1000; ++i) progress.Step();
  // No event loop runs in this test, so pending events are handled here before the window is read.
  // The 1000 steps of 2000 must all have arrived by then.
  QApplication::processEvents();
  EXPECT_EQ(window.statusText().toStdString(), "正在进行空间数据整理......");
  EXPECT_EQ(window.maximum(), 2000);
  EXPECT_EQ(window.value(), 1000);
}

}  // namespace
}  // namespace vecconv::gui::test

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform the caller has already set. The variable must be in place
  // before QApplication reads it.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The remembered folders go to a settings file of the test's own.
  static vecconv::test::ScratchDir settings;
  // Overwrites any value from outside, so the user's own settings stay untouched. The scratch
  // folder is static and is therefore removed only after the application object is gone.
  setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  QApplication application(argc, argv);
  QApplication::setOrganizationName("vecconv-test");
  QApplication::setApplicationName("vecconv-gui-test");
  ::testing::InitGoogleTest(&argc, argv);
  // The tests create widgets, which need the application object, so they run while it is alive in
  // this main.
  return RUN_ALL_TESTS();
}
