// The conversion dialog's widgets, file dialogs and the remembered folders.
#include "gui/ConvertDialog.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

#include "gui/AboutDialog.h"
#include "gui/FolderChooser.h"

namespace vecconv::gui {

namespace {

// Ties the conversion dialog's widgets to its model, which holds the chosen formats and paths. A
// user's action goes to the model first, and Show then copies the model's state back, so the
// widgets never decide anything themselves. Folders last used are kept apart from the model, in
// the application's settings. Closing with OK needs the model's consent, and a dragged file is
// tried on a throwaway model before the real one sees it.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// Paths travel as the file system's bytes.
QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}
// The inverse of FromPath. Text would not do for paths, as it takes the bytes for UTF-8 whatever
// the file system's encoding is.
std::string ToPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// With the pattern "*.vct", the label "VCT" becomes "VCT (*.vct)", while "VCT (*.vct)" is returned
// unchanged and does not show its pattern twice.
QString NameFilter(const FileFilter& filter) {
  QString label = Text(filter.label);
  QString pattern = Text(filter.pattern);
  // Qt takes the patterns from the label's last parentheses, which the labels already hold.
  if (label.endsWith("(" + pattern + ")")) return label;
  return label + " (" + pattern + ")";
}

constexpr const char* kSourceFolderKey = "folders/source";
constexpr const char* kTargetFolderKey = "folders/target";

// Empty when nothing was stored under the key yet. QSettings finds its store through the
// organization and application names set on the application.
QString Remembered(const char* key) {
  return QSettings().value(key).toString();
}
void Remember(const char* key, const QString& folder) {
  // An empty folder leaves the stored one in place.
  if (!folder.isEmpty()) QSettings().setValue(key, folder);
}

// The caller deletes the dialog. The key matters only when the setup brings no initial path: a
// path already chosen wins over the remembered folder.
QFileDialog* FileDialog(QWidget* parent, const FileDialogSetup& setup, const char* key) {
  auto* dialog = new QFileDialog(parent);
  // Set before the other properties, as it decides which dialog implementation receives them.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::ReadOnly, false);
  dialog->setNameFilter(NameFilter(setup.filter));
  dialog->setDefaultSuffix(Text(setup.defaultSuffix));
  QString initial = FromPath(setup.initialPath);
  if (!initial.isEmpty()) {
    dialog->selectFile(initial);
  } else if (QString folder = Remembered(key); !folder.isEmpty()) {
    dialog->setDirectory(folder);
  }
  return dialog;
}

}  // namespace

