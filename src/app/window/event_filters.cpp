#include "app/window/event_filters.hpp"

#include "app/composer/messages.hpp"
#include "app/window/messages.hpp"

namespace veknative::app {

namespace tev = toolkit::ev;

std::optional<Message> filter_keys(const toolkit::Event& event, toolkit::Status status) {
  // The paging keys a field or an editor took move its caret: the window does not page with them.
  if (const auto* press = std::get_if<tev::KeyPressed>(&event); press && status == toolkit::Status::Captured) {
    using toolkit::NamedKey;
    const NamedKey k = press->key.named;
    if (k == NamedKey::Home || k == NamedKey::End || k == NamedKey::PageUp || k == NamedKey::PageDown)
      return std::nullopt;
  }
  if (std::holds_alternative<tev::KeyPressed>(event) || std::holds_alternative<tev::KeyReleased>(event) ||
      std::holds_alternative<tev::ModifiersChanged>(event)) {
    return msg::KeyboardEvent(event);
  }
  return std::nullopt;
}

std::optional<Message> filter_files(const toolkit::Event& event) {
  if (auto* e = std::get_if<tev::FileHovered>(&event)) return msg::FileHovered(Path(e->path));
  if (auto* e = std::get_if<tev::FileDropped>(&event)) return msg::FileDropped(Path(e->path));
  if (std::holds_alternative<tev::FilesHoveredLeft>(event)) return msg::FileHoverLeft();
  return std::nullopt;
}

std::optional<Message> filter_scale(const toolkit::Event& event) {
  if (auto* e = std::get_if<tev::ScaleFactorChanged>(&event)) return msg::WindowRescaled(e->factor);
  return std::nullopt;
}

std::optional<Message> filter_focus(const toolkit::Event& event) {
  if (std::holds_alternative<tev::WindowFocused>(event) || std::holds_alternative<tev::WindowUnfocused>(event)) {
    return msg::WindowFocusChanged();
  }
  return std::nullopt;
}

std::optional<Message> filter_cursor(const toolkit::Event& event) {
  if (auto* e = std::get_if<tev::CursorMoved>(&event)) return msg::CursorMoved(e->position);
  return std::nullopt;
}

std::optional<Message> filter_button_release(const toolkit::Event& event) {
  if (auto* e = std::get_if<tev::ButtonReleased>(&event); e && e->button == toolkit::MouseButton::Left) {
    return msg::PointerReleasedAfterDrag();
  }
  return std::nullopt;
}

std::optional<Message> filter_button_press(const toolkit::Event& event, toolkit::Status status) {
  if (auto* e = std::get_if<tev::ButtonPressed>(&event);
      e && e->button == toolkit::MouseButton::Left && status == toolkit::Status::Ignored) {
    return msg::PointerPressed();
  }
  return std::nullopt;
}

std::optional<Message> filter_wheel(const toolkit::Event& event) {
  if (auto* e = std::get_if<tev::WheelScrolled>(&event)) return msg::WheelScrolled(e->lines ? e->y : e->y / 40.0f);
  return std::nullopt;
}

std::optional<Message> filter_window_event(const toolkit::Event& event, toolkit::Status status) {
  if (auto m = filter_keys(event, status)) return m;
  if (auto m = filter_files(event)) return m;
  if (auto m = filter_scale(event)) return m;
  if (auto m = filter_focus(event)) return m;
  if (auto m = filter_cursor(event)) return m;
  if (auto m = filter_button_release(event)) return m;
  if (auto m = filter_button_press(event, status)) return m;
  return filter_wheel(event);
}

}  // namespace veknative::app
