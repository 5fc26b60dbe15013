// The modal conversion dialog: it shows a ConvertDialogModel and hands its choices to it.
#pragma once

#include <QDialog>

#include "gui/DialogModel.h"

// Declares a QDialog that holds its choices in a ConvertDialogModel value, with the widgets kept
// by pointer and handed out through accessors. A caller runs exec() and, on Accepted, takes the
// result from model().Request(). Outside code sees the model as const, so a change of the choices
// has to go through the dialog itself.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vecconv::gui {

class ConvertDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConvertDialog(QWidget* parent = nullptr);

  // The reference is valid only while the dialog lives; GuiFrontEnd::AskConversion therefore
  // copies the request out before its local dialog is destroyed.
  const ConvertDialogModel& model() const { return model_; }

  QComboBox* sourceList() const { return sourceList_; }
  QComboBox* targetList() const { return targetList_; }
  QPushButton* sourceBrowse() const { return sourceBrowse_; }
  QPushButton* targetBrowse() const { return targetBrowse_; }
  QPushButton* okButton() const { return ok_; }
  QLabel* picture() const { return picture_; }

 public slots:
  void accept() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SourceChosen(int index);
  void TargetChosen(int index);
  void BrowseSource();
  void BrowseTarget();
  void Show();  // the model into the widgets

  ConvertDialogModel model_;
  bool showing_ = false;
  QComboBox* sourceList_;
  QComboBox* targetList_;
  QLineEdit* sourcePath_;
  QLineEdit* targetPath_;
  QPushButton* sourceBrowse_;
  QPushButton* targetBrowse_;
  QPushButton* ok_;
  QLabel* picture_;
};

}  // namespace vecconv::gui
