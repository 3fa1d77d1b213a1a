// Offscreen probing of a view element, shared by the App's view tests: the offscreen GUI, a probe
// that lays an element out in a runtime of its own and presses it at points (one point, or every few
// pixels down a line) recording the App messages its widgets publish, and the artefact pictures.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "app/core/message.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "ui/palette_fwd.hpp"
#include "offscreen_gui.hpp"
#include "test_paths.hpp"

namespace veknative::app::testing {

// The one GUI application of a test program, on the offscreen platform unless one is set.
inline QGuiApplication& offscreen_gui() { return vektest::offscreen_gui("app_tests"); }

// Older names of the same.
inline QGuiApplication& gui() { return offscreen_gui(); }
inline QGuiApplication& probe_gui() { return offscreen_gui(); }

class ViewProbe {
 public:
  ViewProbe(toolkit::Element element, toolkit::Size size, toolkit::Theme theme = toolkit::Theme::light())
      : element_(std::move(element)) {
    offscreen_gui();
    toolkit::Program p;
    p.update = [this](toolkit::Msg m) -> toolkit::Task {
      if (auto* v = m.get<Message>()) published.push_back(*v);
      return {};
    };
    p.view = [this] { return element_; };
    p.theme = [theme] { return theme; };
    rt_ = std::make_unique<toolkit::Runtime>(std::move(p));
    rt_->resize(size, 1);
    rt_->start();
  }
  // The runtime's program points at this probe.
  ViewProbe(const ViewProbe&) = delete;
  ViewProbe& operator=(const ViewProbe&) = delete;

  // The messages of one press and release at (x, y); hover messages of the move are left out.
  std::vector<Message> press(float x, float y) {
    send(toolkit::ev::CursorMoved{{x, y}});
    const std::size_t from = published.size();
    send(toolkit::ev::ButtonPressed{});
    send(toolkit::ev::ButtonReleased{});
    return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
  }
  std::vector<Message> press(toolkit::Point at) { return press(at.x, at.y); }
  // The same with the right button.
  std::vector<Message> right_press(toolkit::Point at) {
    send(toolkit::ev::CursorMoved{at});
    const std::size_t from = published.size();
    send(toolkit::ev::ButtonPressed{toolkit::MouseButton::Right});
    send(toolkit::ev::ButtonReleased{toolkit::MouseButton::Right});
    return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
  }

  // A move to `at`, a press and a release; every message, hover ones too, stays in `published`.
  void click(toolkit::Point at) { press(at); }

  // The messages published while the pointer moves to (x, y).
  std::vector<Message> hover(float x, float y) {
    const std::size_t from = published.size();
    send(toolkit::ev::CursorMoved{{x, y}});
    return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
  }

  // Presses down a vertical line at x from `top` to `bottom` every `step` px and keeps the
  // distinct messages in the order they were first published.
  std::vector<Message> scan(float x, float top, float bottom, float step = 3) {
    std::vector<Message> seen;
    for (float y = top; y < bottom; y += step) {
      for (auto& m : press(x, y)) {
        bool known = false;
        for (const auto& s : seen) known = known || s == m;
        if (!known) seen.push_back(std::move(m));
      }
    }
    return seen;
  }

  const toolkit::Node& layout() const { return rt_->layout(); }
  // Where the view's measured widgets were laid out.
  const toolkit::LayoutQuery& measurements() const { return rt_->measurements(); }
  QImage render() const { return rt_->render(1); }
  // Where the view's animations are drawn (a frame is drawn to find them).
  std::vector<toolkit::Rect> animations() const {
    (void)rt_->render(1);
    return rt_->animated_rects();
  }

  // The animation phase the view's animations are drawn at from now on.
  void set_animation_phase(float phase) { rt_->set_animation_phase(phase); }

  // Presses at `from`, moves to `to` with the button held and releases: the messages published.
  std::vector<Message> drag(toolkit::Point from, toolkit::Point to) {
    send(toolkit::ev::CursorMoved{from});
    const std::size_t first = published.size();
    send(toolkit::ev::ButtonPressed{});
    send(toolkit::ev::CursorMoved{to});
    send(toolkit::ev::ButtonReleased{});
    return {published.begin() + static_cast<std::ptrdiff_t>(first), published.end()};
  }

  // The wheel turned by `dy` px over `at` (negative: towards the end of what scrolls there).
  void wheel(toolkit::Point at, float dy) {
    send(toolkit::ev::CursorMoved{at});
    send(toolkit::ev::WheelScrolled{false, 0, dy});
  }
  // The lines of text a frame draws, where they were drawn.
  std::vector<toolkit::DrawnLine> drawn_lines() const {
    toolkit::DrawnTextCollector drawn;
    (void)rt_->render(1);
    return drawn.lines();
  }

  // A key pressed and released where the keyboard is: the messages published.
  std::vector<Message> key(toolkit::NamedKey named, std::uint32_t modifiers = 0) {
    const std::size_t first = published.size();
    send(toolkit::ev::KeyPressed{toolkit::Key{named, ""}, modifiers, ""});
    send(toolkit::ev::KeyReleased{toolkit::Key{named, ""}, modifiers});
    return {published.begin() + static_cast<std::ptrdiff_t>(first), published.end()};
  }

  // Every message published since the probe started, in order.
  std::vector<Message> published;

 private:
  void send(const toolkit::Event& e) {
    rt_->dispatch(e);
    rt_->process_messages();
  }

  toolkit::Element element_;
  std::unique_ptr<toolkit::Runtime> rt_;
};

// The session view tests' name of the probe.
using ElementProbe = ViewProbe;

// Saves a picture under the build folder's artefacts/<sub>/<name>.png; false when it could not.
// The lines of text a frame of `rt` draws whose text `keep` takes, where they were drawn.
inline std::vector<toolkit::DrawnLine> drawn_lines(const toolkit::Runtime& rt, const std::function<bool(const std::string&)>& keep) {
  toolkit::DrawnTextCollector drawn;
  (void)rt.render();
  std::vector<toolkit::DrawnLine> out;
  for (const auto& l : drawn.lines())
    if (keep(l.text)) out.push_back(l);
  return out;
}

inline bool save_artefact(const QImage& image, const std::string& sub, const std::string& name) {
  auto dir = std::filesystem::path(vektest::test_binary_dir()) / "artefacts" / sub;
  std::filesystem::create_directories(dir);
  return image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

// Draws the element at twice the scale in the App's theme for `appearance` and keeps the picture
// under artefacts/<sub>/<name>.png.
inline QImage save_artefact(const toolkit::Element& element, toolkit::Size size, int appearance, const std::string& sub,
                            const std::string& name, float scale = 2) {
  offscreen_gui();
  QImage image = toolkit::render_to_image(element, size, scale, ui::app_theme(appearance));
  save_artefact(image, sub, name);
  return image;
}

}  // namespace veknative::app::testing