// Builds the widgets, connects them, then lets Show fill in the model's state. The connections
// come after the source list is filled, because adding the first item already changes the current
// index and would reach SourceChosen as if the user had chosen it.
ConvertDialog::ConvertDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Text(kApplicationTitle));
  setWindowIcon(MapPicture(32));
  setAcceptDrops(true);

  sourceList_ = new QComboBox(this);
  // Filled once and never rebuilt; an item's place in this list is the index handed to the model's
  // ChooseSource.
  for (std::string_view description : SourceDescriptions()) sourceList_->addItem(Text(description));
  targetList_ = new QComboBox(this);
  sourcePath_ = new QLineEdit(this);
  targetPath_ = new QLineEdit(this);
  sourcePath_->setEnabled(false);  // paths come only through the browse buttons
  targetPath_->setEnabled(false);
  sourcePath_->setMinimumWidth(300);
  sourceBrowse_ = new QPushButton(">>", this);
  targetBrowse_ = new QPushButton(">>", this);
  // Buttons in a dialog are auto-default unless told otherwise, so Enter on a focused browse
  // button would otherwise make it the default in place of the start button.
  for (QPushButton* b : {sourceBrowse_, targetBrowse_}) b->setAutoDefault(false);
  picture_ = new QLabel(this);
  picture_->setPixmap(MapPicture(64));
  picture_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  picture_->setToolTip(QString::fromUtf8("关于 vecconv"));
  // The click lands on the dialog, which opens the about box when it falls on the picture.
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ok_ = new QPushButton(QString::fromUtf8("开始转换"), this);
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QString::fromUtf8("数据源的格式:"), this), 0, 0);
  grid->addWidget(sourceList_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("目标数据格式:"), this), 1, 0);
  grid->addWidget(targetList_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("数据文件:"), this), 2, 0);
  grid->addWidget(sourcePath_, 2, 1);
  grid->addWidget(sourceBrowse_, 2, 2);
  grid->addWidget(new QLabel(QString::fromUtf8("目标文件:"), this), 3, 0);
  grid->addWidget(targetPath_, 3, 1);
  grid->addWidget(targetBrowse_, 3, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QGridLayout(this);
  layout->addWidget(picture_, 0, 0, Qt::AlignTop);
  layout->addLayout(grid, 0, 1);
  layout->addLayout(buttons, 1, 0, 1, 2);

  connect(sourceList_, &QComboBox::currentIndexChanged, this, &ConvertDialog::SourceChosen);
  connect(targetList_, &QComboBox::currentIndexChanged, this, &ConvertDialog::TargetChosen);
  connect(sourceBrowse_, &QPushButton::clicked, this, &ConvertDialog::BrowseSource);
  connect(targetBrowse_, &QPushButton::clicked, this, &ConvertDialog::BrowseTarget);
  connect(ok_, &QPushButton::clicked, this, &ConvertDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Show();
}

// Copies the whole model into the widgets, so it must follow every change to the model. The target
// list is rebuilt each time, as the model supplies its entries.
void ConvertDialog::Show() {
  // Clearing, filling and selecting all emit currentIndexChanged: clear sends -1, the first added
  // item sends 0. Without this flag TargetChosen would pass those to the model, overwrite the real
  // choice and call Show again from within itself.
  showing_ = true;
  sourceList_->setCurrentIndex(model_.sourceIndex());
  targetList_->clear();
  for (const std::string& description : model_.targetList())
    targetList_->addItem(Text(description));
  // Read from the model, since clearing the list lost the widget's own selection.
  targetList_->setCurrentIndex(model_.targetIndex());
  targetList_->setEnabled(model_.targetListEnabled());
  sourceBrowse_->setEnabled(model_.browseEnabled());
  targetBrowse_->setEnabled(model_.browseEnabled());
  sourcePath_->setText(FromPath(model_.sourcePath()));
  targetPath_->setText(FromPath(model_.targetPath()));
  showing_ = false;
}

// A choice may affect more than this list, so everything is shown anew.
void ConvertDialog::SourceChosen(int index) {
  if (showing_) return;
  model_.ChooseSource(index);
  Show();
}

void ConvertDialog::TargetChosen(int index) {
  if (showing_) return;
  model_.ChooseTarget(index);
  Show();
}

// Cancelling leaves the model's path and the remembered folder untouched.
void ConvertDialog::BrowseSource() {
  QFileDialog* dialog = FileDialog(this, model_.SourceDialog(), kSourceFolderKey);
  dialog->setObjectName("sourceFileDialog");
  dialog->setWindowTitle(QString::fromUtf8("打开"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    QString chosen = dialog->selectedFiles().first();
    model_.SetSourcePath(ToPath(chosen));
    Remember(kSourceFolderKey, QFileInfo(chosen).absolutePath());
  }
  // The parent would otherwise keep each used dialog until this window is destroyed.
  delete dialog;
  Show();
}

// The model decides whether the target is a file or a folder; for any other kind no window opens.
void ConvertDialog::BrowseTarget() {
  TargetDialogSetup setup = model_.TargetDialog();
  if (setup.kind == TargetBrowser::SaveFile) {
    QFileDialog* dialog = FileDialog(this, setup.file, kTargetFolderKey);
    dialog->setObjectName("targetFileDialog");
    dialog->setWindowTitle(QString::fromUtf8("另存为"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);  // asks before overwriting
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
      QString chosen = dialog->selectedFiles().first();
      model_.SetTargetPath(ToPath(chosen));
      Remember(kTargetFolderKey, QFileInfo(chosen).absolutePath());
    }
    delete dialog;
  } else if (setup.kind == TargetBrowser::Folder) {
    FolderChooser chooser(Remembered(kTargetFolderKey), this);
    int result = chooser.Browse();
    // The model gets the result even when it is not 1, but only 1 updates the remembered folder.
    model_.FolderChosen(result, ToPath(chooser.GetPath()));
    if (result == 1) Remember(kTargetFolderKey, chooser.GetPath());
  }
  Show();
}

// Replaces the dialog's own accept, so Enter on the default button passes the check too. A
// non-empty refusal is shown and the dialog stays open with its entries; only the base call closes
// it.
void ConvertDialog::accept() {
  std::string_view refusal = model_.Validate();
  if (!refusal.empty()) {
    QMessageBox::information(this, Text(kApplicationTitle), Text(refusal));
    return;
  }
  QDialog::accept();
}

// The label lets mouse events through, so the position is in the dialog's coordinates, the same
// ones the picture's geometry uses.
void ConvertDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton &&
      picture_->geometry().contains(event->position().toPoint())) {
    AboutDialog about(this);
    about.exec();
    return;
  }
  QDialog::mousePressEvent(event);
}

namespace {

QString DroppedFile(const QMimeData* data) {
  // There is one source path to fill, so a drop of two files counts as none.
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl& url = data->urls().first();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

// Asks a fresh model, so merely dragging a file across the window changes nothing in the real one.
// Without the acceptance here Qt delivers no drop.
void ConvertDialog::dragEnterEvent(QDragEnterEvent* event) {
  QString file = DroppedFile(event->mimeData());
  ConvertDialogModel probe;
  if (!file.isEmpty() && probe.DropSource(ToPath(file))) event->acceptProposedAction();
}

// The real model is asked again and may still refuse; then neither the remembered folder nor the
// widgets are touched.
void ConvertDialog::dropEvent(QDropEvent* event) {
  QString file = DroppedFile(event->mimeData());
  if (file.isEmpty() || !model_.DropSource(ToPath(file))) return;
  Remember(kSourceFolderKey, QFileInfo(file).absolutePath());
  event->acceptProposedAction();
  Show();
}

}  // namespace vecconv::gui
