// The desktop program: the application loop on a thread of its own, and a front end that asks,
// shows progress and tells through windows on the window thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/ConverterApp.h"
#include "gui/ProgressDialog.h"

namespace vecconv::gui {

class GuiFrontEnd : public QObject, public FrontEnd, private MessageDisplay {
  Q_OBJECT
 public:
  GuiFrontEnd();
  ~GuiFrontEnd() override;

  // Called on the loop's thread; each waits for the window thread to do its part.
  bool AskConversion(ConversionRequest& request) override;
  ProgressDisplay& OpenProgress() override;
  void CloseProgress() override;
  MessageDisplay& Messages() override { return *this; }
  void ConversionEnded(const ConversionRequest& request, const ConversionOutcome& outcome) override;

  // A pipeline's fatal message, before the program ends.
  void ShowFatal(const QString& text);

  ProgressDialog* progressWindow() const { return progressWindow_; }

 private:
  void ShowMessage(MessageKind kind, std::string_view text) override;
  // Runs work on the window thread and waits for it.
  void OnWindowThread(const std::function<void()>& work);

  QueuedProgress progress_;
  ProgressDialog* progressWindow_ = nullptr;
};

// Shows dialogs until the user cancels one; returns the exit code: that of the application
// loop, or 1 after a fatal error (whose message is shown first). Needs a running QApplication
// object; runs its event loop.
int RunGuiProgram();

}  // namespace vecconv::gui
