// The small layer that stands in for the Windows message boxes and progress bar control.
#pragma once

#include <cstdint>
#include <string_view>

namespace vecconv {

enum class MessageKind { Information, Warning, Plain };

// Shows a message to the person running the program (UTF-8 text).
class MessageDisplay {
 public:
  virtual ~MessageDisplay() = default;
  virtual void ShowMessage(MessageKind kind, std::string_view text) = 0;
};

// The four operations of the progress window.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void ShowStatus(std::string_view text) = 0;
  virtual void SetRange(std::int32_t maximum) = 0;  // minimum 0
  // Moves the bar by one step and returns the position before the step; a step past the
  // maximum wraps the bar back to the minimum.
  virtual std::int32_t Step() = 0;
  // `steps` steps at once, the bar drawn once; true when one of them went past the maximum
  // (which wraps the bar as Step does).
  virtual bool StepBy(std::int32_t steps) = 0;
  virtual void SetPosition(std::int32_t position) = 0;
};

// The bar's arithmetic; front ends derive from it and draw in Redraw().
class ProgressBar : public ProgressDisplay {
 public:
  void ShowStatus(std::string_view) override { Redraw(); }
  void SetRange(std::int32_t maximum) override {
    maximum_ = maximum;
    position_ = 0;
    Redraw();
  }
  std::int32_t Step() override {
    std::int32_t previous = position_;
    position_ += step_;
    if (position_ > maximum_) position_ = 0;
    Redraw();
    return previous;
  }
  bool StepBy(std::int32_t steps) override {
    const std::int64_t next = position_ + static_cast<std::int64_t>(steps) * step_;
    const bool wrapped = next > maximum_;
    position_ = wrapped ? 0 : static_cast<std::int32_t>(next);
    Redraw();
    return wrapped;
  }
  void SetPosition(std::int32_t position) override {
    position_ = position < 0 ? 0 : (position > maximum_ ? maximum_ : position);
    Redraw();
  }
  std::int32_t position() const { return position_; }
  std::int32_t maximum() const { return maximum_; }

 protected:
  virtual void Redraw() {}

 private:
  std::int32_t position_ = 0;
  std::int32_t maximum_ = 100;
  std::int32_t step_ = 1;  // the window sets the step to 1 when it opens
};

}  // namespace vecconv
