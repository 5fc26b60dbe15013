// The application object: the loop that a front end (the command line, later a dialog)
// drives, one conversion per confirmed request.
#pragma once

#include <string>

#include "app/Driver.h"
#include "platform/Display.h"

namespace vecconv {

struct ConversionOutcome {
  bool ok = false;
  std::string message;  // the completion text, or the failure text
};

// What a front end supplies to the application loop.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Fills the four strings; false ends the loop (the dialog was cancelled).
  virtual bool AskConversion(ConversionRequest& request) = 0;
  virtual ProgressDisplay& OpenProgress() = 0;
  virtual void CloseProgress() = 0;
  virtual MessageDisplay& Messages() = 0;
  // The completion message after a success, a failure text otherwise.
  virtual void ConversionEnded(const ConversionRequest& request,
                               const ConversionOutcome& outcome) = 0;
};

class ConverterApp {
 public:
  explicit ConverterApp(FrontEnd& frontEnd) : frontEnd_(frontEnd) {}
  // Runs the loop until the front end asks no more; returns the exit code of the last
  // conversion (0 success, 1 failure). A FatalError leaves the loop and reaches the caller,
  // which ends the program with its message and exit code 1.
  int Run();

  // The running application, through which converters reach the progress window.
  static ConverterApp* Current();
  ProgressDisplay* progress() const { return progress_; }
  MessageDisplay& messages() const { return frontEnd_.Messages(); }

  const std::string& sourcePath() const { return request_.sourcePath; }
  const std::string& targetPath() const { return request_.targetPath; }

 private:
  ConversionOutcome RunOne();

  FrontEnd& frontEnd_;
  ConversionRequest request_;
  ProgressDisplay* progress_ = nullptr;
};

}  // namespace vecconv
