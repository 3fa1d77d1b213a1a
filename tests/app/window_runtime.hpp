// The App's own view, subscription and theme in a toolkit runtime, its messages dispatched through
// the harness: keys and presses take the window's one input path (the toolkit's focus and the
// App's key listener), as in the window.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <chrono>
#include <string>
#include <thread>

#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app::testing {

class WindowRuntime {
 public:
  explicit WindowRuntime(Harness& h, toolkit::Size size = {1000, 700}) {
    offscreen_gui();
    toolkit::Program program;
    program.update = [&h](toolkit::Msg m) -> toolkit::Task {
      if (auto* v = m.get<Message>()) return h.dispatch(*v);
      return {};
    };
    program.view = [&h] { return view_root(h.app()); };
    program.subscription = [&h] { return h.app().subscription(); };
    program.theme = [&h] { return ui::app_theme(h.app().appearance); };
    rt_ = std::make_unique<toolkit::Runtime>(std::move(program));
    rt_->resize(size, 1);
    rt_->start();
  }
  void key(toolkit::NamedKey named, std::uint32_t modifiers = 0) {
    rt_->dispatch(toolkit::ev::KeyPressed{toolkit::Key{named, ""}, modifiers, ""});
    rt_->process_messages();
  }
  // Each character as a key press that types it, as a keyboard without an input method sends it.
  void type(const std::string& text) {
    for (const QChar ch : QString::fromStdString(text)) {
      const std::string c = QString(ch).toStdString();
      rt_->dispatch(toolkit::ev::KeyPressed{toolkit::Key{toolkit::NamedKey::None, QString(ch).toLower().toStdString()},
                                            ch.isUpper() ? toolkit::kShift : 0u, c});
      rt_->process_messages();
    }
  }
  // A message the window's own parts would send (a menu's entry, a timer).
  void send(Message m) {
    rt_->send(toolkit::Msg(std::move(m)));
    rt_->process_messages();
  }
  QImage render() { return rt_->render(); }
  // Hands the App what the blocking pool answered (the writes an action asked land on its threads)
  // until `done()` holds, for at most five seconds; whether it holds.
  template <class Done>
  bool until(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
      rt_->process_messages();
    }
    return done();
  }

 private:
  std::unique_ptr<toolkit::Runtime> rt_;
};

}  // namespace veknative::app::testing
