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
// `steps` steps at once.
void AdvanceProgressBy(std::int64_t steps);

// Steps counted by a loop over many small items and handed to the bar in batches, so that the
// bar is not drawn for each of them. What is left is handed over by Flush or at the end.
class ProgressBatch {
 public:
  ProgressBatch() = default;
  ~ProgressBatch() { Flush(); }
  ProgressBatch(const ProgressBatch&) = delete;
  ProgressBatch& operator=(const ProgressBatch&) = delete;

  void Step(std::int64_t steps = 1) {
    pending_ += steps;
    if (pending_ >= kBatch) Flush();
  }
  void Flush() {
    if (pending_ > 0) AdvanceProgressBy(pending_);
    pending_ = 0;
  }

 private:
  static constexpr std::int64_t kBatch = 1024;
  std::int64_t pending_ = 0;
};

// Shows a message through the current message display (stderr without one).
void ShowMessage(MessageKind kind, std::string_view text);

}  // namespace vecconv
