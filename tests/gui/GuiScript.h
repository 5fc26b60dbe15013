// Drives the real windows from the window thread: a list of steps, each waiting for the window
// it acts on to be the active modal one, polled by a timer.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

namespace vecconv::gui::test {

// Presses a button after the current step: a button that opens a modal window would otherwise
// hold the step inside that window's loop.
inline void Later(QObject* target, const char* method) {
  QMetaObject::invokeMethod(target, method, Qt::QueuedConnection);
}

// The active modal window if it is a T. A dialog it opened counts until it is gone: a dialog
// that has been accepted is hidden at once, but the code after its exec() runs only later.
template <class T>
T* ActiveModal() {
  QWidget* widget = QApplication::activeModalWidget();
  if (widget == nullptr || !widget->isVisible()) return nullptr;
  if (!widget->findChildren<QDialog*>().isEmpty()) return nullptr;
  return qobject_cast<T*>(widget);
}

class Script {
 public:
  // A step returns true once it has done its part; until then it is asked again.
  using Step = std::function<bool()>;

  void Then(std::string what, Step step) { steps_.push_back({std::move(what), std::move(step)}); }

  // When T is the active modal window, act on it.
  template <class T>
  void When(std::string what, std::function<void(T&)> act) {
    Then(std::move(what), [act] {
      T* window = ActiveModal<T>();
      if (window == nullptr) return false;
      act(*window);
      return true;
    });
  }

  // Starts polling; a script that has not finished after timeoutMs ends the process, since a
  // window left open would keep the program waiting for ever.
  void Start(int timeoutMs = 60000) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
    QTimer::singleShot(timeoutMs, &timer_, [this] {
      if (steps_.empty()) return;
      QWidget* modal = QApplication::activeModalWidget();
      std::fprintf(stderr, "script timed out waiting for: %s (active window: %s)\n",
                   steps_.front().what.c_str(),
                   modal != nullptr ? modal->metaObject()->className() : "none");
      std::_Exit(3);
    });
  }

  bool done() const { return steps_.empty(); }

 private:
  struct Entry {
    std::string what;
    Step step;
  };

  void Poll() {
    if (polling_ || steps_.empty()) return;
    polling_ = true;  // a step may open a modal window, whose loop polls again
    Entry entry = steps_.front();
    steps_.pop_front();
    if (!entry.step()) steps_.push_front(std::move(entry));
    polling_ = false;
  }

  std::deque<Entry> steps_;
  QTimer timer_;
  bool polling_ = false;
};

}  // namespace vecconv::gui::test
