#include "view_probe.hpp"

namespace veknative::app::testing {

ViewProbe::ViewProbe(toolkit::Element element, toolkit::Size size, toolkit::Theme theme) : element_(std::move(element)) {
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

ViewProbe::~ViewProbe() = default;

std::vector<Message> ViewProbe::press(float x, float y) {
  send(toolkit::ev::CursorMoved{{x, y}});
  const std::size_t from = published.size();
  send(toolkit::ev::ButtonPressed{});
  send(toolkit::ev::ButtonReleased{});
  return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
}

std::vector<Message> ViewProbe::right_press(toolkit::Point at) {
  send(toolkit::ev::CursorMoved{at});
  const std::size_t from = published.size();
  send(toolkit::ev::ButtonPressed{toolkit::MouseButton::Right});
  send(toolkit::ev::ButtonReleased{toolkit::MouseButton::Right});
  return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
}

std::vector<Message> ViewProbe::hover(float x, float y) {
  const std::size_t from = published.size();
  send(toolkit::ev::CursorMoved{{x, y}});
  return {published.begin() + static_cast<std::ptrdiff_t>(from), published.end()};
}

std::vector<Message> ViewProbe::scan(float x, float top, float bottom, float step) {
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

const toolkit::Node& ViewProbe::layout() const { return rt_->layout(); }
const toolkit::LayoutQuery& ViewProbe::measurements() const { return rt_->measurements(); }
QImage ViewProbe::render() const { return rt_->render(1); }

std::vector<toolkit::Rect> ViewProbe::animations() const {
  (void)rt_->render(1);
  return rt_->animated_rects();
}

void ViewProbe::set_animation_phase(float phase) { rt_->set_animation_phase(phase); }

std::vector<Message> ViewProbe::drag(toolkit::Point from, toolkit::Point to) {
  send(toolkit::ev::CursorMoved{from});
  const std::size_t first = published.size();
  send(toolkit::ev::ButtonPressed{});
  send(toolkit::ev::CursorMoved{to});
  send(toolkit::ev::ButtonReleased{});
  return {published.begin() + static_cast<std::ptrdiff_t>(first), published.end()};
}

void ViewProbe::wheel(toolkit::Point at, float dy) {
  send(toolkit::ev::CursorMoved{at});
  send(toolkit::ev::WheelScrolled{false, 0, dy});
}

std::vector<toolkit::DrawnLine> ViewProbe::drawn_lines() const {
  toolkit::DrawnTextCollector drawn;
  (void)rt_->render(1);
  return drawn.lines();
}

std::vector<Message> ViewProbe::key(toolkit::NamedKey named, std::uint32_t modifiers) {
  const std::size_t first = published.size();
  send(toolkit::ev::KeyPressed{toolkit::Key{named, ""}, modifiers, ""});
  send(toolkit::ev::KeyReleased{toolkit::Key{named, ""}, modifiers});
  return {published.begin() + static_cast<std::ptrdiff_t>(first), published.end()};
}

void ViewProbe::send(const toolkit::Event& e) {
  rt_->dispatch(e);
  rt_->process_messages();
}

}  // namespace veknative::app::testing
