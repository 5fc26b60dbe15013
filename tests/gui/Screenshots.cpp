// gui_screenshots OUTDIR SOURCE BROKEN: runs the desktop program through one conversion of
// SOURCE (a large MIF file) into a MIF folder, a failing one of BROKEN and a refused OK, and
// writes a PNG of each window on the way (scripts/screenshots.sh runs it under Xvfb).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "GuiScript.h"
#include "gui/AboutDialog.h"
#include "gui/ConvertDialog.h"
#include "gui/FolderChooser.h"
#include "gui/GuiProgram.h"
#include "gui/ProgressDialog.h"

namespace vecconv::gui::test {
namespace {

// main sets this before the script starts. The step lambdas read it without capturing it because
// it has namespace scope.
QString outDir;
// Counts pictures that could not be saved and a script left unfinished; a nonzero count makes main
// return 1.
int failures = 0;

// The window as the X server shows it; the widget's own rendering on a platform without one.
void Shoot(QWidget& window, const char* name) {
  // Window id 0 is the whole screen, so grabbing it at the frame geometry takes in the title bar
  // and borders, which lie outside the widget itself.
  QPixmap picture;
  if (QGuiApplication::platformName() == "xcb" && window.screen() != nullptr)
    picture = window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                          window.frameGeometry().width(),
                                          window.frameGeometry().height());
  // Reached on platforms other than xcb and after a screen grab that yielded nothing; this picture
  // has no window frame.
  if (picture.isNull()) picture = window.grab();
  QString path = outDir + "/" + name + ".png";
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    // A picture that cannot be written is counted and the script goes on, so the later windows are
    // still shot.
    ++failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

// Waits until the window has been drawn, then shoots it and acts on it.
template <class T>
void ShootWhen(Script& script, const char* name, std::function<void(T&)> act) {
  // The lambda holds its captures as const and Script copies the step on each poll, so the clock
  // sits behind a shared pointer that the copies have in common.
  auto since = std::make_shared<QElapsedTimer>();
  script.Then(name, [=] {
    T* window = ActiveModal<T>();
    if (window == nullptr) return false;
    if (!since->isValid()) since->start();
    // The clock starts at the first poll that sees the window. With a poll every 10 ms the step is
    // asked again until 300 ms have passed.
    if (since->elapsed() < 300) return false;
    // The picture comes before the action, since the action may change or close the window. What
    // an action changes therefore shows in the next picture.
    Shoot(*window, name);
    act(*window);
    return true;
  });
}

void Choose(QComboBox* list, const char* text) {
  // findText gives -1 for a text that is not in the list, and that index clears the selection.
  list->setCurrentIndex(list->findText(QString::fromUtf8(text)));
}

void Type(QFileDialog& dialog, const QString& path) {
  QFileInfo info(path);
  dialog.setDirectory(info.absolutePath());
  // The directory has been set separately, so only the bare file name goes into the edit field. If
  // the field is not found, the name stays unset.
  if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->setText(info.fileName());
}

void Press(QAbstractButton* button) {
  // The click must run after the step has returned: Script keeps polling_ set during a step, so a
  // modal loop started inside it would stop every later step.
  Later(button, "click");
}

}  // namespace
}  // namespace vecconv::gui::test

