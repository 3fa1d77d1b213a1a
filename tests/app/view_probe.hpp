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
  ViewProbe(toolkit::Element element, toolkit::Size size, toolkit::Theme theme = toolkit::Theme::light());
  // The runtime's program points at this probe.
  ViewProbe(const ViewProbe&) = delete;
  ViewProbe& operator=(const ViewProbe&) = delete;
  ~ViewProbe();

  // The messages of one press and release at (x, y); hover messages of the move are left out.
  std::vector<Message> press(float x, float y);
  std::vector<Message> press(toolkit::Point at) { return press(at.x, at.y); }
  // The same with the right button.
  std::vector<Message> right_press(toolkit::Point at);

  // A move to `at`, a press and a release; every message, hover ones too, stays in `published`.
  void click(toolkit::Point at) { press(at); }

  // The messages published while the pointer moves to (x, y).
  std::vector<Message> hover(float x, float y);

  // Presses down a vertical line at x from `top` to `bottom` every `step` px and keeps the
  // distinct messages in the order they were first published.
  std::vector<Message> scan(float x, float top, float bottom, float step = 3);

  const toolkit::Node& layout() const;
  // Where the view's measured widgets were laid out.
  const toolkit::LayoutQuery& measurements() const;
  QImage render() const;
  // Where the view's animations are drawn (a frame is drawn to find them).
  std::vector<toolkit::Rect> animations() const;

  // The animation phase the view's animations are drawn at from now on.
  void set_animation_phase(float phase);

  // Presses at `from`, moves to `to` with the button held and releases: the messages published.
  std::vector<Message> drag(toolkit::Point from, toolkit::Point to);

  // The wheel turned by `dy` px over `at` (negative: towards the end of what scrolls there).
  void wheel(toolkit::Point at, float dy);
  // The lines of text a frame draws, where they were drawn.
  std::vector<toolkit::DrawnLine> drawn_lines() const;

  // A key pressed and released where the keyboard is: the messages published.
  std::vector<Message> key(toolkit::NamedKey named, std::uint32_t modifiers = 0);

  // Every message published since the probe started, in order.
  std::vector<Message> published;

 private:
  void send(const toolkit::Event& e);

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
