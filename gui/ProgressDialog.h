// The modeless progress window and the display through which a conversion on another thread
// moves its bar.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <string>

#include "platform/Display.h"

class QLabel;
class QProgressBar;

namespace vecconv::gui {

// The bar's arithmetic runs on the conversion's thread (a step must answer at once with the
// position before it); what there is to draw goes to the window as queued signals, no more
// often than the drawn bar can change.
class QueuedProgress : public QObject, public ProgressBar {
  Q_OBJECT
 public:
  void ShowStatus(std::string_view text) override;

 signals:
  void statusChanged(const QString& text);
  void barChanged(int position, int maximum);

 protected:
  void Redraw() override;

 private:
  int lastMaximum_ = -1;
  int lastPermille_ = -1;
};

class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressDialog(QWidget* parent = nullptr);

  void Follow(QueuedProgress& progress);
  QString statusText() const;
  int value() const;
  int maximum() const;

 public slots:
  void ShowStatus(const QString& text);
  void ShowBar(int position, int maximum);

 protected:
  // The conversion cannot be stopped half way: the window stays until it ends.
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}

 private:
  QLabel* status_;
  QProgressBar* bar_;
};

}  // namespace vecconv::gui
