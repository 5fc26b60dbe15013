// How converters report progress and messages without knowing the application that runs them:
// the running application installs its displays here, converters only step and tell.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Display.h"

namespace vecconv {

// Makes a progress display and a message display current for its lifetime (either may be
// null), and puts back the ones it replaced when it ends.
class DisplayScope {
 public:
  DisplayScope(ProgressDisplay* progress, MessageDisplay* messages);
  ~DisplayScope();
  DisplayScope(const DisplayScope&) = delete;
  DisplayScope& operator=(const DisplayScope&) = delete;

 private:
  ProgressDisplay* previousProgress_;
  MessageDisplay* previousMessages_;
};

// The current progress display, or null when none is installed.
ProgressDisplay* CurrentProgress();

// Sets the bar's range 0 .. maximum and remembers the maximum for the hold at 99 %.
void SetProgressRange(std::int32_t maximum);
std::int32_t ProgressMax();
void SetProgressPosition(std::int32_t position);
void ShowProgressStatus(std::string_view text);

// One step of the bar; once it is full it is held at 99 %.
void AdvanceProgress();
// The same step on a given display (the current one, for AdvanceProgress()).
void AdvanceProgress(ProgressDisplay& display);

// Shows a message through the current message display (stderr without one).
void ShowMessage(MessageKind kind, std::string_view text);

}  // namespace vecconv
