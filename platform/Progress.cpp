// The progress protocol and the message sink, with the displays the application installs.
#include "platform/Progress.h"

#include <algorithm>
#include <cstdio>

namespace vecconv {

namespace {

// One thread runs a conversion, so the protocol's state is process-wide.
ProgressDisplay* currentProgress = nullptr;
MessageDisplay* currentMessages = nullptr;
std::int32_t progressMax = 0;

}  // namespace

DisplayScope::DisplayScope(ProgressDisplay* progress, MessageDisplay* messages)
    : previousProgress_(currentProgress), previousMessages_(currentMessages) {
  currentProgress = progress;
  currentMessages = messages;
}

DisplayScope::~DisplayScope() {
  currentProgress = previousProgress_;
  currentMessages = previousMessages_;
}

ProgressDisplay* CurrentProgress() {
  return currentProgress;
}

void SetProgressRange(std::int32_t maximum) {
  progressMax = maximum;
  if (currentProgress != nullptr) currentProgress->SetRange(maximum);
}

std::int32_t ProgressMax() {
  return progressMax;
}

void SetProgressPosition(std::int32_t position) {
  if (currentProgress != nullptr) currentProgress->SetPosition(position);
}

void ShowProgressStatus(std::string_view text) {
  if (currentProgress != nullptr) currentProgress->ShowStatus(text);
}

void AdvanceProgress() {
  if (currentProgress != nullptr) AdvanceProgress(*currentProgress);
}

void AdvanceProgress(ProgressDisplay& display) {
  // The bar was full and has wrapped: hold it just below full.
  if (display.Step() == progressMax)
    display.SetPosition(
        static_cast<std::int32_t>(static_cast<std::int64_t>(progressMax) * 99 / 100));
}

void AdvanceProgressBy(std::int64_t steps) {
  if (currentProgress == nullptr || steps <= 0) return;
  constexpr std::int64_t kMost = 1 << 30;  // each call's steps fit the display's position
  for (; steps > 0; steps -= kMost) {
    if (currentProgress->StepBy(static_cast<std::int32_t>(std::min(steps, kMost))))
      currentProgress->SetPosition(
          static_cast<std::int32_t>(static_cast<std::int64_t>(progressMax) * 99 / 100));
  }
}

void ShowMessage(MessageKind kind, std::string_view text) {
  if (currentMessages != nullptr) {
    currentMessages->ShowMessage(kind, text);
    return;
  }
  std::fprintf(stderr, "%s%.*s\n", kind == MessageKind::Warning ? "warning: " : "",
               static_cast<int>(text.size()), text.data());
}

}  // namespace vecconv
