// The App's own view, subscription and theme in a toolkit runtime, its messages dispatched through
// the harness: keys and presses take the window's one input path (the toolkit's focus and the
// App's key listener), as in the window.
#pragma once

#include <QImage>

#include "app/window/view_root.hpp"
#include "app_harness.hpp"
#include "toolkit/runtime.hpp"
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
  QImage render() { return rt_->render(); }

 private:
  std::unique_ptr<toolkit::Runtime> rt_;
};

}  // namespace veknative::app::testing