int main(int argc, char** argv) {
  using namespace vecconv::gui;
  using namespace vecconv::gui::test;
  QApplication application(argc, argv);
  // QApplication has already taken Qt's own options out of argv, so the count covers only the
  // program name and its three arguments.
  if (argc != 4) {
    std::fprintf(stderr, "usage: gui_screenshots OUTDIR SOURCE.mif BROKEN.vct\n");
    return 2;
  }
  QApplication::setOrganizationName("vecconv-screenshots");
  QApplication::setApplicationName("vecconv-gui");
  QApplication::setWindowIcon(MapPicture(32));
  outDir = QString::fromLocal8Bit(argv[1]);
  QString source = QString::fromLocal8Bit(argv[2]);
  QString broken = QString::fromLocal8Bit(argv[3]);
  QString mifDir = outDir + "/shape-target-folder";
  // Target folder of the first conversion, whose target format is ESRI Shape. It is made
  // beforehand so that the chooser has a folder to select.
  QDir().mkpath(mifDir);

  Script script;
  // Picture 01 shows the dialog with nothing chosen; the source format picked here first appears
  // in picture 02.
  ShootWhen<ConvertDialog>(script, "01-dialog-empty", [](ConvertDialog& d) {
    Choose(d.sourceList(), "MapInfo MIF 格式 (*.mif)");
  });
  ShootWhen<ConvertDialog>(script, "02-dialog-source-format", [](ConvertDialog& d) {
    Choose(d.targetList(), "ESRI Shape 格式 (*.shp)");
  });
  ShootWhen<ConvertDialog>(script, "03-dialog-target-format",
                           [](ConvertDialog& d) { Press(d.sourceBrowse()); });
  ShootWhen<QFileDialog>(script, "04-source-file-dialog", [source](QFileDialog& d) {
    Type(d, source);
    Later(&d, "accept");
  });
  script.When<ConvertDialog>("browse for the folder",
                             [](ConvertDialog& d) { Press(d.targetBrowse()); });
  // The chooser stays open after the selection, so the next step finds the same window and waits
  // its own 300 ms before picture 06.
  ShootWhen<FolderChooser>(script, "05-folder-chooser-initial",
                           [mifDir](FolderChooser& c) { c.SelectPath(mifDir); });
  ShootWhen<FolderChooser>(script, "06-folder-chooser-selected",
                           [](FolderChooser& c) { Later(&c, "accept"); });
  ShootWhen<ConvertDialog>(script, "07-dialog-files-chosen", [](ConvertDialog& d) {
    // A click on the picture opens the about box.
    QPointF at = d.picture()->geometry().center();
    // The event is posted to the dialog, so its position is in the dialog's coordinates. postEvent
    // takes ownership of the event and returns before it is handled.
    QApplication::postEvent(&d, new QMouseEvent(QEvent::MouseButtonPress, at, d.mapToGlobal(at),
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  });
  ShootWhen<AboutDialog>(script, "08-about-box", [](AboutDialog& a) { Later(&a, "accept"); });
  script.When<ConvertDialog>("start", [](ConvertDialog& d) { Press(d.okButton()); });
  // Searches the top-level widgets, so the progress window need not be the active modal one.
  script.Then("09-progress", [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* p = qobject_cast<ProgressDialog*>(w);
      if (p == nullptr || !p->isVisible() || p->maximum() <= 0) continue;
      // Accepts only the stretch from 20 to 80 percent: with a maximum of 2000, values 400 to
      // 1600. SOURCE must be large enough for a poll to fall inside it, or the step waits until
      // the timeout.
      if (p->value() * 5 < p->maximum() || p->value() * 5 > p->maximum() * 4) return false;
      Shoot(*p, "09-progress");
      return true;
    }
    return false;
  });
  ShootWhen<QMessageBox>(script, "10-completion-box",
                         [](QMessageBox& b) { Press(b.buttons().first()); });
  // The formats are chosen again for the second conversion. DXF is written to a single file, so
  // the target button leads to a QFileDialog here and not to a FolderChooser.
  script.When<ConvertDialog>("a failing conversion", [](ConvertDialog& d) {
    Choose(d.sourceList(), "地球数据标准格式 (*.vct)");
    Choose(d.targetList(), "AutoCAD 格式 (*.dxf)");
    Press(d.sourceBrowse());
  });
  script.When<QFileDialog>("broken source", [broken](QFileDialog& d) {
    Type(d, broken);
    Later(&d, "accept");
  });
  script.When<ConvertDialog>("target", [](ConvertDialog& d) { Press(d.targetBrowse()); });
  ShootWhen<QFileDialog>(script, "11-target-file-dialog", [](QFileDialog& d) {
    Type(d, outDir + "/broken.dxf");
    Later(&d, "accept");
  });
  script.When<ConvertDialog>("start", [](ConvertDialog& d) { Press(d.okButton()); });
  ShootWhen<QMessageBox>(script, "12-failure-box",
                         [](QMessageBox& b) { Press(b.buttons().first()); });
  script.When<ConvertDialog>("OK without files", [](ConvertDialog& d) { Press(d.okButton()); });
  ShootWhen<QMessageBox>(script, "13-no-source-box",
                         [](QMessageBox& b) { Press(b.buttons().first()); });
  script.When<ConvertDialog>("cancel", [](ConvertDialog& d) { Later(&d, "reject"); });
  // Must come before RunGuiProgram, which blocks until the program ends; the polling timer fires
  // only inside its event loops.
  script.Start(120000);

  int code = RunGuiProgram();
  // The program can end with steps still waiting, and those pictures would be absent, so this
  // counts as a failure too.
  if (!script.done()) ++failures;
  std::printf("program ended with %d\n", code);
  return failures == 0 ? 0 : 1;
}
