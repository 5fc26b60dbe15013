// The progress protocol and the message sink that converters use without the application.
#include "platform/Progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vecconv::test {
namespace {

TEST(Progress, HoldsAtNinetyNinePercentOnceFull) {
  ProgressBar bar;
  DisplayScope scope(&bar, nullptr);
  SetProgressRange(20);
  EXPECT_EQ(bar.maximum(), 20);
  EXPECT_EQ(ProgressMax(), 20);
  for (int i = 0; i < 20; ++i) AdvanceProgress();
  EXPECT_EQ(bar.position(), 20);
  // The step that finds the bar full wraps it; it is put back to 99 % and climbs again.
  AdvanceProgress();
  EXPECT_EQ(bar.position(), 19);
  AdvanceProgress();
  EXPECT_EQ(bar.position(), 20);
  AdvanceProgress();
  EXPECT_EQ(bar.position(), 19);
}

TEST(Progress, BarStepWrapsPastTheMaximum) {
  ProgressBar bar;
  bar.SetRange(2);
  EXPECT_EQ(bar.Step(), 0);
  EXPECT_EQ(bar.Step(), 1);
  EXPECT_EQ(bar.Step(), 2);
  EXPECT_EQ(bar.position(), 0);
}

// A bar that counts how often it is drawn.
class CountingBar : public ProgressBar {
 public:
  int draws = 0;

 protected:
  void Redraw() override { ++draws; }
};

TEST(Progress, BatchesLeaveTheBarWhereSingleStepsWould) {
  CountingBar bar;
  DisplayScope scope(&bar, nullptr);
  SetProgressRange(100000);
  {
    ProgressBatch batch;
    for (int i = 0; i < 5000; ++i) batch.Step();
    batch.Step(2500);
    bar.draws = 0;
  }  // the rest is handed over at the end
  EXPECT_EQ(bar.position(), 7500);
  EXPECT_LE(bar.draws, 2);
  // Past the maximum a batch holds the bar at 99 %, as a single step does.
  SetProgressRange(20);
  AdvanceProgressBy(15);
  EXPECT_EQ(bar.position(), 15);
  AdvanceProgressBy(10);
  EXPECT_EQ(bar.position(), 19);
}

class Recorder : public MessageDisplay {
 public:
  void ShowMessage(MessageKind, std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(Progress, ScopesInstallDisplaysAndPutBackThePreviousOnes) {
  ProgressBar outerBar;
  Recorder outer, inner;
  {
    DisplayScope a(&outerBar, &outer);
    SetProgressRange(10);
    {
      DisplayScope b(nullptr, &inner);
      EXPECT_EQ(CurrentProgress(), nullptr);
      AdvanceProgress();  // no bar: nothing moves
      ShowMessage(MessageKind::Warning, "inner");
    }
    EXPECT_EQ(CurrentProgress(), &outerBar);
    AdvanceProgress();
    ShowMessage(MessageKind::Information, "outer");
  }
  EXPECT_EQ(outerBar.position(), 1);
  EXPECT_EQ(inner.texts, std::vector<std::string>{"inner"});
  EXPECT_EQ(outer.texts, std::vector<std::string>{"outer"});

  // Without a display a message goes to stderr, a warning marked as one.
  EXPECT_EQ(CurrentProgress(), nullptr);
  ::testing::internal::CaptureStderr();
  ShowMessage(MessageKind::Warning, "\xB2\xE2\xCA\xD4 left");  // GBK bytes pass unchanged
  ShowMessage(MessageKind::Plain, "plain");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: \xB2\xE2\xCA\xD4 left\nplain\n");
}

}  // namespace
}  // namespace vecconv::test
