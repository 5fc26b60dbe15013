// The about box: the program, its version, what it does and what this build reads and writes.
#pragma once

#include <QDialog>
#include <QPixmap>

class QPlainTextEdit;

namespace vecconv::gui {

// The picture of the conversion dialog and the windows' icon: a small map sheet.
QPixmap MapPicture(int size);

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QString noticeText() const;

 private:
  QPlainTextEdit* notice_;
};

}  // namespace vecconv::gui
