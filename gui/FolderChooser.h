// Picks a directory: a tree of the file system's folders under the title "当前选择的目录", with
// the selected folder, shortened, as the status text.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QTreeView;

namespace vecconv::gui {

class FolderChooser : public QDialog {
  Q_OBJECT
 public:
  // An empty initial path preselects nothing.
  explicit FolderChooser(const QString& initialPath = {}, QWidget* parent = nullptr);

  // 1 when a folder with a file system path was picked, 2 otherwise (cancelled, nothing
  // selected); GetPath() is then the chosen folder, or the initial path after 2.
  int Browse();
  QString GetPath() const { return chosen_; }

  // Selects a folder in the tree, as a click on it would.
  void SelectPath(const QString& path);
  QString statusText() const;

 private:
  void SelectionChanged();

  QString initial_;
  QString chosen_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLabel* status_;
};

}  // namespace vecconv::gui
