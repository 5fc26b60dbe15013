// The folder chooser.
#include "gui/FolderChooser.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/DialogModel.h"

namespace vecconv::gui {

namespace {

// Shows a folder tree and turns the user's answer into 1 or 2. The tree's current index links the
// parts: a click or SelectPath changes it, its signal refreshes the status label, and Browse reads
// it back after exec(). The chosen path is replaced only when that index names an existing
// directory, so GetPath() gives the initial path after a 2.
QString Shortened(const QString& path) {
  QByteArray utf8 = path.toUtf8();
  return QString::fromStdString(ShortenStatusPath(std::string_view(utf8.data(), utf8.size())));
}

}  // namespace

FolderChooser::FolderChooser(const QString& initialPath, QWidget* parent)
    : QDialog(parent), initial_(initialPath), chosen_(initialPath) {
  setWindowTitle(QString::fromUtf8(kFolderChooserTitle.data()));
  auto* title = new QLabel(QString::fromUtf8(kFolderChooserTitle.data()), this);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath("/");
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  // Column 0 holds the folder names; the details in the other columns are hidden.
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->header()->hide();
  tree_->setMinimumSize(360, 300);
  // setModel() gives the view a new selection model, so this connection has to come after it.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FolderChooser::SelectionChanged);
  // Folders are listed as they load; the selected one is kept in sight meanwhile.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this] {
    if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
  });
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(status_);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
}

int FolderChooser::Browse() {
  // Drops the pick of an earlier Browse(), which a cancel would otherwise return again.
  chosen_ = initial_;
  tree_->clearSelection();
  if (!initial_.isEmpty()) SelectPath(initial_);
  // Set after SelectPath, because a path the model does not find changes no selection and so sends
  // no signal to fill the label.
  status_->setText(Shortened(initial_));
  if (exec() != QDialog::Accepted) return 2;
  QModelIndex current = tree_->currentIndex();
  if (!current.isValid()) return 2;
  QString path = model_->filePath(current);
  // The folder may have been removed while the dialog was open, and an entry without a file system
  // path gives an empty text.
  if (path.isEmpty() || !QFileInfo(path).isDir()) return 2;
  chosen_ = path;
  return 1;
}

void FolderChooser::SelectPath(const QString& path) {
  QModelIndex index = model_->index(path);
  if (!index.isValid()) return;
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

QString FolderChooser::statusText() const {
  return status_->text();
}

void FolderChooser::SelectionChanged() {
  status_->setText(Shortened(model_->filePath(tree_->currentIndex())));
}

}  // namespace vecconv::gui
