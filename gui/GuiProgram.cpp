// The desktop front end of the application loop.
#include "gui/GuiProgram.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <exception>

#include "gui/ConvertDialog.h"
#include "gui/DialogModel.h"
#include "platform/Error.h"

namespace vecconv::gui {

namespace {

// Runs the application loop on a worker thread while the calling thread runs Qt's event loop and
// owns the windows. Window work passes through OnWindowThread, which holds the loop until the work
// is done, so answers can come back through captured references. Progress steps go through
// progress_ instead, whose signals are queued. When the loop ends, it posts its exit code to the
// event loop, and RunGuiProgram waits for the thread before it returns.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

GuiFrontEnd::GuiFrontEnd() = default;

GuiFrontEnd::~GuiFrontEnd() {
  delete progressWindow_;
}

void GuiFrontEnd::OnWindowThread(const std::function<void()>& work) {
  // A blocking queued call to the thread it is made from would wait for itself forever, so work
  // already on the window thread runs directly.
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

bool GuiFrontEnd::AskConversion(ConversionRequest& request) {
  bool confirmed = false;
  OnWindowThread([&] {
    ConvertDialog dialog;  // a fresh one each time: its lists and boxes start empty
    if (dialog.exec() != QDialog::Accepted) return;
    // Reached only after OK; on a cancel the caller's request stays as it was.
    request = dialog.model().Request();
    confirmed = true;
  });
  return confirmed;
}

ProgressDisplay& GuiFrontEnd::OpenProgress() {
  OnWindowThread([&] {
    // A window that is still open is shown again, so Follow connects each window just once and no
    // step is drawn twice.
    if (progressWindow_ == nullptr) {
      progressWindow_ = new ProgressDialog;
      progressWindow_->setWindowIcon(QApplication::windowIcon());
      progressWindow_->Follow(progress_);
    }
    progressWindow_->show();
  });
  return progress_;
}

void GuiFrontEnd::CloseProgress() {
  OnWindowThread([&] {
    // Signals still queued for the window go with it.
    delete progressWindow_;
    // OpenProgress tests this pointer, the message boxes use it as parent and the destructor
    // deletes it, so it must not keep the old address.
    progressWindow_ = nullptr;
  });
}

void GuiFrontEnd::ConversionEnded(const ConversionRequest& request,
                                  const ConversionOutcome& outcome) {
  OnWindowThread([&] {
    if (outcome.ok)
      QMessageBox::information(nullptr, Text(kApplicationTitle), Text(outcome.message));
    else
      QMessageBox::critical(nullptr, Text(kApplicationTitle),
                            Text(FailureText(request, outcome.message)));
  });
}

void GuiFrontEnd::ShowFatal(const QString& text) {
  OnWindowThread([&] { QMessageBox::critical(progressWindow_, Text(kApplicationTitle), text); });
}

void GuiFrontEnd::ShowMessage(MessageKind kind, std::string_view text) {
  OnWindowThread([&] {
    QString shown = Text(text);
    if (kind == MessageKind::Warning)
      QMessageBox::warning(progressWindow_, Text(kApplicationTitle), shown);
    else
      QMessageBox::information(progressWindow_, Text(kApplicationTitle), shown);
  });
}

int RunGuiProgram() {
  // The windows come and go between conversions; the program ends when the loop does.
  QApplication::setQuitOnLastWindowClosed(false);
  GuiFrontEnd frontEnd;
  std::unique_ptr<QThread> loop(QThread::create([&frontEnd] {
    int code = 1;
    try {
      ConverterApp app(frontEnd);
      code = app.Run();
    } catch (const FatalError& e) {
      frontEnd.ShowFatal(QString::fromUtf8(e.what()));
      code = 1;
    } catch (const std::exception& e) {
      frontEnd.ShowFatal(QString::fromUtf8(e.what()));
      code = 1;
    }
    // Queued to the window thread because exit() has no effect before exec() runs; a loop that
    // ends at once still stops the program this way.
    QMetaObject::invokeMethod(
        qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  }));
  loop->start();
  int code = QApplication::exec();
  // The exit code is posted before the thread has finished, and a QThread must not be destroyed
  // while it runs.
  loop->wait();
  return code;
}

}  // namespace vecconv::gui
