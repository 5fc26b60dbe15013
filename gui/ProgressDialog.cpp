// The progress window: the status text and the bar.
#include "gui/ProgressDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/DialogModel.h"

namespace vecconv::gui {

// Carries a conversion's progress to a window on another thread. QueuedProgress emits status and
// bar changes where the work runs; Follow connects them, queued, to the dialog's slots, which run
// later in the window's event loop. The text is copied into a QString before it is emitted, so the
// caller's view need not outlive the call.
void QueuedProgress::ShowStatus(std::string_view text) {
  emit statusChanged(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  ProgressBar::ShowStatus(text);
}

void QueuedProgress::Redraw() {
  int max = maximum();
  // The product is taken in 64 bits, as 1000 times a position above 2147483 overflows an int. A
  // maximum of 0 counts as no progress.
  int permille = max > 0 ? static_cast<int>(1000LL * position() / max) : 0;
  // Skips steps too small to see: with a maximum of 2000, positions 500 and 501 both give 250, so
  // the second sends no signal.
  if (max == lastMaximum_ && permille == lastPermille_) return;
  lastMaximum_ = max;
  lastPermille_ = permille;
  emit barChanged(position(), max);
}

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle.data()));
  setModal(false);
  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setMinimumWidth(320);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("bar");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(bar_);
}

void ProgressDialog::Follow(QueuedProgress& progress) {
  connect(&progress, &QueuedProgress::statusChanged, this, &ProgressDialog::ShowStatus,
          Qt::QueuedConnection);
  connect(&progress, &QueuedProgress::barChanged, this, &ProgressDialog::ShowBar,
          Qt::QueuedConnection);
}

QString ProgressDialog::statusText() const {
  return status_->text();
}
int ProgressDialog::value() const {
  return bar_->value();
}
int ProgressDialog::maximum() const {
  return bar_->maximum();
}

void ProgressDialog::ShowStatus(const QString& text) {
  status_->setText(text);
}

void ProgressDialog::ShowBar(int position, int maximum) {
  if (bar_->maximum() != maximum) bar_->setRange(0, maximum);
  bar_->setValue(position);
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
}

}  // namespace vecconv::gui
