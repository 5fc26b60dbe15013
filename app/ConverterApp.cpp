// The application loop: ask, convert, tell, again.
#include "app/ConverterApp.h"

#include <new>

#include "platform/Error.h"
#include "platform/Progress.h"

namespace vecconv {

namespace {

ConverterApp* current = nullptr;

// Makes an application current for one conversion, opens its progress window and installs
// it and the message display for the converters.
class RunScope {
 public:
  RunScope(ConverterApp* app, ProgressDisplay*& slot, FrontEnd& frontEnd)
      : previous_(current),
        slot_(slot),
        frontEnd_(frontEnd),
        displays_(&frontEnd.OpenProgress(), &frontEnd.Messages()) {
    slot_ = CurrentProgress();
    current = app;
  }
  ~RunScope() {
    current = previous_;
    slot_ = nullptr;
    frontEnd_.CloseProgress();
  }

 private:
  ConverterApp* previous_;
  ProgressDisplay*& slot_;
  FrontEnd& frontEnd_;
  DisplayScope displays_;
};

}  // namespace

ConverterApp* ConverterApp::Current() {
  return current;
}

int ConverterApp::Run() {
  int exitCode = 0;
  for (;;) {
    ConversionRequest request;
    if (!frontEnd_.AskConversion(request)) break;
    request_ = std::move(request);
    ConversionOutcome outcome = RunOne();  // a FatalError leaves the loop and the program
    frontEnd_.ConversionEnded(request_, outcome);
    exitCode = outcome.ok ? 0 : 1;
  }
  return exitCode;
}

ConversionOutcome ConverterApp::RunOne() {
  ConversionOutcome outcome;
  RunScope scope(this, progress_, frontEnd_);
  try {
    RunConversion(request_);
    outcome.ok = true;
    outcome.message = CompletionText(request_);
  } catch (const FatalError&) {
    throw;
  } catch (const std::bad_alloc&) {
    outcome.message = std::string(kOutOfMemory);
  } catch (const std::exception& e) {
    outcome.message = e.what();
  }
  return outcome;
}

}  // namespace vecconv
